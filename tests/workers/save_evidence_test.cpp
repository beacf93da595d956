// What shows that a read of save RAM came from the save memory, in the
// program's own process against the simulated reader: the bus with save RAM
// switched off must read differently; where it cannot (a blank save over an
// empty bus), a save dump says so in its verdict and a write probes one byte.

#include "support/simulated_job.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace {

class SaveEvidenceJob : public SimulatedJobTest
{
protected:
    // A cartridge with 16 KiB of odd-byte save RAM, all of it `fill` when
    // given, else a pattern.
    void insert(const char *cart, int fill = -1)
    {
        sim::Cartridge made = cartridge(cart);
        for (size_t i = 0; i < made.save().size(); ++i)
            made.save()[i] = fill >= 0 ? uint8_t(fill) : uint8_t(i * 3 + 1);
        reader = std::make_shared<sim::Reader>(made);
        platform->add_reader(reader);
    }

    // A save_dump of the user's own that reads the save's addresses without
    // switching save RAM on, as a reader that drops that command does.
    QString scriptThatNeverSwitches()
    {
        const QString path = dir.filePath(QStringLiteral("unswitched.nut"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("function save_dump(d, size, unused) { cpu_read(d, 0x200000, size); }\n");
        return path;
    }

    void run()
    {
        job.startDump();
        ASSERT_TRUE(job.wait(60000));
    }

    std::shared_ptr<sim::Reader> reader;
};

TEST_F(SaveEvidenceJob, SaveDumpsByWhatTheBusShowsWithSaveRamOff)
{
    const struct {
        const char *name;
        const char *cart;
        int fill;
        bool neverSwitches;
        bool ok;
        DumpVerdict verdict;
        const char *line;
    } cases[] = {
        {"a save over an empty bus", "sram:1M", -1, false, true, DumpVerdict::Consistent,
         "Save RAM is switched off again: its addresses read differently now, so the save came from the save "
         "memory."},
        {"a save over ROM", "sram:4M", -1, false, true, DumpVerdict::Consistent,
         "Save RAM is switched off again: its addresses read differently now, so the save came from the save "
         "memory."},
        {"a blank save over an empty bus", "sram:1M", 0xFF, false, true, DumpVerdict::Unverified,
         "The save reads as the empty bus does with save RAM switched off: a blank save reads so, and so does a "
         "reader that did not switch save RAM on."},
        {"never switched on, over an empty bus", "sram:1M", -1, true, true, DumpVerdict::Unverified,
         "The save reads as the empty bus does with save RAM switched off: a blank save reads so, and so does a "
         "reader that did not switch save RAM on."},
        {"never switched on, over ROM", "sram:4M", -1, true, false, DumpVerdict::Unverified,
         "The save reads as the bus does with save RAM switched off: the reader did not switch save RAM on, or the "
         "save is not at these addresses. No file was written."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        platform = std::make_unique<sim::SimPlatform>();
        set_platform(platform.get());
        insert(c.cart, c.fill);
        job.identification.reset();
        job.settings = DumpSettings();
        job.settings.operation = Operation::SaveDump;
        job.settings.output = dir.filePath(QStringLiteral("%1.srm").arg(c.name));
        if (c.neverSwitches)
            job.settings.script = scriptThatNeverSwitches();
        run();
        EXPECT_EQ(job.result().ok, c.ok) << transcript().toStdString();
        EXPECT_TRUE(logs.contains(QLatin1String(c.line))) << transcript().toStdString();
        EXPECT_EQ(QFile::exists(job.settings.output), c.ok);
        EXPECT_FALSE(reader->save_switched_on());
        if (c.ok) {
            EXPECT_EQ(job.result().verdict, c.verdict);
        }
    }
}

// A blank save reads as the empty bus: before it is kept as the backup, one
// byte of it is changed and put back to show the save memory answers.
TEST_F(SaveEvidenceJob, BlankSaveBackedUpAfterAProbe)
{
    insert("sram:1M", 0xFF);
    const QString input = dir.filePath(QStringLiteral("game.srm"));
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray written;
    for (int i = 0; i < 0x4000; ++i)
        written.append(char(i * 11 + 7));
    file.write(written);
    file.close();
    job.settings.operation = Operation::SaveWrite;
    job.settings.input = input;
    run();
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("The save memory answered the probe; its byte is as it was.")))
        << transcript().toStdString();
    QFile backup(job.result().backup);
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly)) << job.result().backup.toStdString();
    EXPECT_EQ(backup.readAll(), QByteArray(0x8000, char(0xFF)));
    const std::vector<uint8_t> save = reader->cartridge().save();
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char *>(save.data()), int(save.size())) == written);
    EXPECT_FALSE(reader->save_switched_on());
}

// Save memory that takes no write (here: the probe's is lost) does not
// answer the probe: no backup, and nothing is written.
TEST_F(SaveEvidenceJob, ProbeNotAnsweredMeansNothingWritten)
{
    insert("sram:1M", 0xFF);
    sim::Faults faults;
    faults.dropSaveWrite = 1;
    reader->set_faults(faults);
    const QString input = dir.filePath(QStringLiteral("game.srm"));
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(0x4000, 0x42));
    file.close();
    job.settings.operation = Operation::SaveWrite;
    job.settings.input = input;
    run();
    EXPECT_FALSE(job.result().ok);
    EXPECT_TRUE(job.result().backup.isEmpty());
    EXPECT_EQ(job.result().reason, QStringLiteral("No backup, so nothing was written: nothing shows that the save "
                                                  "read came from the save memory."));
    EXPECT_TRUE(logs.contains(QStringLiteral("The save memory did not answer: 0x00 written at bus address 0x200001 "
                                             "with save RAM switched on did not read back (the reader may not have "
                                             "switched save RAM on).")))
        << transcript().toStdString();
    EXPECT_EQ(reader->cartridge().save(), std::vector<uint8_t>(0x4000, 0xFF));
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("game.backup-*")}).isEmpty());
    // The backups' folder is made for a backup only.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("backups"))));
    EXPECT_FALSE(reader->save_switched_on());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
