// A save written to the cartridge by the dump job, in the program's own
// process against the simulated reader: what is written, the backup, the
// read back, and a cancel while writing.

#include "device/device.h"
#include "sim/sim_platform.h"
#include "workers/dump_job.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace {

class SaveWriteJob : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform = std::make_unique<sim::SimPlatform>();
        set_platform(platform.get());
        std::memset(&device_state, 0, sizeof device_state);
        ASSERT_TRUE(dir.isValid());
        sim::Cartridge cartridge;
        std::string error;
        ASSERT_TRUE(sim::Cartridge::parse("sram:1M", cartridge, &error)) << error;
        for (size_t i = 0; i < cartridge.save().size(); ++i)
            cartridge.save()[i] = uint8_t(i * 3 + 1);
        before = cartridge.save();
        reader = std::make_shared<sim::Reader>(cartridge);
        platform->add_reader(reader);
        input = dir.filePath(QStringLiteral("game.srm"));
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Compact: the RAM's 16 KiB.
        for (int i = 0; i < 0x4000; ++i)
            written.append(char(i * 11 + 7));
        file.write(written);
        job.settings.operation = SaveWrite;
        job.settings.input = input;
        QObject::connect(&job, &DumpJob::log, &job, [this](MessageKind, const QString &text) { logs << text; },
                         Qt::DirectConnection);
    }

    void TearDown() override { set_platform(nullptr); }

    QStringList backups() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("game.backup-*.srm")}, QDir::Files);
    }

    std::unique_ptr<sim::SimPlatform> platform;
    std::shared_ptr<sim::Reader> reader;
    std::vector<uint8_t> before;
    QTemporaryDir dir;
    QString input;
    QByteArray written;
    DumpJob job;
    QStringList logs;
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
    ASSERT_EQ(image.size(), 0x8000);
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
    sim::Faults faults;
    faults.dataFailFrom = 0x200000;
    reader->set_faults(faults);
    job.startDump();
    ASSERT_TRUE(job.wait(60000));
    EXPECT_FALSE(job.result().ok);
    EXPECT_TRUE(reader->cartridge().save() == before);
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("The cartridge's save could not be read for a backup: nothing was "
                                             "written.")))
        << logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(logs.contains(QStringLiteral("Start write save...")));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
