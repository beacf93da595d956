// The cartridge in the slot against the identification a job planned from,
// in the program's own process against the simulated reader: a cartridge
// swapped while the window asked for the file (between the plan and the
// dump) is neither read as the planned one nor written to.

#include "support/simulated_job.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace {

class SlotCheck : public SimulatedJobTest
{
protected:
    void SetUp() override
    {
        SimulatedJobTest::SetUp();
        reader = std::make_shared<sim::Reader>(cartridge("sram:1M"));
        platform->add_reader(reader);
    }

    // Plans, lets the slot change, then runs the dump of that plan.
    void planSwapAndRun()
    {
        job.startPlan();
        ASSERT_TRUE(job.wait(60000));
        ASSERT_TRUE(job.plan().ok) << logs.join(QLatin1Char('\n')).toStdString();
        reader->insert(cartridge("sram:2M:5"));
        swappedSave = reader->cartridge().save();
        job.startPlannedDump(job.settings.output);
        ASSERT_TRUE(job.wait(60000));
    }

    std::shared_ptr<sim::Reader> reader;
    std::vector<uint8_t> swappedSave;
};

const QString kSwapped = QStringLiteral("The cartridge in the reader is not the one identified before: its header "
                                        "differs, so it is not the cartridge this was planned for: nothing was read "
                                        "or written. Start it again.");

TEST_F(SlotCheck, DumpOfASwappedCartridgeReadsNothing)
{
    job.settings.operation = Operation::RomDump;
    job.settings.output = dir.filePath(QStringLiteral("game.md"));
    planSwapAndRun();
    EXPECT_FALSE(job.result().ok);
    EXPECT_TRUE(logs.contains(kSwapped)) << logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(logs.contains(QStringLiteral("Start dump rom...")));
    EXPECT_FALSE(QFile::exists(job.settings.output));
}

TEST_F(SlotCheck, SaveIsNotWrittenToASwappedCartridge)
{
    const QString input = dir.filePath(QStringLiteral("game.srm"));
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(0x4000, 0x5A));
    file.close();
    job.settings.operation = Operation::SaveWrite;
    job.settings.input = input;
    planSwapAndRun();
    EXPECT_FALSE(job.result().ok);
    EXPECT_TRUE(logs.contains(kSwapped)) << logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(reader->cartridge().save(), swappedSave);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("game.backup-*")}).isEmpty());
    // The backups' folder is made for a backup only.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("backups"))));
    EXPECT_TRUE(job.result().reason.startsWith(QStringLiteral("No backup, so nothing was written")))
        << job.result().reason.toStdString();
}

// An identification handed over from before (the window's Info) that the
// slot no longer matches is dropped, and the plan identifies again.
TEST_F(SlotCheck, StaleIdentificationIsMadeAgain)
{
    job.settings.operation = Operation::RomDump;
    job.startPlan();
    ASSERT_TRUE(job.wait(60000));
    const InfoReport before = *job.identification;
    reader->insert(cartridge("plain:512K"));
    logs.clear();
    job.identification = before;
    job.settings.output = dir.filePath(QStringLiteral("game.md"));
    job.startPlan();
    ASSERT_TRUE(job.wait(60000));
    EXPECT_TRUE(logs.contains(QStringLiteral("The cartridge in the reader is not the one identified before: its "
                                             "header differs: identifying it again.")))
        << logs.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(job.plan().ok);
    EXPECT_EQ(job.plan().romSize.headerSize, 0x80000u);
    job.startPlannedDump(job.settings.output);
    ASSERT_TRUE(job.wait(60000));
    EXPECT_TRUE(job.result().ok) << logs.join(QLatin1Char('\n')).toStdString();
    QFile dumped(job.settings.output);
    ASSERT_TRUE(dumped.open(QIODevice::ReadOnly));
    const std::vector<uint8_t> rom = reader->cartridge().rom();
    EXPECT_EQ(dumped.readAll(), QByteArray(reinterpret_cast<const char *>(rom.data()), int(rom.size())));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
