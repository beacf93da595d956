// mdreader-volume-io: makes the system calls on one volume for the program
// that started it (device/volume_helpers.cpp), one request at a time, as
// volume_io.h describes. It is no program for people. Started with
//   fd 0, 1, 2  /dev/null;  fd 3  its end of the socket;  fd 4  the shared memory file
// and the terminal's stop signals blocked: a Ctrl-C is the program's to
// handle. It ends when the program closes the socket, or goes away; a call
// on a volume that stopped answering may hold it until the volume answers.

#include "device/volume_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using volume_io::Answer;
using volume_io::Op;
using volume_io::Request;
using volume_io::Seen;

// O_DIRECT wants offsets, lengths and buffers aligned to the logical block
// size; 4096 satisfies every common device.
constexpr uint64_t kAlign = 4096;
constexpr uint64_t kBounceSize = 1 << 20;
// Files open at once: the program holds one or two of a volume's.
constexpr int kMaxFiles = 16;

int files[kMaxFiles];
uint8_t *memory = nullptr;
uint64_t memorySize = 0;
uint8_t *bounce = nullptr;

bool aligned(uint64_t value)
{
    return value % kAlign == 0;
}

// Reads up to `length` bytes at `offset`, looping over reads that a signal
// cut short. A regular file returns fewer bytes than asked only at its end,
// so a short read ends the loop: asking again would cost the device one more,
// empty request. -1 only when nothing could be read because of an error,
// with errno set.
int64_t read_all(int fd, uint8_t *dest, uint64_t length, uint64_t offset)
{
    uint64_t done = 0;
    while (done < length) {
        const ssize_t n = pread(fd, dest + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        done += static_cast<uint64_t>(n);
        if (n == 0 || done < length)
            break;
    }
    return static_cast<int64_t>(done);
}

// O_DIRECT read of any range through the aligned bounce buffer covering the
// enclosing aligned range.
int64_t read_bounced(int fd, uint8_t *dest, uint64_t length, uint64_t offset)
{
    if (!bounce) {
        void *mapped = mmap(nullptr, kBounceSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            errno = ENOMEM;
            return -1;
        }
        bounce = static_cast<uint8_t *>(mapped);
    }
    const uint64_t start = offset - offset % kAlign;
    const uint64_t end = (offset + length + kAlign - 1) / kAlign * kAlign;
    uint64_t delivered = 0;
    for (uint64_t pos = start; pos < end && delivered < length; pos += kBounceSize) {
        const uint64_t want = std::min<uint64_t>(kBounceSize, end - pos);
        const int64_t got = read_all(fd, bounce, want, pos);
        if (got < 0)
            return delivered > 0 ? static_cast<int64_t>(delivered) : -1;
        // The part of [pos, pos + got) that lies inside the caller's range.
        const uint64_t from = std::max<uint64_t>(pos, offset);
        const uint64_t to = std::min<uint64_t>(pos + static_cast<uint64_t>(got), offset + length);
        if (to > from) {
            std::memcpy(dest + (from - offset), bounce + (from - pos), to - from);
            delivered += to - from;
        }
        if (static_cast<uint64_t>(got) < want)
            break;
    }
    return static_cast<int64_t>(delivered);
}

// O_DIRECT read of any range. From an aligned offset the whole aligned part
// goes straight into the shared memory (whose pages are aligned) and only an
// unaligned tail passes through the bounce buffer.
int64_t read_direct(int fd, uint8_t *dest, uint64_t length, uint64_t offset)
{
    if (!aligned(offset) || length < kAlign)
        return read_bounced(fd, dest, length, offset);
    const uint64_t head = length - length % kAlign;
    const int64_t got = read_all(fd, dest, head, offset);
    if (got < 0 || static_cast<uint64_t>(got) < head || head == length)
        return got;
    const int64_t tail = read_bounced(fd, dest + head, length - head, offset + head);
    return tail < 0 ? got : got + tail;
}

void read_file(int fd, const Request &request, Answer &answer)
{
    const uint64_t at = static_cast<uint64_t>(request.offset);
    if (request.flags & 1) {
        answer.direct = 1;
        answer.result = read_direct(fd, memory, request.length, at);
        if (answer.result >= 0 || errno != EINVAL)
            return;
        // Opened with O_DIRECT but refused on reads: buffered from now on.
        answer.direct = 0;
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_DIRECT) != 0) {
            answer.result = -1;
            return;
        }
    }
    // Without O_DIRECT the file's cached pages are dropped before every
    // read, so that each one goes to the device.
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    answer.result = read_all(fd, memory, request.length, at);
}

uint64_t write_durable(int fd, uint32_t length)
{
    uint32_t done = 0;
    bool ok = ftruncate(fd, 0) == 0;
    while (ok && done < length) {
        const ssize_t n = write(fd, memory + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    // The reader carries a batch out when the file is closed: the call has
    // not answered before that.
    ok = close(fd) == 0 && ok;
    return ok ? done : 0;
}

Seen seen_at(int dir, const char *path, int flags, unsigned mask)
{
    struct statx st;
    Seen out;
    if (statx(dir, path, flags, mask, &st) != 0)
        return out;
    out.ok = 1;
    out.mode = st.stx_mode;
    out.mask = st.stx_mask;
    out.nlink = st.stx_nlink;
    out.deviceMajor = st.stx_dev_major;
    out.deviceMinor = st.stx_dev_minor;
    out.inode = st.stx_ino;
    out.mountId = (st.stx_mask & STATX_MNT_ID) ? st.stx_mnt_id : 0;
    return out;
}

// Opens one of the reader's files: never through a symlink, never blocking
// on a FIFO, and only a regular file with a single name.
int open_reader_file(int dir, const char *path, int flags)
{
    const int fd = openat(dir, path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

bool memory_holds(uint64_t size)
{
    if (memorySize != size) {
        if (memory)
            munmap(memory, memorySize);
        memory = nullptr;
        memorySize = 0;
        void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, volume_io::kMemoryFd, 0);
        if (mapped == MAP_FAILED)
            return false;
        memory = static_cast<uint8_t *>(mapped);
        memorySize = size;
    }
    return true;
}

// Carries `request` out; `out` is a descriptor to send back with the answer.
void serve(const Request &request, int base, Answer &answer, int &out)
{
    const int dir = base >= 0 ? base : AT_FDCWD;
    answer.result = -1;
    errno = 0;
    switch (request.op) {
    case Op::Stat:
        answer.seen[0] = seen_at(dir, request.path, request.flags, request.mask);
        answer.result = answer.seen[0].ok ? 0 : -1;
        break;
    case Op::StatFolderAndPath:
        if (base < 0) {
            errno = EBADF;
            break;
        }
        answer.seen[0] = seen_at(base, "", request.flags | AT_EMPTY_PATH, request.mask);
        answer.seen[1] = seen_at(AT_FDCWD, request.path, request.flags, request.mask);
        answer.result = 0;
        break;
    case Op::OpenFolder:
        out = openat(dir, request.path, request.flags | O_DIRECTORY | O_CLOEXEC);
        answer.result = out >= 0 ? 0 : -1;
        break;
    case Op::OpenFile: {
        int *slot = std::find(files, files + kMaxFiles, -1);
        if (slot == files + kMaxFiles) {
            errno = EMFILE;
            break;
        }
        *slot = open_reader_file(dir, request.path, request.flags);
        if (*slot >= 0)
            answer.result = slot - files;
        break;
    }
    case Op::Read:
        if (request.handle >= uint32_t(kMaxFiles) || files[request.handle] < 0 || request.offset < 0) {
            errno = EBADF;
            break;
        }
        if (!memory_holds(request.memorySize) || request.length > memorySize) {
            errno = ENOMEM;
            break;
        }
        read_file(files[request.handle], request, answer);
        break;
    case Op::Close:
        if (request.handle < uint32_t(kMaxFiles) && files[request.handle] >= 0) {
            answer.result = close(files[request.handle]);
            files[request.handle] = -1;
        }
        break;
    case Op::WriteDurable: {
        if (!memory_holds(request.memorySize) || request.length > memorySize) {
            errno = ENOMEM;
            break;
        }
        const int fd = open_reader_file(dir, request.path, O_WRONLY | O_CREAT);
        answer.result = fd >= 0 ? int64_t(write_durable(fd, request.length)) : 0;
        break;
    }
    case Op::Settle:
        answer.result = 0;
        break;
    }
    answer.error = errno;
}

// The next request and the folder that came with it; 0 once the program
// has closed the socket.
ssize_t receive(Request &request, int &base)
{
    base = -1;
    iovec part{&request, sizeof request};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = recvmsg(volume_io::kLinkFd, &message, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            std::memcpy(&base, CMSG_DATA(c), sizeof base);
    }
    return n;
}

bool send_answer(const Answer &answer, int fd)
{
    iovec part{const_cast<Answer *>(&answer), sizeof answer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof fd);
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ssize_t n;
    do
        n = sendmsg(volume_io::kLinkFd, &message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(sizeof answer);
}

} // namespace

int main()
{
    std::fill(files, files + kMaxFiles, -1);
    // Every path comes absolute or relative to a folder sent along; the
    // program's working folder, wherever it is, is not held.
    if (chdir("/") != 0)
        return 1;
    for (;;) {
        Request request;
        int base = -1;
        const ssize_t n = receive(request, base);
        if (n != ssize_t(sizeof request)) {
            if (base >= 0)
                close(base);
            return n == 0 ? 0 : 1;
        }
        request.path[sizeof request.path - 1] = '\0';
        Answer answer;
        int out = -1;
        serve(request, base, answer, out);
        if (base >= 0)
            close(base);
        const bool sent = send_answer(answer, out);
        if (out >= 0)
            close(out);
        if (!sent)
            return 0;
    }
}
