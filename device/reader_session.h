#pragma once
// One lock for a command made of several operations. A reader locked by a
// claim made in a ReaderSession stays locked until the session ends, and
// later claims of the same reader in that session share the lock, so no
// other process can have the reader between the operations (and initialise
// it afresh). A claim made without a session locks for its own operation
// alone, as the window's pages do. A session belongs to the thread that runs
// the command's operations.

#include "device/reader_lock.h"

#include <memory>
#include <string>
#include <vector>

class ReaderSession {
public:
    ReaderSession() = default;
    ReaderSession(const ReaderSession &) = delete;
    ReaderSession &operator=(const ReaderSession &) = delete;

private:
    friend class ReaderClaim;
    std::vector<std::shared_ptr<ReaderLock>> kept;
};

// The reader lock one operation runs under: the session's, when it keeps the
// reader at `root`, else its own (kept by the session, when there is one).
class ReaderClaim {
public:
    explicit ReaderClaim(const std::string &root, ReaderSession *session = nullptr);

    bool held() const { return shared->held(); }
    // For the line saying why the reader could not be had.
    const ReaderLock &lock() const { return *shared; }

private:
    std::shared_ptr<ReaderLock> shared;
};
