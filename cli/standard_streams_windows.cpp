/*
 * Looks up the system handle behind descriptors 0 to 2 and puts NUL on each one that has none.
 */
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <io.h>

bool fill_closed_standard_streams(bool &stdoutClosed)
{
    stdoutClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        // -2: the descriptor has no stream (a program started without a console).
        const intptr_t handle = _get_osfhandle(fd);
        if (handle != -1 && handle != -2)
            continue;
        stdoutClosed = stdoutClosed || fd == 1;
        const int null = _open("NUL", _O_RDWR | _O_BINARY);
        if (null < 0)
            return false;
        // _open may pick another number, as when fd is taken but has no stream; _dup2 then puts
        // NUL on fd.
        if (null != fd) {
            const bool moved = _dup2(null, fd) == 0;
            _close(null);
            if (!moved)
                return false;
        }
    }
    return true;
}
