#pragma once
// One lock for a command made of several operations. A reader locked by a
// claim made in a ReaderSession stays locked until the session ends, and
// later claims of the same reader in that session share the lock, so no
// other process can have the reader between the operations (and initialise
// it afresh). A claim made without a session locks for its own operation
// alone. A session belongs to the thread that runs the command's operations.
//
// A session given a ReadersInUse also tells it what its operations do: each
// search for the reader (a ReaderSearch), and the readers found, in use until
// the session ends, so that a look at the volumes from another thread leaves
// them alone.

#include "device/reader_lock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ReaderBinding;
class ReadersInUse;

class ReaderSession {
public:
    // `readersInUse` (not owned, may be null) is told of the session's
    // searches and readers.
    explicit ReaderSession(ReadersInUse *readersInUse = nullptr) : readersInUse(readersInUse) {}
    // Lets go of the readers in use.
    ~ReaderSession();
    ReaderSession(const ReaderSession &) = delete;
    ReaderSession &operator=(const ReaderSession &) = delete;

private:
    friend class ReaderClaim;
    friend class ReaderSearch;

    ReadersInUse *const readersInUse;
    std::vector<std::shared_ptr<ReaderLock>> kept;
    // The readers told in use, by root, and their numbers there.
    std::vector<std::pair<std::string, uint64_t>> used;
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

// One search for an operation's reader (ReaderLink, BootLink), from
// before it looks at the first volume until found() names the reader it
// bound and locked, or, when it finds none, until this ends. Meanwhile the
// session's ReadersInUse keeps every other look off the volumes.
class ReaderSearch {
public:
    // Nothing is told without a session or without its ReadersInUse.
    explicit ReaderSearch(ReaderSession *session);
    ~ReaderSearch();
    ReaderSearch(const ReaderSearch &) = delete;
    ReaderSearch &operator=(const ReaderSearch &) = delete;

    // The search is over: `reader` is in use until the session ends.
    void found(const ReaderBinding &reader);

private:
    ReadersInUse *readersInUse;
    ReaderSession *session;
};
