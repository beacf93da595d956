// What can be observed of the simulated platform from outside its volumes:
// the log of reads and writes, the count of calls on each volume, and the
// watch of the list of volumes.

#include "sim/sim_platform.h"

#include <algorithm>
#include <chrono>

namespace sim {

namespace {

// The simulated root that a root or a path names ("sim:/volume<N>"); empty
// for one of the real filesystem.
std::string simulated_root_of(const std::string &rootOrPath)
{
    constexpr size_t kPrefix = 5; // "sim:/"
    if (rootOrPath.compare(0, kPrefix, "sim:/") != 0)
        return std::string();
    return rootOrPath.substr(0, rootOrPath.find('/', kPrefix));
}

} // namespace

void SimPlatform::set_access_log(bool enabled)
{
    std::lock_guard<std::mutex> lock(mutex);
    logAccesses = enabled;
}

std::vector<PlatformAccess> SimPlatform::accesses()
{
    std::lock_guard<std::mutex> lock(mutex);
    return accessLog;
}

void SimPlatform::clear_accesses()
{
    std::lock_guard<std::mutex> lock(mutex);
    accessLog.clear();
}

uint64_t SimPlatform::calls_on(const std::string &root)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = callsByRoot.find(root);
    return found == callsByRoot.end() ? 0 : found->second;
}

void SimPlatform::count_call(const std::string &rootOrPath)
{
    const std::string root = simulated_root_of(rootOrPath);
    if (root.empty())
        return;
    std::lock_guard<std::mutex> lock(mutex);
    ++callsByRoot[root];
}

void SimPlatform::record(PlatformAccess::Kind kind, const std::string &path, int64_t offset,
                         uint32_t length, uint32_t result)
{
    if (logAccesses)
        accessLog.push_back(PlatformAccess{kind, path, offset, length, result});
}

namespace {

class SimVolumeWatch : public VolumeWatch {
public:
    SimVolumeWatch(SimPlatform &platform, uint64_t seen, std::unique_ptr<VolumeWatch> base)
        : platform(platform), seen(seen), base(std::move(base))
    {
    }

    bool wait(int timeoutMs) override
    {
        if (!base)
            return platform.wait_for_change(seen, timeoutMs);
        // Both lists, in turns short enough that neither's change waits long.
        constexpr int kTurnMs = 50;
        for (int left = timeoutMs;; left -= kTurnMs) {
            const int turn = std::max(0, std::min(left, kTurnMs));
            if (platform.wait_for_change(seen, turn) || base->wait(0))
                return true;
            if (left <= kTurnMs)
                return false;
        }
    }

private:
    SimPlatform &platform;
    uint64_t seen;
    std::unique_ptr<VolumeWatch> base;
};

} // namespace

std::unique_ptr<VolumeWatch> SimPlatform::watch_volumes()
{
    std::unique_ptr<VolumeWatch> baseWatch = base ? base->watch_volumes() : nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    return std::make_unique<SimVolumeWatch>(*this, listChanges, std::move(baseWatch));
}

bool SimPlatform::wait_for_change(uint64_t &seen, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!listChanged.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                              [&] { return listChanges != seen; }))
        return false;
    seen = listChanges;
    return true;
}

} // namespace sim
