/*
 * Keeps searches for a reader and looks at volumes apart, using one mutex and one condition
 * variable. A search is counted and then waits for the look under way to end, while begin_look()
 * does not wait but refuses as long as the count is above zero. Readers in use are listed under
 * numbers, and a look at the root of one is refused until release() takes its number off the list.
 */
#include "device/readers_in_use.h"

#include <algorithm>
#include <chrono>

void ReadersInUse::begin_search()
{
    std::unique_lock<std::mutex> lock(mutex);
    // Counted first, so that no new look begins while this one waits.
    ++searches;
    changed.wait(lock, [this] { return !looking; });
}

void ReadersInUse::end_search()
{
    std::lock_guard<std::mutex> lock(mutex);
    --searches;
    changed.notify_all();
}

uint64_t ReadersInUse::use(const ReaderBinding &reader)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Without its folder handle: the drive can go while it is listed here.
    inUse.push_back(Use{++lastNumber, reader.identity_only()});
    return lastNumber;
}

void ReadersInUse::release(uint64_t number)
{
    std::lock_guard<std::mutex> lock(mutex);
    inUse.erase(std::remove_if(inUse.begin(), inUse.end(), [number](const Use &use) { return use.number == number; }),
                inUse.end());
    // Only grows, so a caller that compares two values of releases() notices a release even if
    // another reader has come into use since.
    ++released;
    changed.notify_all();
}

ReadersInUse::Look ReadersInUse::begin_look(const std::string &root)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (searches > 0)
        return Look::Searching;
    for (const Use &use : inUse) {
        if (use.reader.root() == root)
            return Look::InUse;
    }
    // A flag, not a count: begin_look() does not test it, so looks must follow one another and not
    // overlap.
    looking = true;
    return Look::Begun;
}

void ReadersInUse::end_look()
{
    std::lock_guard<std::mutex> lock(mutex);
    looking = false;
    changed.notify_all();
}

bool ReadersInUse::may_be_in_use(const VolumeIdentity &volume)
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::any_of(inUse.begin(), inUse.end(),
                       [&volume](const Use &use) { return use.reader.same_reader(volume); });
}

bool ReadersInUse::any_in_use()
{
    std::lock_guard<std::mutex> lock(mutex);
    return !inUse.empty();
}

bool ReadersInUse::in_use_at(const std::string &root)
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::any_of(inUse.begin(), inUse.end(), [&root](const Use &use) { return use.reader.root() == root; });
}

bool ReadersInUse::wait_for_no_search(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    // A negative timeout becomes 0, which tests the count once without waiting.
    return changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)), [this] { return searches == 0; });
}

uint64_t ReadersInUse::releases()
{
    std::lock_guard<std::mutex> lock(mutex);
    return released;
}
