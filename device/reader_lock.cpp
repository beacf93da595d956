/*
 * Takes an exclusive lock for one reader in the constructor and gives it up in the destructor. The
 * platform's answer picks the way: a folder descriptor is locked with flock, an in-process volume
 * is entered in a shared set guarded by a mutex, and anything else ends as a failure text. A
 * refused attempt is marked busy and looks up the holder.
 */
#include "device/reader_lock.h"

#include "device/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

extern char *program_invocation_short_name;

namespace {

// The in-process volumes locked now, by root.
std::mutex inProcessMutex;
std::set<std::string> inProcessHeld;

// A holder's program name as one plain word.
std::string plain_name(const std::string &text)
{
    std::string out;
    for (char c : text) {
        // Anything outside this set becomes an underscore, so "my prog" turns into "my_prog".
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '.' || c == '-' || c == '_';
        out += safe ? c : '_';
    }
    return out;
}

std::string program_of(long pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    // Stays empty when the process has already ended and its file cannot be read.
    std::string comm;
    std::getline(in, comm);
    return plain_name(comm);
}

} // namespace

ReaderLock::ReaderLock(const std::string &root) : rootPath(root)
{
    // Not through the device trace: the lock is no access of the reader.
    bool inProcess = false;
    int error = 0;
    const int handle = installed_platform().open_lock_handle(root, inProcess, error);
    if (handle >= 0)
        lockFolder(handle);
    else if (inProcess)
        lockInProcess();
    else
        reason = root + ": " + std::strerror(error ? error : ENOENT);
}

void ReaderLock::lockFolder(int handle)
{
    fd = handle;
    // LOCK_NB makes a held lock fail at once instead of waiting; a call interrupted by a signal is
    // tried again.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK) {
            busy = true;
            // Must come before the close below, because findHolder() calls fstat on this
            // descriptor.
            findHolder();
        } else {
            // The text is made before close(), which may change errno.
            reason = rootPath + ": " + std::strerror(errno);
        }
        close(fd);
        fd = -1;
        return;
    }
    locked = true;
}

void ReaderLock::lockInProcess()
{
    const std::lock_guard<std::mutex> guard(inProcessMutex);
    // insert() reports false when the root is already in the set, so test and entry are one step
    // under the mutex.
    if (!inProcessHeld.insert(rootPath).second) {
        busy = true;
        pid = long(getpid());
        name = plain_name(program_invocation_short_name);
        return;
    }
    // Set only on success, so destroying a refused lock does not erase the holder's entry.
    processKey = rootPath;
    locked = true;
}

void ReaderLock::findHolder()
{
    // "1: FLOCK  ADVISORY  WRITE 4242 00:2d:131 0 EOF": the process that
    // holds a lock on this folder's device and inode.
    struct stat st;
    if (fstat(fd, &st) != 0)
        return;
    char wanted[64];
    // Major and minor are in hex with at least two digits, the inode in decimal: major 0, minor
    // 45, inode 131 gives "00:2d:131".
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, holder, where;
        fields >> number >> kind;
        // An arrow marks a process waiting for the lock, not the one holding it.
        if (kind == "->")
            continue;
        fields >> advisory >> mode >> holder >> where;
        if (kind != "FLOCK" || where != wanted)
            continue;
        const long value = std::strtol(holder.c_str(), nullptr, 10);
        // Without a positive number, pid stays 0 and the name empty, while busy still stands.
        if (value > 0) {
            pid = value;
            name = program_of(value);
        }
        return;
    }
}

ReaderLock::~ReaderLock()
{
    // Closing the descriptor also releases the flock, so no separate unlock is needed.
    if (fd >= 0)
        close(fd);
    if (!processKey.empty()) {
        const std::lock_guard<std::mutex> guard(inProcessMutex);
        inProcessHeld.erase(processKey);
    }
}
