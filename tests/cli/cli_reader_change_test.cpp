// A dump sized by the cartridge's identification reads the reader that was
// identified: the command searches once, so a volume list that puts another
// reader first after that search changes nothing. The command runs in this
// process on two simulated readers.

#include "cli/cli_commands.h"
#include "cli/command_line.h"
#include "support/forwarding_platform.h"

#include "sim/cartridge.h"
#include "sim/sim_platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Lists the second reader first from the look at the volume list numbered
// `changeAt` on (the command's search is 0); -1: never.
class ListChanges : public ForwardingPlatform {
public:
    ListChanges(sim::SimPlatform &sim, std::string second, int changeAt)
        : ForwardingPlatform(sim), sim(sim), second(std::move(second)), changeAt(changeAt) {}

    std::vector<std::string> volumes() override
    {
        if (listings++ == changeAt)
            sim.move_volume(second, 0);
        return inner.volumes();
    }
    std::unique_ptr<UncachedFile> open_uncached(const std::string &path) override
    {
        return inner.open_uncached(path);
    }

    int listings = 0;

private:
    sim::SimPlatform &sim;
    std::string second;
    int changeAt;
};

std::shared_ptr<sim::Reader> make_reader(const char *cart, QByteArray &rom)
{
    sim::Cartridge cartridge;
    std::string error;
    EXPECT_TRUE(sim::Cartridge::parse(cart, cartridge, &error)) << error;
    rom = QByteArray(reinterpret_cast<const char *>(cartridge.rom().data()), int(cartridge.rom().size()));
    return std::make_shared<sim::Reader>(cartridge, sim::ReaderOptions());
}

TEST(CliReaderChange, DumpReadsOnlyTheIdentifiedReader)
{
    int argc = 1;
    char name[] = "cli_mount_tests";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString file = work.filePath(QStringLiteral("game.md"));
    const std::string refused = "The reader found is not the one the cartridge was identified on.";

    // One search for the whole command: the identification and every read
    // work on the reader it found, wherever the list puts another one since.
    struct Case {
        const char *name;
        QStringList arguments;
        int changeAt;
    };
    const Case cases[] = {
        {"list unchanged", {QStringLiteral("dump-rom"), QStringLiteral("-o"), file}, -1},
        {"list unchanged, read twice",
         {QStringLiteral("dump-rom"), QStringLiteral("--verify-read"), QStringLiteral("-o"), file}, -1},
        {"another reader first after the search", {QStringLiteral("dump-rom"), QStringLiteral("-o"), file}, 1},
        {"another reader first after the search, read twice",
         {QStringLiteral("dump-rom"), QStringLiteral("--verify-read"), QStringLiteral("-o"), file}, 1},
        {"another reader first after the search of a save dump",
         {QStringLiteral("dump-save"), QStringLiteral("-o"), file}, 1},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QFile::remove(file);
        sim::SimPlatform sim;
        QByteArray identified;
        QByteArray other;
        sim.add_reader(make_reader("sram:1M", identified));
        const std::string second = sim.add_reader(make_reader("sram:2M", other));
        ListChanges platform(sim, second, test.changeAt);
        set_platform(&platform);

        const CliParse parsed = parse_command_line(test.arguments);
        ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int exitCode = run_cli_request(parsed.request);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        set_platform(nullptr);

        EXPECT_EQ(platform.listings, 1) << "the volumes were searched more than once";
        EXPECT_EQ(exitCode, 0) << out << err;
        QFile dumped(file);
        ASSERT_TRUE(dumped.open(QIODevice::ReadOnly));
        const QByteArray bytes = dumped.readAll();
        // A save dump of the identified cartridge is its save, not the other's ROM.
        if (test.arguments.first() == QLatin1String("dump-rom")) {
            EXPECT_EQ(bytes, identified);
        }
        EXPECT_NE(bytes, other.left(bytes.size()));
        EXPECT_EQ(out.find(refused), std::string::npos) << out;
    }
}

} // namespace
