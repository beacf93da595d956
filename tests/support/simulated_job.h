#pragma once
// A dump job in the test's own process against simulated readers: the
// simulated platform installed, a folder for the files, and every line the
// job logs kept. A case adds its readers: any cartridge on any board, as
// mdreader-sim mount makes it.

#include "sim/boards.h"
#include "sim/sim_platform.h"
#include "workers/dump_job.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <string>

class SimulatedJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform = std::make_unique<sim::SimPlatform>();
        set_platform(platform.get());
        ASSERT_TRUE(dir.isValid());
        QObject::connect(&job, &DumpJob::log, &job,
                         [this](MessageKind kind, const QString &text) {
                             logs << text;
                             if (kind == MessageKind::Failure)
                                 failures << text;
                         },
                         Qt::DirectConnection);
    }

    void TearDown() override { set_platform(nullptr); }

    // The cartridge of a CART string ("sram:1M", ...).
    static sim::Cartridge cartridge(const char *cart)
    {
        sim::Cartridge made;
        std::string error;
        EXPECT_TRUE(sim::Cartridge::parse(cart, made, &error)) << error;
        return made;
    }

    // What mdreader-sim mount --cart CART --board BOARD --save puts in the
    // slot: CART on BOARD (empty: plain), its save memory starting with `save`.
    static sim::Cartridge cartridge(const std::string &cart, const std::string &board, const QByteArray &save = {})
    {
        sim::Cartridge made;
        std::string error;
        EXPECT_TRUE(sim::make_cartridge(cart, board, made, &error)) << error;
        if (!save.isEmpty()) {
            EXPECT_TRUE(sim::load_save(made, std::vector<uint8_t>(save.begin(), save.end()), &error)) << error;
        }
        return made;
    }

    // A ROM image in the case's folder, named as a CART string names a file.
    std::string romFile(const QByteArray &rom, const QString &name = QStringLiteral("cart.bin"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(rom), rom.size());
        return path.toStdString();
    }

    // A reader holding `made`, behind the other volumes.
    std::shared_ptr<sim::Reader> insert(sim::Cartridge made)
    {
        auto reader = std::make_shared<sim::Reader>(std::move(made));
        platform->add_reader(reader);
        return reader;
    }

    // One run of the job as it is set; false when it did not end in time.
    bool runJob()
    {
        logs.clear();
        failures.clear();
        job.startDump();
        return job.wait(120000);
    }

    QString transcript() const { return logs.join(QLatin1Char('\n')); }
    // Why the run failed, as a front end tells it: the result's own reason,
    // else its first failure line.
    QString reason() const { return job.result().reason.isEmpty() ? failures.value(0) : job.result().reason; }

    std::unique_ptr<sim::SimPlatform> platform;
    QTemporaryDir dir;
    DumpJob job;
    QStringList logs;
    QStringList failures;
};
