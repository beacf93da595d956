#pragma once
// The firmware update worker run against simulated readers in the process:
// one update on the worker's own thread, with what it emits and every wait
// it asks for recorded in order.

#include "device/platform.h"
#include "device/protocol.h"
#include "sim/reader.h"
#include "sim/sim_platform.h"
#include "support/outcome_name.h"
#include "workers/update_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace update_test {

// The boot loader's codes as the command log holds them.
constexpr uint8_t kSetFlag = uint8_t(protocol::BootCode::SetFlag);
constexpr uint8_t kRestart = uint8_t(protocol::BootCode::Restart);
constexpr uint8_t kUpdateInit = uint8_t(protocol::BootCode::UpdateInit);
constexpr uint8_t kErase = uint8_t(protocol::BootCode::Erase);
constexpr uint8_t kChecksum = uint8_t(protocol::BootCode::Checksum);
constexpr uint8_t kWrite = uint8_t(protocol::BootCode::Write);

inline uint32_t bank_address(int bank)
{
    return 0x08004000u + static_cast<uint32_t>(bank) * 1024u;
}

inline std::string text(const QString &s)
{
    return s.toStdString();
}

class UpdateThreadTest : public ::testing::Test {
protected:
    void SetUp() override { set_platform(&platform); }
    void TearDown() override { set_platform(nullptr); }

    std::shared_ptr<sim::Reader> add_reader(const sim::ReaderOptions &options = sim::ReaderOptions())
    {
        auto reader = std::make_shared<sim::Reader>(sim::Cartridge(), options);
        platform.add_reader(reader);
        return reader;
    }

    // One update on the worker's own thread. Everything it emits, and every
    // wait it asks for, lands in `events` in the order it happened.
    void run_update()
    {
        UpdateThread thread;
        thread.set_confirmation(confirmation);
        QObject::connect(&thread, &UpdateThread::log, &thread,
                         [this](MessageKind, const QString &line) { events.push_back("log " + text(line)); },
                         Qt::DirectConnection);
        QObject::connect(&thread, &UpdateThread::set_progress, &thread,
                         [this](int ile, int max) {
                             events.push_back("progress " + std::to_string(ile) + "/" + std::to_string(max));
                         },
                         Qt::DirectConnection);
        QObject::connect(&thread, &UpdateThread::finished, &thread,
                         [this](Outcome outcome) { events.push_back("finished " + outcome_name(outcome)); },
                         Qt::DirectConnection);
        thread.set_sleeper([this](int ms) {
            events.push_back("wait " + std::to_string(ms));
            now += ms;
            if (onWait)
                onWait(ms);
        });
        thread.set_clock(clock);
        thread.start();
        ASSERT_TRUE(thread.wait());
    }

    std::vector<std::string> logged() const
    {
        std::vector<std::string> lines;
        for (const std::string &event : events) {
            if (event.rfind("log ", 0) == 0)
                lines.push_back(event.substr(4));
        }
        return lines;
    }

    std::vector<std::string> tail(size_t count) const
    {
        return std::vector<std::string>(events.end() - static_cast<long>(std::min(count, events.size())),
                                        events.end());
    }

    static std::vector<uint8_t> codes(const std::vector<sim::CommandRecord> &records)
    {
        std::vector<uint8_t> result;
        for (const sim::CommandRecord &record : records)
            result.push_back(record.code);
        return result;
    }

    sim::SimPlatform platform;
    std::vector<std::string> events;
    // Runs at every wait of the update, on its thread, after it is recorded.
    std::function<void(int ms)> onWait;
    // A test's own clock for the worker, moved on by every wait; none: the
    // system's.
    UpdateThread::Clock clock;
    // Who agrees to the update, on its thread; none: every update goes ahead.
    UpdateThread::Confirmation confirmation;
    qint64 now = 0;
};

} // namespace update_test
