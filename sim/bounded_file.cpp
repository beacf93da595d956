/*
 * Loads a file into memory under a size limit. The file is opened first and then examined through
 * its descriptor, so the type and size checks concern the very file that is read. The limit is
 * tested on the reported size and again on each chunk.
 */
#include "sim/bounded_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

bool fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

// Closes the file on every way out of the function. Copying is disabled because two owners would
// close the same descriptor twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    const int fd;
};

} // namespace

bool read_regular_file(const std::string &path, uint64_t maxSize, std::vector<uint8_t> &out, std::string *error)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.fd < 0)
        return fail(error, "Cannot open " + path + ": " + std::strerror(errno) + ".");
    struct stat st;
    if (::fstat(file.fd, &st) != 0)
        return fail(error, "Cannot read " + path + ": " + std::strerror(errno) + ".");
    if (!S_ISREG(st.st_mode))
        return fail(error, path + " is not a regular file.");
    if (static_cast<uint64_t>(st.st_size) > maxSize)
        return fail(error, path + " is larger than " + std::to_string(maxSize) + " bytes.");

    // The file may grow while it is read: never take more than the limit.
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    std::vector<uint8_t> chunk(65536);
    for (;;) {
        const ssize_t got = ::read(file.fd, chunk.data(), chunk.size());
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(error, "Cannot read " + path + ": " + std::strerror(errno) + ".");
        if (got == 0)
            break;
        if (bytes.size() + static_cast<size_t>(got) > maxSize)
            return fail(error, path + " is larger than " + std::to_string(maxSize) + " bytes.");
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    // The caller's vector changes only here, so after a failure it still holds what it held
    // before.
    out = std::move(bytes);
    return true;
}

} // namespace sim
