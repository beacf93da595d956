#pragma once
// One operation per reader. A ReaderLock takes an exclusive flock on a lock
// file named after the reader's device, in $XDG_RUNTIME_DIR, else /run/lock,
// else /tmp, and holds it until it is destroyed, when it removes the file.
// It never waits: when another operation (of this process or another) holds
// the reader, the lock is not taken and names the holder. A volume that
// exists only inside this process (the in-process simulator) gets a lock file
// private to the process.

#include <string>

class ReaderLock {
public:
    // Tries to lock the reader whose volume root is `root`.
    explicit ReaderLock(const std::string &root);
    ~ReaderLock();
    ReaderLock(const ReaderLock &) = delete;
    ReaderLock &operator=(const ReaderLock &) = delete;

    bool held() const { return fd >= 0; }
    // Another operation holds the reader; holderPid() and holderName() say
    // which, when it told (0 and empty otherwise).
    bool isBusy() const { return busy; }
    long holderPid() const { return pid; }
    const std::string &holderName() const { return name; }
    // Why the lock could not be taken, when not held and not busy.
    const std::string &failure() const { return reason; }

    // The lock file of the reader at `root`.
    static std::string lock_path(const std::string &root);
    // This lock's file.
    const std::string &file() const { return path; }

private:
    // One try: false when the lock file cannot be used at all.
    bool tryOnce();
    void writeHolder();

    std::string path;
    int fd = -1;
    bool canWrite = false;
    bool busy = false;
    long pid = 0;
    std::string name;
    std::string reason;
};
