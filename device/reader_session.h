#pragma once
// One lock for a command made of several operations. While a ReaderSession
// lives, a reader locked by a ReaderClaim stays locked until the session
// ends, and later claims of the same reader share that lock, so no other
// process can have the reader between the operations (and initialise it
// afresh). Without a session each claim locks for its own operation alone,
// as the window's pages do. One session at a time.

#include "device/reader_lock.h"

#include <memory>
#include <string>

class ReaderSession {
public:
    ReaderSession();
    ~ReaderSession();
    ReaderSession(const ReaderSession &) = delete;
    ReaderSession &operator=(const ReaderSession &) = delete;
};

// The reader lock one operation runs under: the session's, when one keeps
// the reader at `root`, else its own.
class ReaderClaim {
public:
    explicit ReaderClaim(const std::string &root);

    bool held() const { return shared->held(); }
    // For the line saying why the reader could not be had.
    const ReaderLock &lock() const { return *shared; }

private:
    std::shared_ptr<ReaderLock> shared;
};
