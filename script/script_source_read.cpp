/*
 * Reads a script file through POSIX calls and passes the bytes to decode_script_source. The
 * descriptor is opened first and then examined, so the checks apply to the very file that is read.
 * A failure at any step ends in the `error` field, and decoding happens only after a complete
 * read.
 */
#include "script/script_source.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The shift turns bytes into MiB: 16777216 >> 20 is 16.
const std::string kTooLarge = "it is larger than " + std::to_string(kMaxScriptFileSize >> 20) + " MiB";
} // namespace

ScriptSource read_script_source(const std::string &path)
{
    ScriptSource source;
    // Not blocking: a FIFO in the script's place must not hang the run.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        source.error = std::strerror(errno);
        return source;
    }
    struct stat info = {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        source.error = "it is not a regular file";
    } else if (info.st_size > kMaxScriptFileSize) {
        source.error = kTooLarge;
    } else {
        // One byte more than allowed shows a file that grew since fstat.
        std::string bytes;
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            // A signal broke off the read before any byte came; trying again loses nothing.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                source.error = std::strerror(errno);
                break;
            }
            if (got == 0)
                break;
            bytes.append(chunk, size_t(got));
            // Checked after every chunk, so at most 65536 bytes beyond the limit are ever held.
            if (int64_t(bytes.size()) > kMaxScriptFileSize) {
                source.error = kTooLarge;
                break;
            }
        }
        if (source.error.empty())
            source = decode_script_source(bytes);
    }
    ::close(fd);
    return source;
}
