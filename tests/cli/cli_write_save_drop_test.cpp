// write-save through the mdreader-sim mount with one command the reader
// drops, at every position the write sends one: whatever is lost, the run
// exits 0 only with the new save in the cartridge, and otherwise the save
// that was there is untouched or kept in a backup named on stderr; a backup
// always holds that save, never the ROM or the empty bus; and save RAM ends
// switched off. One kind of save memory here; every kind in the program's own
// process (tests/workers/board_save_write_test.cpp). And Ctrl-C in each step.

#include "support/case_name.h"
#include "write_save_fixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtGlobal>

#include <csignal>

namespace {

struct DropCase {
    const char *name;
    QByteArray rom;
    const char *board;
    Lane lane;
    int ramBytes;
};

void PrintTo(const DropCase &c, std::ostream *out)
{
    *out << c.name;
}

QByteArray plain_rom(const char *cart)
{
    return rom_of(cart);
}

std::vector<DropCase> drop_cases()
{
    return {
        {"FRAM", with_serial(without_save_fields(plain_rom("plain:1M")), "GM MK-1079 -00"), "fram", Lane::Odd, 512},
    };
}

class DroppedCommands : public WriteSave, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DroppedCommands, NeverCostTheSave)
{
    const DropCase &c = GetParam();
    const QByteArray old = pattern(c.ramBytes, 3);
    const QByteArray wanted = pattern(c.ramBytes, 7);
    const QByteArray oldImage = bus_of(old, c.lane);
    const QString input = work.filePath(QStringLiteral("new.sav"));
    write_file(input, wanted);

    // How many commands a write-save of this save sends.
    const QString trace = work.filePath(QStringLiteral("trace.txt"));
    mountWith(c.rom, c.board, old);
    if (IsSkipped() || HasFatalFailure())
        return;
    const CliRun counted = writeSave(input, {QStringLiteral("--trace"), trace});
    ASSERT_EQ(counted.exitCode, 0) << counted.out.toStdString() << counted.err.toStdString();
    ASSERT_TRUE(saveAfter() == wanted);
    const int commands = QString::fromUtf8(read_file(trace))
                             .split(QLatin1Char('\n'))
                             .filter(QRegularExpression(QStringLiteral(" write .*CMD\\.CMD")))
                             .size();
    ASSERT_GT(commands, 10);
    for (const QString &file : backups())
        QFile::remove(work.filePath(file));

    for (int n = 1; n <= commands; ++n) {
        SCOPED_TRACE("drop-cmd=" + std::to_string(n) + " of " + std::to_string(commands));
        mountWith(c.rom, c.board, old, {"--fault", "drop-cmd=" + std::to_string(n)});
        if (HasFatalFailure())
            return;
        const CliRun result = writeSave(input);
        const QString transcript = result.out + result.err;
        if (c.lane != Lane::Raw) {
            const QByteArray shown = busNow(oldImage.size());
            EXPECT_TRUE(shown == busWithSaveOff(c.rom, oldImage.size(), board_repeats_rom(c.board))) << "save RAM was left on\n"
                                                                         << transcript.toStdString();
        }
        const QStringList found = backups();
        const QByteArray after = saveAfter();
        // A backup holds the save that was there, whatever was dropped.
        for (const QString &file : found)
            EXPECT_TRUE(read_file(work.filePath(file)) == oldImage) << file.toStdString();
        if (result.exitCode == 0) {
            EXPECT_TRUE(after == wanted) << transcript.toStdString();
        } else {
            EXPECT_EQ(result.exitCode, 1) << transcript.toStdString();
            if (found.isEmpty()) {
                EXPECT_TRUE(after == old) << transcript.toStdString();
                EXPECT_FALSE(result.out.contains(QStringLiteral("Start write save..."))) << transcript.toStdString();
                EXPECT_TRUE(result.err.contains(QStringLiteral("nothing was written"), Qt::CaseInsensitive))
                    << result.err.toStdString();
            } else {
                ASSERT_EQ(found.size(), 1);
                EXPECT_TRUE(result.err.contains(found.first())) << result.err.toStdString();
            }
        }
        for (const QString &file : found)
            QFile::remove(work.filePath(file));
    }
}

// Ctrl-C in each step of a write: exit 130, save RAM off (read through the
// mount), and the reason on stderr names the backup, or says that none was
// made and nothing was written.
TEST_F(WriteSave, InterruptedInEachStep)
{
    const QByteArray rom = with_save_fields(plain_rom("plain:1M"), 0xF8, 0x200001, 0x203FFF);
    const QByteArray old = pattern(8192, 3);
    const QByteArray oldImage = bus_of(old, Lane::Odd);
    const QString input = work.filePath(QStringLiteral("new.srm"));
    write_file(input, pattern(8192, 7));
    for (const char *step : {"Backing up save:", "Backing up save, second read:", "Writing save:", "Reading back:"}) {
        SCOPED_TRACE(step);
        // A full-speed link: each command takes 1 ms, so every step lasts.
        mountWith(rom, "sram-odd:8K", old, {"--link", "full"});
        if (IsSkipped() || HasFatalFailure())
            return;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(work.path());
        process.start(QStringLiteral(MDREADER_CLI_EXE),
                      {QStringLiteral("--reader"), QString::fromStdString(dir), QStringLiteral("write-save"), input});
        QByteArray err;
        while (!err.contains(step) && process.waitForReadyRead(60000))
            err += process.readAllStandardError();
        ASSERT_TRUE(err.contains(step)) << err.toStdString();
        ::kill(pid_t(process.processId()), SIGINT);
        ASSERT_TRUE(process.waitForFinished(60000));
        err += process.readAllStandardError();
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        EXPECT_EQ(process.exitCode(), 130) << out.toStdString() << err.toStdString();
        EXPECT_TRUE(busNow(oldImage.size()) == busWithSaveOff(rom, oldImage.size()))
            << "save RAM was left on\n" << out.toStdString();
        const QString reason = QString::fromLocal8Bit(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts).last();
        const QStringList found = backups();
        const QByteArray after = saveAfter();
        // The progress line comes once a read is done, so a signal sent on
        // the backup's may find the backup made: then nothing is written
        // and the reason names it.
        const bool backingUp = QLatin1String(step).startsWith(QLatin1String("Backing up"));
        if (backingUp) {
            EXPECT_TRUE(after == old);
        }
        if (found.isEmpty()) {
            EXPECT_TRUE(backingUp) << out.toStdString();
            EXPECT_TRUE(reason.startsWith(QStringLiteral("mdreader-cli: Interrupted. No backup, so nothing was written")))
                << reason.toStdString();
            EXPECT_TRUE(after == old);
            continue;
        }
        ASSERT_EQ(found.size(), 1) << out.toStdString();
        EXPECT_TRUE(reason.contains(found.first())) << reason.toStdString();
        EXPECT_TRUE(read_file(work.filePath(found.first())) == oldImage);
        QFile::remove(work.filePath(found.first()));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DroppedCommands, ::testing::ValuesIn(drop_cases()),
                         [](const ::testing::TestParamInfo<DropCase> &info) { return case_name(info.param.name); });

} // namespace
