// mdreader-cli finding a reader mounted by mdreader-sim through --reader,
// with MDREADER_VOLUMES empty, exactly as a user names a reader's drive.

#include "cli_fixture.h"
#include "support/sim_mount.h"

#include "cart/identify.h"
#include "cart/verify.h"
#include "sim/cartridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

class CliMountTest : public SimMountTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        environment.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
    }

    // Runs mdreader-cli in the test's folder with MDREADER_VOLUMES set but
    // empty.
    CliRun run(const QStringList &arguments) const { return run_cli(arguments, environment, work.path(), 120000); }

    QString mountPoint() const { return QString::fromStdString(dir); }
    QString path(const QString &name) const { return work.filePath(name); }

    QTemporaryDir work;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

TEST_F(CliMountTest, ReaderNamedByItsMountPoint)
{
    mount({"--cart", "plain:1M"});
    if (IsSkipped() || HasFatalFailure())
        return;
    // The reader is found only where --reader says, before or after the command.
    EXPECT_EQ(run({QStringLiteral("info")}).exitCode, 1);
    const CliRun named = run({QStringLiteral("--reader"), mountPoint(), QStringLiteral("info")});
    EXPECT_EQ(named.exitCode, 0);
    EXPECT_TRUE(named.out.contains(QStringLiteral("Size: 1024KB"))) << named.out.toStdString();
    EXPECT_EQ(run({QStringLiteral("info"), QStringLiteral("--reader=/nonexistent-reader-folder"),
                   QStringLiteral("--reader"), mountPoint()})
                  .exitCode,
              2);
}

// A save dump takes its size from the header, and refuses a cartridge whose
// header declares no save memory.
TEST_F(CliMountTest, SaveDumpSizedByTheHeader)
{
    struct Case {
        const char *cart;
        int exitCode;
        qint64 bytes;   // of s.srm; -1: none written
        QString reason; // stderr's line, empty on success
    };
    const Case cases[] = {
        // 16 KiB of save RAM on the odd bytes: 32 KiB of bus image.
        {"sram:2M", 0, 0x8000, {}},
        {"plain:1M", 1, -1,
         QStringLiteral("mdreader-cli: The cartridge's header declares no save memory: give --save-size to read the "
                        "save area anyway.")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.cart);
        mount({"--cart", test.cart});
        if (IsSkipped() || HasFatalFailure())
            return;
        const CliRun result = run({QStringLiteral("--reader"), mountPoint(), QStringLiteral("dump-save"),
                                   QStringLiteral("-o"), QStringLiteral("s.srm")});
        unmount();
        EXPECT_EQ(result.exitCode, test.exitCode) << result.out.toStdString();
        const QFileInfo file(path(QStringLiteral("s.srm")));
        EXPECT_EQ(file.exists() ? file.size() : -1, test.bytes);
        const QStringList own = result.err.split(QLatin1Char('\n')).filter(QStringLiteral("mdreader-cli: "));
        EXPECT_EQ(own, test.reason.isEmpty() ? QStringList() : QStringList({test.reason}));
        QFile::remove(path(QStringLiteral("s.srm")));
    }
}

// An 8 MiB cartridge dumped with no option at all: the size and the SSF2
// mapper from the identification, the file named after the No-Intro entry
// of a user's DAT, byte-exact and verified.
TEST_F(CliMountTest, EightMegabyteCartridgeDumpedWithoutOptions)
{
    sim::Cartridge cartridge;
    std::string error;
    ASSERT_TRUE(sim::Cartridge::parse("ssf2:8M", cartridge, &error)) << error;
    const QByteArray rom(reinterpret_cast<const char *>(cartridge.rom().data()), int(cartridge.rom().size()));
    ASSERT_EQ(rom.size(), 8 * 1024 * 1024);
    const QString romFile = path(QStringLiteral("cartridge.bin"));
    {
        QFile file(romFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(rom), rom.size());
    }

    // The game in a DAT of the user's folder.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString datFolder = home.filePath(QStringLiteral("data/mdreader/nointro"));
    ASSERT_TRUE(QDir().mkpath(datFolder));
    const auto *bytes = reinterpret_cast<const uint8_t *>(rom.constData());
    QFile dat(datFolder + QStringLiteral("/test.dat"));
    ASSERT_TRUE(dat.open(QIODevice::WriteOnly));
    dat.write("clrmamepro ( name \"Test\" version \"2025.01.01\" )\ngame (\n\tname \"Big Game (World)\"\n\tserial \""
              + rom.mid(0x180, 14).trimmed() + "\"\n\trom ( name \"x.md\" size 8388608 crc "
              + QByteArray::number(cart_crc32(bytes, rom.size()), 16).rightJustified(8, '0').toUpper() + " sha1 "
              + rom_sha1(bytes, rom.size()).toHex().toUpper() + " )\n)\n");
    dat.close();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));

    mount({"--cart", romFile.toStdString()});
    if (IsSkipped() || HasFatalFailure())
        return;
    const CliRun result = run({QStringLiteral("--reader"), mountPoint(), QStringLiteral("dump-rom")});
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
    const QStringList lines = result.out.split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Using ROM size 8388608 bytes and mapper SSF2 from the cartridge's identification.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("No-Intro: Big Game (World) verified"))) << result.out.toStdString();
    EXPECT_EQ(read_file(path(QStringLiteral("Big Game (World).md"))), rom);
}

// Whatever command the reader drops, a dump that exits with 0 wrote the
// cartridge byte for byte, and one that fails left no file. The commands of
// a plain dump are the identification's and the dump's initialise; an SSF2
// dump adds its page switches.
struct DroppedCommandCase {
    const char *cart;
    int dropped;       // the write of CMD.CMD the reader ignores, from 1
    QStringList sized; // size and mapper given: no identification
    bool save = false; // dump-save instead of dump-rom
};

// What a right dump of `cart` holds.
QByteArray right_dump(const char *cart, bool save)
{
    sim::Cartridge cartridge;
    std::string error;
    if (!sim::Cartridge::parse(cart, cartridge, &error))
        return QByteArray();
    const std::vector<uint8_t> bytes = save ? cartridge.save_bus_image() : cartridge.rom();
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

class DroppedCommand : public CliMountTest, public ::testing::WithParamInterface<DroppedCommandCase> {};

TEST_P(DroppedCommand, SuccessMeansARightFile)
{
    const DroppedCommandCase &c = GetParam();
    mount({"--cart", c.cart, "--fault", "drop-cmd=" + std::to_string(c.dropped)});
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString out = path(QStringLiteral("game.md"));
    const CliRun result = run(QStringList{QStringLiteral("--reader"), mountPoint(),
                                          c.save ? QStringLiteral("dump-save") : QStringLiteral("dump-rom"),
                                          QStringLiteral("-o"), out}
                              + c.sized);
    if (result.exitCode == 0) {
        EXPECT_TRUE(read_file(out) == right_dump(c.cart, c.save)) << result.out.toStdString();
    } else {
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out)) << result.out.toStdString();
    }
}

std::vector<DroppedCommandCase> dropped_command_cases()
{
    const QStringList plain{QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"), QStringLiteral("--mapper"),
                            QStringLiteral("NORMAL")};
    const QStringList ssf2{QStringLiteral("--rom-size"), QStringLiteral("40 Mbit"), QStringLiteral("--mapper"),
                           QStringLiteral("SSF2")};
    std::vector<DroppedCommandCase> cases;
    for (int n = 1; n <= 3; ++n) {
        cases.push_back({"plain:1M", n, {}});
        cases.push_back({"plain:1M", n, plain});
    }
    for (int n = 1; n <= 10; ++n) {
        cases.push_back({"ssf2:5M", n, {}});
        cases.push_back({"ssf2:5M", n, ssf2});
    }
    // Save RAM over a 4 MiB ROM is read only once switched on.
    for (int n = 1; n <= 6; ++n)
        cases.push_back({"sram:4M", n, {}, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Commands, DroppedCommand, ::testing::ValuesIn(dropped_command_cases()),
                         [](const ::testing::TestParamInfo<DroppedCommandCase> &info) {
                             const char first = info.param.cart[0];
                             return std::string(first == 'p' ? "Plain" : first == 's' && info.param.save ? "Save"
                                                                                                         : "Ssf2")
                                 + (info.param.sized.isEmpty() ? "" : "Sized") + "Drop"
                                 + std::to_string(info.param.dropped);
                         });

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
