// dump-rom --each over a shelf: three cartridges put in one after another,
// each dumped once under its own name, one left in or put back again never
// dumped twice, and the run ended as a stop signal ends it; a second pass
// over the same shelf finds every file there already, and succeeds. The command runs
// in this process on a simulated reader whose slot the waits change.

#include "cli/cli_commands.h"
#include "cli/command_line.h"
#include "sim/cartridge.h"
#include "sim/sim_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

sim::Cartridge cartridge(const char *cart)
{
    sim::Cartridge made;
    std::string error;
    EXPECT_TRUE(sim::Cartridge::parse(cart, made, &error)) << error;
    return made;
}

QByteArray rom_of(const sim::Cartridge &cart)
{
    return QByteArray(reinterpret_cast<const char *>(cart.rom().data()), int(cart.rom().size()));
}

TEST(CliEach, EveryCartridgeOnceUntilStopped)
{
    int argc = 1;
    char name[] = "cli_each_tests";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());

    const sim::Cartridge first = cartridge("plain:512K:1");
    const sim::Cartridge second = cartridge("plain:1M:2");
    const sim::Cartridge third = cartridge("ssf2:5M:3");
    sim::SimPlatform platform;
    auto reader = std::make_shared<sim::Reader>(first, sim::ReaderOptions());
    platform.add_reader(reader);
    set_platform(&platform);

    // What the hands at the reader do at each pause of the waits: the second
    // cartridge in, the first put back (not to be dumped again), the third,
    // then nothing more until the run is stopped.
    const std::map<int, const sim::Cartridge *> handsAt{{1, &second}, {3, &first}, {6, &third}};
    int pauses = 0;
    bool done = false;
    const auto pause = [&](int) {
        ++pauses;
        const auto hands = handsAt.find(pauses);
        if (hands != handsAt.end())
            reader->insert(*hands->second);
        done = pauses >= 12;
    };

    const CliParse parsed = parse_command_line(
        {QStringLiteral("dump-rom"), QStringLiteral("--each"), QStringLiteral("-o"), work.path() + QLatin1Char('/')});
    ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
    testing::internal::CaptureStdout();
    const int exitCode = run_cli_request(parsed.request, pause, [&done] { return done; });
    const std::string out = testing::internal::GetCapturedStdout();
    set_platform(nullptr);

    EXPECT_EQ(exitCode, 0) << out;
    const QStringList files = QDir(work.path()).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name);
    EXPECT_EQ(QDir(work.path()).entryList({QStringLiteral("*.md.txt")}, QDir::Files).size(), 3)
        << "a report beside each dump";
    ASSERT_EQ(files.size(), 3) << files.join(QLatin1Char(' ')).toStdString() << out;
    QList<QByteArray> contents;
    for (const QString &file : files) {
        QFile f(work.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        contents << f.readAll();
    }
    for (const sim::Cartridge *cart : {&first, &second, &third})
        EXPECT_EQ(contents.count(rom_of(*cart)), 1);
    EXPECT_NE(out.find("Cartridge 3: "), std::string::npos) << out;
    EXPECT_EQ(out.find("Cartridge 4: "), std::string::npos) << out;
    EXPECT_NE(out.find("3 cartridges: 3 dumped, 0 not."), std::string::npos) << out;

    // The same shelf again into the same folder: every file is there already
    // with those bytes, which is a success, and nothing is added.
    reader->insert(first);
    pauses = 0;
    done = false;
    set_platform(&platform);
    testing::internal::CaptureStdout();
    const int again = run_cli_request(parsed.request, pause, [&done] { return done; });
    const std::string secondOut = testing::internal::GetCapturedStdout();
    set_platform(nullptr);
    EXPECT_EQ(again, 0) << secondOut;
    EXPECT_EQ(QDir(work.path()).entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name), files);
    size_t identical = 0;
    for (size_t at = secondOut.find("(identical)"); at != std::string::npos; at = secondOut.find("(identical)", at + 1))
        ++identical;
    EXPECT_EQ(identical, 3u) << secondOut;
    EXPECT_NE(secondOut.find("3 cartridges: 3 dumped, 0 not."), std::string::npos) << secondOut;
}

TEST(CliEach, NeedsAFileNameOfEachCartridgesOwn)
{
    for (const QStringList &arguments :
         {QStringList{QStringLiteral("dump-rom"), QStringLiteral("--each"), QStringLiteral("-o"), QStringLiteral("a.md")},
          QStringList{QStringLiteral("--json"), QStringLiteral("dump-save"), QStringLiteral("--each")}}) {
        const CliParse parsed = parse_command_line(arguments);
        EXPECT_FALSE(parsed.ok) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(parsed.error.contains(QStringLiteral("--each"))) << parsed.error.toStdString();
    }
}

} // namespace
