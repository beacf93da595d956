#pragma once
// One operation per reader. A ReaderLock takes an exclusive flock on the
// reader's root folder itself, through a handle of its own, and holds it
// until it is destroyed. Every process that can reach the reader meets the
// same lock, whatever its user, session or runtime folder, and there is no
// lock file that anybody could plant, remove or fill with a false holder. It
// never waits: when another operation (of this process or another) holds the
// reader, the lock is not taken and names the holder as the kernel tells it
// (/proc/locks). A volume that exists only inside this process (the
// in-process simulator) is locked inside the process. On Windows
// (reader_lock_windows.cpp) the lock is a named object of the volume in the
// global namespace, held while the root folder's handle is.

#include <string>

class ReaderLock {
public:
    // Tries to lock the reader whose volume root is `root`.
    explicit ReaderLock(const std::string &root);
    ~ReaderLock();
    ReaderLock(const ReaderLock &) = delete;
    ReaderLock &operator=(const ReaderLock &) = delete;

    bool held() const { return locked; }
    // Another operation holds the reader; holderPid() and holderName() say
    // which, when the system tells (0 and empty otherwise).
    bool isBusy() const { return busy; }
    long holderPid() const { return pid; }
    const std::string &holderName() const { return name; }
    // Why the lock could not be taken, when not held and not busy.
    const std::string &failure() const { return reason; }
    // The root the lock was taken for.
    const std::string &root() const { return rootPath; }

private:
    void lockFolder(int handle);
    void lockInProcess();
    void findHolder();

    std::string rootPath;
    int fd = -1;            // the root folder's handle, flocked
    // Windows (reader_lock_windows.cpp): the reader's named lock object, held.
    [[maybe_unused]] void *named = nullptr;
    std::string processKey; // the in-process lock held, for a volume of this process
    bool locked = false;
    bool busy = false;
    long pid = 0;
    std::string name;
    std::string reason;
};
