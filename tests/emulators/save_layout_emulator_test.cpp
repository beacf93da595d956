// mdreader's save layouts against the saves real emulators write. A test ROM
// (save_pattern.S) fills its save RAM with a known pattern; each emulator runs
// it for a few seconds on a virtual display, and the save file it writes on
// exit must equal one of mdreader's layouts of the same RAM. What this proves
// is what the README's layout table calls "proven".

#include "cart/save_info.h"
#include "cart/save_layout.h"
#include "support/process_group.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The pattern the ROM writes: byte i of the RAM is (11 + 37 i) & 0xFF.
QByteArray pattern(int bytes)
{
    QByteArray ram(bytes, 0);
    for (int i = 0; i < bytes; ++i)
        ram[i] = char((11 + 37 * i) & 0xFF);
    return ram;
}

// The bus image a dump reads of that RAM from 0x200000.
QByteArray bus_image(const QByteArray &ram, bool bothLanes)
{
    if (bothLanes)
        return ram;
    QByteArray bus(ram.size() * 2, char(0xFF));
    for (int i = 0; i < ram.size(); ++i)
        bus[2 * i + 1] = ram[i];
    return bus;
}

struct Emulator {
    const char *name;
    const char *program;
    QStringList options;
    // Where it keeps the save of `rom` under the folder it runs with.
    QString (*saveOf)(const QString &home, const QString &rom);
};

QString first_file(const QString &folder)
{
    QDirIterator files(folder, QDir::Files);
    return files.hasNext() ? files.next() : QString();
}

const Emulator kMednafen{"mednafen", "mednafen", {QStringLiteral("-sound"), QStringLiteral("0")},
                         [](const QString &home, const QString &) { return first_file(home + "/mednafen/sav"); }};
const Emulator kBlastem{"BlastEm", "blastem", {},
                        [](const QString &home, const QString &rom) {
                            return home + "/.local/share/blastem/" + rom + "/save.sram";
                        }};

QString find_program(const char *name)
{
    const QString found = QStandardPaths::findExecutable(QLatin1String(name));
    return found.isEmpty() ? QStandardPaths::findExecutable(QLatin1String(name), {QStringLiteral("/usr/games")})
                           : found;
}

struct LayoutCase {
    const char *name;
    const Emulator &emulator;
    bool bothLanes;
    // The layout whose file the emulator writes; none when it keeps no save.
    bool writes;
    SaveLayout layout;
};

void PrintTo(const LayoutCase &c, std::ostream *out)
{
    *out << c.name;
}

const LayoutCase kCases[] = {
    {"mednafen odd lane", kMednafen, false, true, SaveLayout::Bus},
    {"mednafen both lanes", kMednafen, true, false, SaveLayout::Bus},
    {"BlastEm odd lane", kBlastem, false, true, SaveLayout::Compact},
    {"BlastEm both lanes", kBlastem, true, true, SaveLayout::Compact},
};

class EmulatorSaves : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(EmulatorSaves, MatchMdreadersLayout)
{
    const LayoutCase &c = GetParam();
    const QString romDir = QStringLiteral(MDREADER_SAVE_ROM_DIR);
    if (romDir.isEmpty())
        GTEST_SKIP() << "no m68k cross assembler: the test ROM was not built";
    const QString program = find_program(c.emulator.program);
    if (program.isEmpty())
        GTEST_SKIP() << c.emulator.program << " is not installed";
    const QString xvfb = find_program("xvfb-run");
    const QString timeout = find_program("timeout");
    if (xvfb.isEmpty() || timeout.isEmpty())
        GTEST_SKIP() << "xvfb-run or timeout is not installed";

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString rom = c.bothLanes ? QStringLiteral("save_both") : QStringLiteral("save_odd");
    ASSERT_TRUE(QFile::copy(romDir + "/" + rom + ".bin", home.filePath(rom + ".bin")));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("MEDNAFEN_HOME"), home.filePath(QStringLiteral("mednafen")));
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The ROM fills its RAM within a frame; the emulator writes the save
    // when SIGTERM ends it. Xvfb, timeout and the emulator share the run's
    // process group, which goes whole however the case ends.
    ProcessGroupRun run(xvfb,
                        QStringList{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 640x480x24"),
                                    timeout, QStringLiteral("-s"), QStringLiteral("TERM"), QStringLiteral("4"), program}
                            + c.emulator.options + QStringList{home.filePath(rom + ".bin")},
                        environment, home.path());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait(60000)) << "the emulator did not end";
    const QString output = QString::fromLocal8Bit(run.out() + run.err());

    const QString saveFile = c.emulator.saveOf(home.path(), rom);
    if (!c.writes) {
        EXPECT_TRUE(saveFile.isEmpty() || !QFile::exists(saveFile)) << saveFile.toStdString();
        return;
    }
    QFile save(saveFile);
    ASSERT_TRUE(save.open(QIODevice::ReadOnly)) << "no save at " << saveFile.toStdString() << "\n"
                                                << output.toStdString();
    const QByteArray written = save.readAll();

    const QByteArray ram = pattern(c.bothLanes ? 0x4000 : 0x2000);
    QByteArray expected;
    QString reason;
    ASSERT_TRUE(apply_save_layout(bus_image(ram, c.bothLanes), c.bothLanes ? SaveKind::SramBoth : SaveKind::SramOdd,
                                  c.layout, &expected, &reason))
        << reason.toStdString();
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "first bytes " << written.left(8).toHex().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, EmulatorSaves, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LayoutCase> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             }
                             return name;
                         });

} // namespace
