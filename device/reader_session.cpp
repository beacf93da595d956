#include "device/reader_session.h"

#include <mutex>
#include <vector>

namespace {

// The operations of a command run one after the other, each on a thread of
// its own: the mutex orders what one leaves for the next.
std::mutex sessionMutex;
bool sessionOpen = false;
std::vector<std::shared_ptr<ReaderLock>> kept;

} // namespace

ReaderSession::ReaderSession()
{
    const std::lock_guard<std::mutex> guard(sessionMutex);
    sessionOpen = true;
}

ReaderSession::~ReaderSession()
{
    // The locks go once the mutex is free again: a release touches files.
    std::vector<std::shared_ptr<ReaderLock>> released;
    const std::lock_guard<std::mutex> guard(sessionMutex);
    sessionOpen = false;
    released.swap(kept);
}

ReaderClaim::ReaderClaim(const std::string &root)
{
    const std::lock_guard<std::mutex> guard(sessionMutex);
    if (sessionOpen && !kept.empty()) {
        const std::string path = ReaderLock::lock_path(root);
        for (const std::shared_ptr<ReaderLock> &lock : kept) {
            if (lock->file() == path) {
                shared = lock;
                return;
            }
        }
    }
    shared = std::make_shared<ReaderLock>(root);
    if (sessionOpen && shared->held())
        kept.push_back(shared);
}
