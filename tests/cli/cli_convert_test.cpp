// convert-save through the program: a save moved between layouts and back,
// and the files it refuses, with nothing written then.

#include "cli_fixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Lays out an 8-bit save RAM as the bus shows it when it is wired to the odd bytes: the image is 2
// * ramBytes long, RAM byte i sits at 2 * i + 1, and the even bytes keep the 0xFF fill.
QByteArray odd_lane_bus(int ramBytes)
{
    QByteArray bus(2 * ramBytes, char(0xFF));
    // i * 13 repeats in a byte after 256 steps, so i >> 8 is added to tell the blocks apart: i = 0
    // gives 5, i = 256 gives 6. A conversion that repeated or swapped blocks would not compare
    // equal.
    for (int i = 0; i < ramBytes; ++i)
        bus[2 * i + 1] = char(i * 13 + 5 + (i >> 8));
    return bus;
}

// A file that cannot be opened reads as empty, so a missing output fails the comparison with the
// expected bytes.
QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT leaves this helper only, not the test that called it. The bytes are flushed and the
// file closed when the QFile goes out of scope.
void write_all(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST_F(CliTest, ConvertSaveThereAndBack)
{
    const QByteArray bus = odd_lane_bus(0x2000);
    write_all(path(QStringLiteral("game.srm")), bus);
    CliRun there = run({QStringLiteral("convert-save"), path(QStringLiteral("game.srm")), path(QStringLiteral("b.srm")),
                        QStringLiteral("--to"), QStringLiteral("blastem"), QStringLiteral("--save-type"),
                        QStringLiteral("odd")});
    ASSERT_EQ(there.exitCode, 0) << there.err.toStdString();
    // The compact layout is the odd bytes alone: 16384 bytes of bus image become the RAM's 8192.
    QByteArray compact;
    for (int i = 1; i < bus.size(); i += 2)
        compact += bus[i];
    EXPECT_EQ(read_all(path(QStringLiteral("b.srm"))), compact);

    // The way back starts from the first run's output, so the program itself has to put the 0xFF
    // bytes in again. This run also covers the joined spelling --to=bus, and --json, under which
    // stdout must parse as one object.
    CliRun back = run({QStringLiteral("--json"), QStringLiteral("convert-save"), path(QStringLiteral("b.srm")),
                       path(QStringLiteral("back.srm")), QStringLiteral("--to=bus"), QStringLiteral("--save-type"),
                       QStringLiteral("odd")});
    ASSERT_EQ(back.exitCode, 0) << back.err.toStdString();
    EXPECT_EQ(read_all(path(QStringLiteral("back.srm"))), bus);
    const QJsonObject json = QJsonDocument::fromJson(back.out.toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("operation")].toString(), QStringLiteral("convert-save"));
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("success"));
    EXPECT_EQ(json[QStringLiteral("inputLayout")].toString(), QStringLiteral("compact"));
    EXPECT_EQ(json[QStringLiteral("saveLayout")].toString(), QStringLiteral("bus"));
    EXPECT_EQ(json[QStringLiteral("saveSize")].toObject()[QStringLiteral("bytes")].toInt(), bus.size());
}

TEST_F(CliTest, ConvertSaveRefusesAndWritesNothing)
{
    write_all(path(QStringLiteral("game.srm")), odd_lane_bus(0x2000));
    write_all(path(QStringLiteral("kept.srm")), "old");
    write_all(path(QStringLiteral("odd.bin")), QByteArray(3001, 'x'));
    struct Case {
        const char *name;
        QStringList arguments;
        int exitCode;
        QString reasonHas;
    };
    const QString in = path(QStringLiteral("game.srm"));
    const QString out = path(QStringLiteral("out.srm"));
    // Exit code 1 goes with a complete command whose files or save type rule the conversion out, 2
    // with a command line that lacks a part or names an unknown layout.
    const Case cases[] = {
        {"an existing OUT", {in, path(QStringLiteral("kept.srm")), "--to", "compact", "--save-type", "odd"}, 1,
         QStringLiteral("exists and was kept")},
        {"a file no layout fits", {path(QStringLiteral("odd.bin")), out, "--to", "bus", "--save-type", "odd"}, 1,
         QStringLiteral("cannot be converted")},
        {"16-bit RAM doubled", {in, out, "--to", "doubled", "--save-type", "both"}, 1, QStringLiteral("16-bit")},
        {"no such IN", {path(QStringLiteral("none.srm")), out, "--to", "bus", "--save-type", "odd"}, 1,
         QStringLiteral("no such file")},
        {"no --to", {in, out, "--save-type", "odd"}, 2, QStringLiteral("--to LAYOUT")},
        {"an unknown layout", {in, out, "--to", "zsnes", "--save-type", "odd"}, 2, QStringLiteral("not a layout")},
        {"no --save-type", {in, out, "--to", "bus"}, 2, QStringLiteral("--save-type TYPE")},
        {"no OUT", {in, "--to", "bus", "--save-type", "odd"}, 2, QStringLiteral("IN to read and the file OUT")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun result = run(QStringList{QStringLiteral("convert-save")} + c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(c.reasonHas)) << result.err.toStdString();
        // Both files are checked after each case, so the trace names the case that first wrote to
        // one of them.
        EXPECT_FALSE(QFile::exists(out));
        EXPECT_EQ(read_all(path(QStringLiteral("kept.srm"))), QByteArray("old"));
    }
}

} // namespace
