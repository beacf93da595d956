// A dump sized by the cartridge's identification reads the reader that was
// identified or nothing: when the volume list changes between the search of
// the identification and that of a read, so that another reader is found, the
// dump is refused and no file is written. The command runs in this process on
// two simulated readers.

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

// Lists the second reader first from the search numbered `changeAt` on (the
// identification's search is 0, then one for each read); -1: never.
class ListChanges : public ForwardingPlatform {
public:
    ListChanges(sim::SimPlatform &sim, std::string second, int changeAt)
        : ForwardingPlatform(sim), sim(sim), second(std::move(second)), changeAt(changeAt) {}

    std::vector<std::string> volumes() override
    {
        if (searches++ == changeAt)
            sim.move_volume(second, 0);
        return inner.volumes();
    }
    std::unique_ptr<UncachedFile> open_uncached(const std::string &path) override
    {
        return inner.open_uncached(path);
    }

    int searches = 0;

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

    struct Case {
        const char *name;
        QStringList arguments;
        int changeAt;
        bool dumped; // the identified cartridge is in the file; otherwise there is no file
    };
    const Case cases[] = {
        {"list unchanged", {QStringLiteral("dump-rom"), QStringLiteral("-o"), file}, -1, true},
        {"list unchanged, read twice",
         {QStringLiteral("dump-rom"), QStringLiteral("--verify-read"), QStringLiteral("-o"), file}, -1, true},
        {"another reader first at the read",
         {QStringLiteral("dump-rom"), QStringLiteral("-o"), file}, 1, false},
        {"another reader first at the first of two reads",
         {QStringLiteral("dump-rom"), QStringLiteral("--verify-read"), QStringLiteral("-o"), file}, 1, false},
        {"another reader first at the second of two reads",
         {QStringLiteral("dump-rom"), QStringLiteral("--verify-read"), QStringLiteral("-o"), file}, 2, false},
        {"another reader first at the read of a save",
         {QStringLiteral("dump-save"), QStringLiteral("-o"), file}, 1, false},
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

        if (test.dumped) {
            EXPECT_EQ(exitCode, 0) << out << err;
            QFile dumped(file);
            ASSERT_TRUE(dumped.open(QIODevice::ReadOnly));
            EXPECT_EQ(dumped.readAll(), identified);
            EXPECT_EQ(out.find(refused), std::string::npos) << out;
        } else {
            EXPECT_EQ(exitCode, 1) << out << err;
            EXPECT_FALSE(QFile::exists(file));
            EXPECT_NE(out.find("\n" + refused + "\n"), std::string::npos) << out;
            // Progress lines of a first read may come before; the reason is the one line of its own.
            const std::string reason = "mdreader-cli: " + refused + "\n";
            EXPECT_NE(err.find(reason), std::string::npos) << err;
            EXPECT_EQ(err.find("mdreader-cli: "), err.rfind("mdreader-cli: ")) << err;
        }
    }
}

} // namespace
