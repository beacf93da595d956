#pragma once
// A dump job in the test's own process against simulated readers: the
// simulated platform installed, a folder for the
// files, and every line the job logs kept. A case adds its readers.

#include "sim/sim_platform.h"
#include "workers/dump_job.h"

#include <gtest/gtest.h>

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
        QObject::connect(&job, &DumpJob::log, &job, [this](MessageKind, const QString &text) { logs << text; },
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

    QString transcript() const { return logs.join(QLatin1Char('\n')); }

    std::unique_ptr<sim::SimPlatform> platform;
    QTemporaryDir dir;
    DumpJob job;
    QStringList logs;
};
