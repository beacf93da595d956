/*
 * Walks descriptors 0 to 2 upwards and opens the null device for each one that fcntl reports as
 * closed.
 */
#include "cli/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool fill_closed_standard_streams(bool &stdoutClosed)
{
    stdoutClosed = false;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            stdoutClosed = stdoutClosed || fd == STDOUT_FILENO;
            const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
            // open takes the lowest free number, which is fd once the lower ones are filled.
            if (null != fd)
                return false;
            fcntl(fd, F_SETFD, 0);
        }
    }
    return true;
}
