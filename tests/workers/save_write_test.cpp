// A save written to the cartridge by the dump job, in the program's own
// process against the simulated reader: what is written, the backup, the
// read back, and a cancel while writing.

#include "cart/md_bus.h"
#include "support/case_name.h"
#include "support/simulated_job.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Drives whole save writes through the dump job against one simulated cartridge and checks the
// cartridge, the backups and the log afterwards. SetUp fills the save RAM with one pattern, keeps
// a copy of it, and writes a file holding another pattern as the job's input. The tests then start
// the job, wait for it to end and compare the reader's save with either pattern. The early-end
// tests hook the job's signals to cancel it, kill its script or unplug the reader in a chosen
// step. Faults and signal handlers have to be in place before the job starts.
class SaveWriteJob : public SimulatedJobTest
{
protected:
    void SetUp() override
    {
        // This override replaces the base's SetUp, so that one is called first: the platform,
        // folder and job used below belong to the base.
        SimulatedJobTest::SetUp();
        sim::Cartridge made = cartridge("sram:1M");
        // This pattern and the input file's differ at every index: i * 3 + 1 and i * 11 + 7 are
        // equal modulo 256 only if 8 * i + 6 is a multiple of 256, which it cannot be. A byte that
        // was not written therefore always shows.
        for (size_t i = 0; i < made.save().size(); ++i)
            made.save()[i] = uint8_t(i * 3 + 1);
        before = made.save();
        reader = std::make_shared<sim::Reader>(made);
        platform->add_reader(reader);
        input = dir.filePath(QStringLiteral("game.srm"));
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Compact: the RAM's 16 KiB.
        for (int i = 0; i < 0x4000; ++i)
            written.append(char(i * 11 + 7));
        // The file is closed, and so flushed, when it goes out of scope at the end of SetUp,
        // before a test starts the job.
        file.write(written);
        job.settings.operation = Operation::SaveWrite;
        job.settings.input = input;
    }

    // The backups made, as paths below the folder: they go in backups/
    // beside the save written, and nowhere else.
    QStringList backups() const
    {
        // A misplaced backup is returned as a text that names no file, so a test that expects no
        // backups fails on it, and one that expects a single backup fails when it uses the path.
        if (!QDir(dir.path()).entryList({QStringLiteral("*.backup-*")}, QDir::Files).isEmpty())
            return {QStringLiteral("a backup beside the save, not in backups/")};
        // A missing backups/ folder gives an empty list here, which is what tests without a backup
        // expect.
        QStringList found;
        for (const QString &name :
             QDir(dir.filePath(QStringLiteral("backups"))).entryList({QStringLiteral("game.backup-*.srm")}, QDir::Files))
            found << QStringLiteral("backups/") + name;
        return found;
    }

    std::shared_ptr<sim::Reader> reader;
    std::vector<uint8_t> before;
    QString input;
    QByteArray written;
};

TEST_F(SaveWriteJob, BackupWriteAndReadBack)
{
    job.startDump();
    ASSERT_TRUE(job.wait(60000));
    EXPECT_TRUE(job.result().ok) << logs.join(QLatin1Char('\n')).toStdString();
    const std::vector<uint8_t> save = reader->cartridge().save();
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char *>(save.data()), int(save.size())) == written);
    EXPECT_FALSE(reader->save_switched_on());

    // The backup is the bus image of the save that was there.
    const QStringList found = backups();
    ASSERT_EQ(found.size(), 1);
    QFile backup(dir.filePath(found.first()));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    const QByteArray image = backup.readAll();
    // Guards the indexing below, whose last access is 2 * 0x3FFF + 1 = 0x7FFF.
    ASSERT_EQ(image.size(), 0x8000);
    // The RAM sits on the odd bytes of the bus: save byte 0 (value 1) is at image[1], save byte 1
    // (value 4) at image[3].
    for (int i = 0; i < 0x4000; ++i)
        ASSERT_EQ(uint8_t(image[2 * i + 1]), before[size_t(i)]) << i;
    EXPECT_LT(logs.indexOf(QStringLiteral("Backup of the save that was there: ") + backup.fileName()),
              logs.indexOf(QStringLiteral("Start write save...")));
}

TEST_F(SaveWriteJob, CancelWhileWritingLeavesSaveRamOff)
{
    // The request comes with the write's first progress report.
    bool writing = false;
    QObject::connect(&job, &DumpJob::readStarted, &job,
                     [&writing](const QString &label) { writing = label == QLatin1String("Writing save"); },
                     Qt::DirectConnection);
    // The direct connection runs the handler inside the job's own emit, so the request falls in
    // the middle of the step. Later reports of the same step repeat it.
    QObject::connect(&job, &DumpJob::set_progress, &job,
                     [this, &writing](int, int) {
                         if (writing)
                             job.canceled();
                     },
                     Qt::DirectConnection);
    job.startDump();
    ASSERT_TRUE(job.wait(60000));
    EXPECT_FALSE(job.result().ok);
    EXPECT_FALSE(reader->save_switched_on());
    ASSERT_EQ(backups().size(), 1);
    const QString backup = dir.filePath(backups().first());
    EXPECT_TRUE(logs.contains(QStringLiteral("Operation cancelled."))) << logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("Put the cartridge back in its plain state: save RAM off.")));
    EXPECT_TRUE(logs.contains(QStringLiteral("The save may be partly written. The save that was there is in %1.")
                                  .arg(backup)))
        << logs.join(QLatin1Char('\n')).toStdString();
}

// Without a backup nothing is written: a save area the reader does not
// deliver leaves the cartridge's save as it was.
TEST_F(SaveWriteJob, NoBackupNoWrite)
{
    // Set before the job starts, because reading the save for the backup comes ahead of any write.
    sim::Faults faults;
    faults.dataFailFrom = md_bus::kSaveBase;
    reader->set_faults(faults);
    job.startDump();
    ASSERT_TRUE(job.wait(60000));
    EXPECT_FALSE(job.result().ok);
    EXPECT_TRUE(reader->cartridge().save() == before);
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("The cartridge's save could not be read for a backup: nothing was "
                                             "written.")))
        << logs.join(QLatin1Char('\n')).toStdString();
    // An unchanged save alone would also fit a write that was undone; the missing start line shows
    // that none began.
    EXPECT_FALSE(logs.contains(QStringLiteral("Start write save...")));
}

// Each way a write can end early, in each of its steps: save RAM ends
// switched off (the simulator's bus says so), and the reason names the
// backup, or says that none was made and nothing was written.
enum class EarlyEnd { Cancel, ScriptKilled, Unplugged };

// The step is the exact label the job gives with readStarted; the name is used for the test's name
// and for messages.
struct EarlyCase {
    std::string name;
    EarlyEnd way;
    const char *step;
};

// GoogleTest finds this by the argument's namespace and prints the case's name instead of its raw
// bytes.
void PrintTo(const EarlyCase &c, std::ostream *out)
{
    *out << c.name;
}

// Ends every script process this test started, as a crash or the OOM
// killer would.
int kill_script_processes()
{
    // Only direct children of this process are counted, so the caller can expect exactly one.
    int killed = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        // /proc also holds entries that are not processes, such as "self".
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may have ended since the folder was listed.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name stands in parentheses and may itself hold spaces or a ")", so the last one ends
        // it. In "812 (mdreader-script) S 800 ..." the name is the 15 characters between positions
        // 4 and 20, and the fields from position 22 on are "S", the state, and "800", the parent.
        const int close = line.lastIndexOf(')');
        const QByteArray name = line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1);
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // Linux keeps at most 15 characters of a process name, and this one has exactly 15; a
        // longer name would be cut and not match.
        if (name == "mdreader-script" && fields.size() > 1 && fields.at(1).toInt() == getpid() && ::kill(pid, SIGKILL) == 0)
            ++killed;
    }
    return killed;
}

class EarlyEnds : public SaveWriteJob, public ::testing::WithParamInterface<EarlyCase> {};

TEST_P(EarlyEnds, LeaveSaveRamOffAndNameTheBackup)
{
    const EarlyCase &c = GetParam();
    QString step;
    bool done = false;
    int killed = 0;
    QObject::connect(&job, &DumpJob::readStarted, &job, [&step](const QString &label) { step = label; },
                     Qt::DirectConnection);
    QObject::connect(&job, &DumpJob::set_progress, &job,
                     [&](int, int) {
                         // Acts once, at the first progress report of the wanted step. The whole
                         // label is compared, so "Backing up save" does not also match its second
                         // read.
                         if (done || step != QLatin1String(c.step))
                             return;
                         done = true;
                         switch (c.way) {
                         case EarlyEnd::Cancel:
                             job.canceled();
                             break;
                         case EarlyEnd::ScriptKilled:
                             killed = kill_script_processes();
                             break;
                         case EarlyEnd::Unplugged:
                             reader->set_unplugged(true);
                             break;
                         }
                     },
                     Qt::DirectConnection);
    job.startDump();
    ASSERT_TRUE(job.wait(60000));
    const QString transcript = logs.join(QLatin1Char('\n'));
    // If the label never came up, the job ran undisturbed and the checks below would say nothing
    // about an early end.
    ASSERT_TRUE(done) << transcript.toStdString();
    if (c.way == EarlyEnd::ScriptKilled) {
        EXPECT_EQ(killed, 1);
        // The signal is the reason, not the link it broke by dying.
        EXPECT_TRUE(logs.contains(QStringLiteral("The script's process ended with signal SIGKILL (Killed).")))
            << transcript.toStdString();
    }
    EXPECT_FALSE(job.result().ok) << transcript.toStdString();
    EXPECT_FALSE(reader->save_switched_on()) << transcript.toStdString();
    const QString reason = job.result().reason;
    // Covers both backup reads: an end in either one leaves no backup file and an untouched save.
    const bool backingUp = QLatin1String(c.step).startsWith(QLatin1String("Backing up"));
    if (backingUp) {
        EXPECT_TRUE(reason.startsWith(QStringLiteral("No backup, so nothing was written: "))) << reason.toStdString();
        EXPECT_TRUE(backups().isEmpty());
        EXPECT_TRUE(reader->cartridge().save() == before);
        return;
    }
    // From the writing step on the backup is complete. The cartridge's save is not compared here,
    // as it may be partly written.
    const QStringList found = backups();
    ASSERT_EQ(found.size(), 1) << transcript.toStdString();
    EXPECT_EQ(job.result().backup, dir.filePath(found.first()));
    EXPECT_TRUE(reason.contains(dir.filePath(found.first()))) << reason.toStdString();
    QFile backup(dir.filePath(found.first()));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    const QByteArray image = backup.readAll();
    ASSERT_EQ(image.size(), 0x8000);
    for (int i = 0; i < 0x4000; ++i)
        ASSERT_EQ(uint8_t(image[2 * i + 1]), before[size_t(i)]) << i;
}

std::vector<EarlyCase> early_cases()
{
    std::vector<EarlyCase> cases;
    const std::pair<EarlyEnd, const char *> ways[] = {
        {EarlyEnd::Cancel, "cancel"}, {EarlyEnd::ScriptKilled, "script killed"}, {EarlyEnd::Unplugged, "unplug"}};
    // Three ways in four steps make twelve cases.
    for (const auto &way : ways) {
        for (const char *step : {"Backing up save", "Backing up save, second read", "Writing save", "Reading back"})
            cases.push_back({std::string(way.second) + " while " + step, way.first, step});
    }
    return cases;
}

// GoogleTest accepts only letters, digits and underscores in these names, while the cases' own
// have spaces and commas, so they go through case_name.
INSTANTIATE_TEST_SUITE_P(Steps, EarlyEnds, ::testing::ValuesIn(early_cases()),
                         [](const ::testing::TestParamInfo<EarlyCase> &info) { return case_name(info.param.name.c_str()); });

} // namespace

int main(int argc, char **argv)
{
    // Lives until the tests have run, as Qt expects of the application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
