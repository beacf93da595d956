// Text from outside reaching mdreader-cli's output: on stdout and stderr
// everything that is no visible text is written out, each byte that is no
// UTF-8 as "\xHH"; --json carries the text itself.

#include "cli_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The bytes of a right-to-left override.
const QByteArray kOverride("\xE2\x80\xAE");

class CliHostileText : public CliTest
{
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        // The terminal's own encoding, so that what is text stays text.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    }
};

// What a run wrote, as the terminal would take it: nothing raw that could
// steer it, and nothing lost to U+FFFD.
void expect_nothing_raw(const QByteArray &written)
{
    const QString text = QString::fromUtf8(written);
    EXPECT_FALSE(written.contains(kOverride)) << written.toStdString();
    EXPECT_FALSE(written.contains('\x1B')) << written.toStdString();
    EXPECT_FALSE(written.contains('\x07')) << written.toStdString();
    EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << written.toStdString();
}

TEST_F(CliHostileText, ScriptTextIsShownByteForByte)
{
    const QString script = path(QStringLiteral("mine.nut"));
    write_file(script, "function cpu_dump(d, size, unused)\n"
                       "{\n"
                       "    print(\"rtl \\xE2\\x80\\xAE end\");\n"
                       "    print(\"bytes \\xFF\\xFE and caf\\xC3\\xA9\");\n"
                       "    throw \"thrown \\xE2\\x80\\xAE \\xFF\";\n"
                       "}\n");
    const CliRun result =
        run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"), QStringLiteral("--rom-size"),
             QStringLiteral("4 Mbit"), QStringLiteral("--script"), script, QStringLiteral("-o"), path(QStringLiteral("x.md"))});
    EXPECT_EQ(result.exitCode, 1);
    const QStringList lines = QString::fromUtf8(result.outBytes).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("rtl \\u202E end"))) << result.outBytes.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("bytes \\xFF\\xFE and caf\u00E9"))) << result.outBytes.toStdString();
    EXPECT_FALSE(lines.filter(QStringLiteral("[thrown \\u202E \\xFF]")).isEmpty()) << result.outBytes.toStdString();
    expect_nothing_raw(result.outBytes);
}

TEST_F(CliHostileText, HeaderTextIsShownByteForByteAndJsonCarriesItsText)
{
    QByteArray rom = rom_of("plain:1M");
    const QByteArray hostile = QByteArray(kOverride + "evil\xFF\x9B" "2J caf\xC3\xA9").leftJustified(48, ' ');
    rom.replace(0x120, 48, hostile);
    write_file(path(QStringLiteral("hostile.bin")), rom);
    const QStringList info = {QStringLiteral("--simulate"), path(QStringLiteral("hostile.bin")), QStringLiteral("info")};

    const CliRun shown = run(info);
    EXPECT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    const QStringList lines = QString::fromUtf8(shown.outBytes).split(QLatin1Char('\n'));
    EXPECT_FALSE(lines.filter(QRegularExpression(QStringLiteral("^Alt Title: \\\\u202Eevil\\\\xFF\\\\x9B2J caf\u00E9 *$")))
                     .isEmpty())
        << shown.outBytes.toStdString();
    expect_nothing_raw(shown.outBytes);

    const CliRun json = run(info + QStringList{QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject cartridge =
        QJsonDocument::fromJson(json.outBytes).object()[QStringLiteral("identification")].toObject()[QStringLiteral("cartridge")].toObject();
    EXPECT_EQ(cartridge[QStringLiteral("altTitle")].toString().toStdString(),
              QString::fromUtf8(hostile).trimmed().toStdString());
    EXPECT_TRUE(cartridge[QStringLiteral("altTitle")].toString().startsWith(QString::fromUtf8(kOverride + "evil")));
}

// A file name the user gave goes into the line that says what is wrong
// with it.
TEST_F(CliHostileText, FileNameInAProblemIsShownWrittenOut)
{
    const QString missing = path(QStringLiteral("save\x1B[2J\u202E.srm"));
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("sram:1M"), QStringLiteral("write-save"), missing});
    EXPECT_EQ(result.exitCode, 1);
    const QStringList lines = QString::fromUtf8(result.outBytes).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(path(QStringLiteral("save\\x1B[2J\\u202E.srm")) + QStringLiteral(" cannot be read: no such file.")))
        << result.outBytes.toStdString();
    expect_nothing_raw(result.outBytes);
}

} // namespace
