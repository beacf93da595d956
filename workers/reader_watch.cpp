#include "workers/reader_watch.h"

#include "device/device.h"
#include "device/platform.h"

#include <string>
#include <memory>

namespace {

// A drive that comes shows its block device first and its filesystem a
// moment later: changes this close together are looked at once.
constexpr int kSettleMs = 300;
// The longest the look waits for changes to settle.
constexpr int kSettleLimitMs = 1500;
// How long one wait lasts before the thread checks whether it is stopped.
constexpr int kWaitMs = 250;
// Without a watch, how often the volumes are looked at.
constexpr int kLookAgainMs = 2000;

} // namespace

ReaderWatch::ReaderWatch(QObject *parent) : QThread(parent)
{
}

ReaderWatch::~ReaderWatch()
{
    stop();
    wait();
}

void ReaderWatch::stop()
{
    stopping = true;
    std::lock_guard<std::mutex> lock(mutex);
    resumed.notify_all();
}

void ReaderWatch::setPaused(bool on)
{
    std::lock_guard<std::mutex> lock(mutex);
    paused = on;
    resumed.notify_all();
}

bool ReaderWatch::mayLook()
{
    std::unique_lock<std::mutex> lock(mutex);
    resumed.wait(lock, [this] { return stopping || !paused; });
    return !stopping;
}

void ReaderWatch::run()
{
    std::unique_ptr<VolumeWatch> watch = current_platform().watch_volumes();
    // The root of the reader last seen; empty while there is none.
    std::string seenRoot;
    while (mayLook()) {
        ReaderSighting sighting;
        sight_reader(sighting);
        // What is there at the start is no news.
        if (watching && !sighting.root.empty() && sighting.root != seenRoot)
            emit connected(QString::fromUtf8(sighting.label.c_str()), QString::fromUtf8(sighting.firmwareTag.c_str()));
        else if (watching && sighting.root.empty() && !seenRoot.empty())
            emit removed();
        watching = true;
        seenRoot = sighting.root;

        // The next change, then the ones that follow it closely.
        bool changed = false;
        for (int waited = 0; !changed && !stopping; waited += kWaitMs) {
            if (watch)
                changed = watch->wait(kWaitMs);
            else if (waited >= kLookAgainMs)
                changed = true;
            else
                QThread::msleep(kWaitMs);
        }
        // Bounded: on a machine whose mounts change all the time the
        // changes never settle, and the look must come all the same.
        for (int settled = 0; settled < kSettleLimitMs && !stopping && watch && watch->wait(kSettleMs);
             settled += kSettleMs) {
        }
        if (!watch && !stopping)
            QThread::msleep(kSettleMs);
    }
}
