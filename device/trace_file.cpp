#include "device/trace_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::FILE *open_trace_file(const std::string &path, std::string &why)
{
    // O_NONBLOCK: a FIFO nobody reads fails at once instead of hanging.
    // O_NOFOLLOW: in a shared folder such as /tmp, a name planted by another
    // user must not lead the trace into a file of ours. It names the reader's
    // paths: only its owner reads it.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW,
                  0600);
    std::FILE *file = nullptr;
    int reason = errno;
    struct stat st;
    if (fd < 0 && reason == ELOOP) {
        why = "it is a symbolic link, which a trace is never written through";
    } else if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_uid != geteuid())) {
        why = "it belongs to another user";
        close(fd);
        fd = -1;
    }
    if (fd >= 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file = fdopen(fd, "a");
        if (!file) {
            reason = errno;
            close(fd);
        }
    }
    if (!file && why.empty())
        why = std::strerror(reason);
    return file;
}
