// The operations end to end through the filesystem: mdreader-sim serves the
// reader as a mount, which the Linux platform finds through MDREADER_VOLUMES
// and reads with O_DIRECT, as it would a real reader's drive.

#include "device/boot_link.h"
#include "device/reader_link.h"
#include "script/mapper_choice.h"
#include "sim/cartridge.h"
#include "support/outcome_name.h"
#include "support/sim_mount.h"
#include "workers/dump_job.h"
#include "workers/info_report.h"
#include "workers/update_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Mounted = SimMountTest;

// The cartridge arguments and the synthetic() call below must agree: both say SSF2, 5 MiB and 3,
// because the expected image is generated again from them and not read from the mount.
TEST_F(Mounted, Ssf2RomDump)
{
    mount({"--cart", "ssf2:5M:3"});
    // A skip or a fatal assertion inside mount() returns only from that helper, so the test has to
    // ask for itself whether to go on. Without this it would run against a reader that was never
    // mounted.
    if (IsSkipped() || HasFatalFailure())
        return;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DumpJob thread;
    std::optional<Outcome> verdict;
    // Called directly in the emitting thread, since the test runs no event loop while it waits.
    // The verdict stays empty if the signal never comes, and an empty optional equals no Outcome,
    // so the check below fails then.
    QObject::connect(&thread, &DumpJob::finished, &thread, [&](Outcome outcome) { verdict = outcome; },
                     Qt::DirectConnection);
    thread.settings.script = mapper_script_path(QCoreApplication::applicationDirPath(), 1);
    thread.settings.output = dir.filePath(QStringLiteral("ssf2.md"));
    thread.settings.operation = Operation::RomDump;
    thread.settings.romSize = 5u << 20;
    thread.settings.saveSize = 32768;
    thread.startDump();
    ASSERT_TRUE(thread.wait(120000));
    EXPECT_EQ(verdict, Outcome::Succeeded);

    const std::vector<uint8_t> rom = sim::Cartridge::synthetic(sim::CartKind::Ssf2, 5u << 20, 3).rom();
    QFile file(thread.settings.output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print megabytes of ROM.
    EXPECT_TRUE(file.readAll() == QByteArray(reinterpret_cast<const char *>(rom.data()), int(rom.size())));
}

// ROM image files of sizes off the panel's list, served by mdreader-sim
// (through the SSF2 mapper above 4 MiB) and dumped by the script the size
// calls for: the file is the image, byte for byte.
TEST_F(Mounted, RomFilesOfAnySize)
{
    struct Case {
        const char *name;
        uint32_t size;
        int mapperType;
    };
    // The mapper type picks the script: 0 for the sizes up to 4 MiB, 1 above. A Mbit is 1 << 17
    // bytes, so 14u << 17 is 1835008 bytes, or 1792 KiB.
    const std::vector<Case> cases = {
        {"3 MiB", 3u << 20, 0},
        {"14 Mbit", 14u << 17, 0},
        {"5 MiB", 5u << 20, 1},
        {"8 MiB", 8u << 20, 1},
        {"32 MiB", 32u << 20, 1},
    };
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The SSF2 generator only supplies the bytes here, also for the small sizes. The simulator
        // gets them as a plain file.
        const std::vector<uint8_t> rom = sim::Cartridge::synthetic(sim::CartKind::Ssf2, c.size, 13).rom();
        const QByteArray image(reinterpret_cast<const char *>(rom.data()), int(rom.size()));
        const QString romPath = files.filePath(QStringLiteral("image.bin"));
        {
            // The inner scope closes the file, which flushes it, before the simulator is started
            // on its path.
            QFile file(romPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(image), qint64(image.size()));
        }
        mount({"--cart", romPath.toStdString()});
        if (IsSkipped() || HasFatalFailure())
            return;
        DumpJob thread;
        std::optional<Outcome> verdict;
        QObject::connect(&thread, &DumpJob::finished, &thread, [&](Outcome outcome) { verdict = outcome; },
                         Qt::DirectConnection);
        thread.settings.script = mapper_script_path(QCoreApplication::applicationDirPath(), c.mapperType);
        thread.settings.output = files.filePath(QStringLiteral("dump.md"));
        thread.settings.operation = Operation::RomDump;
        thread.settings.romSize = c.size;
        thread.settings.saveSize = 32768;
        thread.startDump();
        ASSERT_TRUE(thread.wait(120000));
        EXPECT_EQ(verdict, Outcome::Succeeded);
        QFile file(thread.settings.output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == image);
        file.close();
        // Each case dumps to the same name; removing the file keeps a later case from being
        // compared with an earlier dump.
        QFile::remove(thread.settings.output);
        // Ends this case's mount before the next pass rewrites image.bin and mounts it again.
        unmount();
    }
}

// DUMP.ROM kept open for an operation reads the reader while it is mounted
// and fails, instead of reading anything stale, once its volume is gone.
TEST_F(Mounted, HeldDataFileFailsOnceTheVolumeIsGone)
{
    mount({"--cart", "plain:1M:4"});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(link->find());
    ASSERT_TRUE(link->initialise());
    const std::vector<uint8_t> rom = sim::Cartridge::synthetic(sim::CartKind::Plain, 1u << 20, 4).rom();
    // O_DIRECT transfers need an aligned buffer, and 4096 covers the usual block sizes. Being
    // static keeps the 64 KiB off the stack.
    alignas(4096) static uint8_t dest[65536];
    // Lives to the end of the test, so the same hold spans both the good reads and the ones after
    // the unmount.
    const ReaderLink::DataFileHold hold(*link);
    // The order goes forward to 256 KiB and then back to 0x200, which is a multiple of 512 but not
    // of 4096. The furthest read ends at 0x50000, well inside the 1 MiB image.
    for (uint32_t address : {0u, 0x40000u, 0x200u}) {
        ASSERT_EQ(link->read(address, dest, sizeof dest), int(sizeof dest)) << address;
        ASSERT_EQ(std::memcmp(dest, rom.data() + address, sizeof dest), 0) << address;
    }
    unmount();
    // Address 0 was read successfully above, so data kept from that read would show up here as a
    // nonzero count. The one-byte read checks the same for a request far smaller than a block.
    EXPECT_EQ(link->read(0, dest, sizeof dest), 0);
    EXPECT_EQ(link->read(0, dest, 1), 0);
}

// The header of the synthetic SSF2 cartridge gives its 5 MiB, which presets
// 40 Mbit and the SSF2 mapper.
TEST_F(Mounted, InfoReport)
{
    mount({"--cart", "ssf2:5M", "--firmware-version", "305"});
    if (IsSkipped() || HasFatalFailure())
        return;
    QStringList lines;
    // The report gets a link of its own on the current platform instead of the fixture's.
    ReaderLink reportLink(current_platform());
    const InfoReport report = run_info_report({[&lines](MessageKind, const QString &line) { lines << line; },
                                               [&lines] { lines << QStringLiteral("[section break]"); }},
                                              nullptr, reportLink);

    // The expected label is the last component of the mount's path, cut to 18 characters.
    const QString label = QString::fromStdString(dir.substr(dir.rfind('/') + 1)).left(18);
    ASSERT_EQ(report.outcome, InfoReport::Identified) << lines.join(QLatin1Char('|')).toStdString();
    // Four lines of the device block, seven of the cartridge block and the section break. No
    // database is passed, so no database line is added.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines.mid(0, 5), (QStringList{"--Device information--", "Driver label: " + label,
                                            "Device firmware: GEN_PCB02_FW305", "\r\n",
                                            "--MD/GENS Cartridge information--"}));
    EXPECT_TRUE(lines.contains(QStringLiteral("Size: 5120KB")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Save memory: none")));
    EXPECT_EQ(lines.last(), QStringLiteral("[section break]"));
    // 0x500000 is 5242880 bytes, the 5120KB of the size line.
    EXPECT_EQ(report.romSizePreset, 0x500000);
    EXPECT_EQ(report.mapperPreset, 1);
}

#ifndef MDREADER_VENDOR_FIRMWARE
// From GEN_PCB02_FW305 to the package's GEN_PCB02_FW307 through the boot
// loader, and the reader back in its new application.
TEST_F(Mounted, FirmwareUpdate)
{
    // No cartridge is needed: the update concerns only the reader's own firmware.
    mount({"--cart", "none", "--firmware-version", "305"});
    if (IsSkipped() || HasFatalFailure())
        return;
    UpdateThread thread;
    // Replaces the thread's waits with nothing, so the test does not spend real time on them.
    thread.set_sleeper([](int) {});
    QStringList lines;
    std::optional<Outcome> verdict;
    QObject::connect(&thread, &UpdateThread::log, &thread, [&](MessageKind, const QString &line) { lines << line; },
                     Qt::DirectConnection);
    QObject::connect(&thread, &UpdateThread::finished, &thread, [&](Outcome outcome) { verdict = outcome; },
                     Qt::DirectConnection);
    thread.start();
    ASSERT_TRUE(thread.wait(120000));

    EXPECT_EQ(verdict, Outcome::Succeeded) << lines.join(QLatin1Char('|')).toStdString();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("Start Update firmware."));
    EXPECT_TRUE(lines.contains(QStringLiteral("Device: GEN_PCB02_FW305")));
    EXPECT_EQ(lines.last(), QStringLiteral("Update firmware successful."));
    // Looks the reader up again after the update, so that the tag is read from the restarted
    // reader and not remembered from before.
    ASSERT_TRUE(boot->find());
    EXPECT_EQ(boot->tag(), "GEN_PCB02_FW307");
}

// One kind of trouble and what two successive update runs must make of it. The args are appended
// to the simulator's common arguments, so a case adds only its fault or its boot loader tag.
struct MountedTrouble {
    const char *name;
    std::vector<std::string> args;
    Outcome firstVerdict;
    const char *firstLast;      // the first run's last line
    Outcome secondVerdict;
    const char *tagAfter;       // the tag the reader shows after the second run
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace.
// Failures then show the case's name instead of the raw bytes of the struct.
void PrintTo(const MountedTrouble &c, std::ostream *out)
{
    *out << c.name;
}

class MountedUpdate : public SimMountTest, public ::testing::WithParamInterface<MountedTrouble> {
protected:
    // One update run: its verdict and its lines.
    std::optional<Outcome> run(QStringList &lines)
    {
        // A fresh thread object for each run; what carries over from the first run to the second
        // is the state of the mounted reader.
        UpdateThread thread;
        thread.set_sleeper([](int) {});
        std::optional<Outcome> verdict;
        QObject::connect(&thread, &UpdateThread::log, &thread, [&](MessageKind, const QString &line) { lines << line; },
                         Qt::DirectConnection);
        QObject::connect(&thread, &UpdateThread::finished, &thread, [&](Outcome outcome) { verdict = outcome; },
                         Qt::DirectConnection);
        thread.start();
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void. The caller compares the verdict, which is empty if no finished signal
        // came.
        EXPECT_TRUE(thread.wait(120000));
        return verdict;
    }
};

// The update through trouble on the link, through the mount: the first run
// ends truthfully and never leaves the reader without firmware; a second run
// finishes the job where the trouble has passed.
TEST_P(MountedUpdate, EndsTruthfullyAndASecondRunFinishes)
{
    const MountedTrouble &c = GetParam();
    std::vector<std::string> args = {"--cart", "none", "--version", "305"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    mount(args);
    if (IsSkipped() || HasFatalFailure())
        return;

    QStringList first;
    // The mount is left alone between the two runs, so the second starts from whatever state the
    // first left the reader in.
    EXPECT_EQ(run(first), c.firstVerdict) << first.join(QLatin1Char('|')).toStdString();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.last().toStdString(), c.firstLast);
    QStringList second;
    EXPECT_EQ(run(second), c.secondVerdict) << second.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(boot->find()) << "the reader no longer presents its files";
    EXPECT_EQ(boot->tag(), c.tagAfter);
}

// Where the first run already succeeds, the second must succeed as well. The foreign boot loader
// is the one case that no repeat cures: both runs fail and the reader keeps its FW305 tag. The
// names go to GoogleTest unchanged, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Link, MountedUpdate,
    ::testing::Values(
        MountedTrouble{"LostFlagBlock", {"--fault", "drop-cmd=5"}, Outcome::Failed,
                       "Running the update again is safe.", Outcome::Succeeded, "GEN_PCB02_FW307"},
        MountedTrouble{"LostRestartBlock", {"--fault", "drop-cmd=6"}, Outcome::Failed,
                       "Running the update again is safe.", Outcome::Succeeded, "GEN_PCB02_FW307"},
        MountedTrouble{"LostFinalRestart", {"--fault", "drop-cmd=110"}, Outcome::Succeeded,
                       "Update firmware successful.", Outcome::Succeeded, "GEN_PCB02_FW307"},
        MountedTrouble{"Replugged", {"--fault", "replug=3"}, Outcome::Succeeded, "Update firmware successful.",
                       Outcome::Succeeded, "GEN_PCB02_FW307"},
        MountedTrouble{"ForeignBootLoader", {"--boot-tag", "BOOT_GEN290"}, Outcome::Failed,
                       "The reader was restarted into its application firmware GEN_PCB02_FW305; nothing was written.",
                       Outcome::Failed, "GEN_PCB02_FW305"}),
    [](const ::testing::TestParamInfo<MountedTrouble> &info) { return std::string(info.param.name); });
#endif

} // namespace

// A main of its own, because the tests need a QCoreApplication: applicationDirPath(), which
// locates the mapper scripts, works only once one exists.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The application object outlives the whole run, as it is destroyed only when main returns.
    return RUN_ALL_TESTS();
}
