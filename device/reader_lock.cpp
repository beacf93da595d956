#include "device/reader_lock.h"

#include "device/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

extern char *program_invocation_short_name;

namespace {

bool writable_directory(const char *path)
{
    struct stat st;
    return path && path[0] == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode)
        && access(path, W_OK | X_OK) == 0;
}

std::string lock_directory()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (writable_directory(runtime))
        return runtime;
    if (writable_directory("/run/lock"))
        return "/run/lock";
    return "/tmp";
}

// Keeps a key usable as one file name.
std::string file_name_part(const std::string &text)
{
    std::string out;
    for (char c : text) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '.' || c == '-';
        out += safe ? c : '_';
    }
    return out;
}

// "<pid> <program>\n", as the holder writes it.
void read_holder(int fd, long &pid, std::string &name)
{
    char text[128] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    if (got <= 0)
        return;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || value <= 0 || *end != ' ')
        return;
    pid = value;
    std::string rest(end + 1);
    const size_t newline = rest.find('\n');
    name = file_name_part(rest.substr(0, newline));
}

} // namespace

std::string ReaderLock::lock_path(const std::string &root)
{
    // Not through the device trace: the lock is no access of the reader.
    std::string key = installed_platform().lock_key(root);
    if (key.empty())
        key = "pid" + std::to_string(getpid()) + "-" + file_name_part(root);
    return lock_directory() + "/mdreader-reader-" + key + ".lock";
}

ReaderLock::ReaderLock(const std::string &root)
    : path(lock_path(root))
{
    // A lock file is removed by its holder when it is done: a file taken
    // meanwhile, through the old name, is noticed and the lock tried again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!tryOnce() || fd < 0 || busy)
            return;
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino) {
            writeHolder();
            return;
        }
        close(fd);
        fd = -1;
    }
    reason = path + ": " + std::strerror(EAGAIN);
}

bool ReaderLock::tryOnce()
{
    // Never through a symlink: in a shared folder someone else may have put
    // one there.
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    canWrite = true;
    if (fd < 0 && errno == EACCES) {
        fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        canWrite = false;
    }
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
        errno = EPERM;
    }
    if (fd < 0) {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK) {
            busy = true;
            read_holder(fd, pid, name);
        } else {
            reason = path + ": " + std::strerror(errno);
        }
        close(fd);
        fd = -1;
        return busy;
    }
    return true;
}

void ReaderLock::writeHolder()
{
    if (!canWrite)
        return;
    const std::string holder = std::to_string(getpid()) + " " + program_invocation_short_name + "\n";
    if (ftruncate(fd, 0) == 0) {
        ssize_t unused = pwrite(fd, holder.data(), holder.size(), 0);
        (void)unused;
    }
}

ReaderLock::~ReaderLock()
{
    if (fd < 0)
        return;
    // Removed while still held, so nobody can take the old file after us.
    unlink(path.c_str());
    close(fd);
}
