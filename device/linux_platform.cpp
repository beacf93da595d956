#include "device/linux_platform.h"

#include "device/linux_volumes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// O_DIRECT wants offsets, lengths and buffers aligned to the logical block
// size; 4096 satisfies every common device.
constexpr uint64_t kAlign = 4096;
constexpr uint64_t kBounceSize = 1 << 20;
constexpr char kFolderPrefix[] = "/proc/self/fd/";

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            close(fd);
    }
};

struct AlignedFree {
    void operator()(void *p) const { std::free(p); }
};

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

// O_DIRECT read of an aligned range wholly within the caller's buffer, or of
// any range through an aligned bounce buffer covering the enclosing aligned
// range.
int64_t read_bounced(int fd, uint8_t *dest, uint64_t length, uint64_t offset)
{
    const uint64_t start = offset - offset % kAlign;
    const uint64_t end = (offset + length + kAlign - 1) / kAlign * kAlign;
    const uint64_t bounceSize = std::min<uint64_t>(end - start, kBounceSize);
    void *raw = nullptr;
    if (posix_memalign(&raw, kAlign, bounceSize) != 0) {
        errno = ENOMEM;
        return -1;
    }
    std::unique_ptr<void, AlignedFree> bounce(raw);
    uint8_t *buffer = static_cast<uint8_t *>(raw);

    uint64_t delivered = 0;
    for (uint64_t pos = start; pos < end && delivered < length; pos += bounceSize) {
        const uint64_t want = std::min<uint64_t>(bounceSize, end - pos);
        const int64_t got = read_all(fd, buffer, want, pos);
        if (got < 0)
            return delivered > 0 ? static_cast<int64_t>(delivered) : -1;
        // The part of [pos, pos + got) that lies inside the caller's range.
        const uint64_t from = std::max<uint64_t>(pos, offset);
        const uint64_t to = std::min<uint64_t>(pos + static_cast<uint64_t>(got), offset + length);
        if (to > from) {
            std::memcpy(dest + (from - offset), buffer + (from - pos), to - from);
            delivered += to - from;
        }
        if (static_cast<uint64_t>(got) < want)
            break;
    }
    return static_cast<int64_t>(delivered);
}

// The name a volume's calls are kept under: its root without trailing
// slashes, and for the reader's files, which lie in the root folder, the
// folder they are in.
std::string volume_of_root(std::string root)
{
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

std::string volume_of_file(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return volume_of_root(path.substr(0, slash + 1));
}

struct Opened {
    int fd = -1;
    int error = 0;
    struct stat st {};
};

// Opens `path` and asks what it is, on a helper thread within the answer
// limit: a volume that does not answer (a stalled device or filesystem) is
// given up rather than waited for. A late answer is closed by the helper
// itself. -1 with `error` set on failure (ETIMEDOUT when the volume did not
// answer).
int open_within(BoundedCalls &calls, const std::string &volume, const std::string &path, int flags,
                struct stat &st, int &error)
{
    Opened opened;
    const bool answered = calls.run(
        volume,
        [path, flags] {
            Opened attempt;
            attempt.fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
            if (attempt.fd < 0) {
                attempt.error = errno;
            } else if (fstat(attempt.fd, &attempt.st) != 0) {
                attempt.error = errno;
                close(attempt.fd);
                attempt.fd = -1;
            }
            return attempt;
        },
        opened,
        [](Opened &late) {
            if (late.fd >= 0)
                close(late.fd);
        });
    if (!answered) {
        error = ETIMEDOUT;
        return -1;
    }
    st = opened.st;
    error = opened.error;
    return opened.fd;
}

// Opens one of the reader's files. Never through a symlink, never blocking on
// a FIFO, and only a regular file with a single name: anything else on the
// volume is not the reader's and is left alone.
int open_reader_file(const std::string &volume, const std::string &path, int flags, BoundedCalls &calls,
                     int &error)
{
    struct stat st;
    const int fd = open_within(calls, volume, path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, st, error);
    if (fd < 0)
        return -1;
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
        close(fd);
        error = EPERM;
        return -1;
    }
    return fd;
}

// A lookup that fills `out` for the volume at `root`, within the answer limit.
template <typename T>
bool look_up(BoundedCalls &calls, const std::string &root, T &out, bool (*lookup)(const std::string &, T &))
{
    std::optional<T> found;
    const bool answered = calls.run(
        volume_of_root(root),
        [root, lookup] {
            T value{};
            return lookup(root, value) ? std::optional<T>(std::move(value)) : std::nullopt;
        },
        found);
    if (!answered || !found)
        return false;
    out = std::move(*found);
    return true;
}

// O_DIRECT read of any range. From an aligned offset into an aligned buffer
// the whole aligned part goes straight into the caller's buffer and only an
// unaligned tail passes through the bounce buffer.
int64_t read_direct(int fd, uint8_t *dest, uint32_t length, uint64_t offset)
{
    if (!aligned(offset) || !aligned(reinterpret_cast<uintptr_t>(dest)) || length < kAlign)
        return read_bounced(fd, dest, length, offset);
    const uint64_t head = length - length % kAlign;
    const int64_t got = read_all(fd, dest, head, offset);
    if (got < 0 || static_cast<uint64_t>(got) < head || head == length)
        return got;
    const int64_t tail = read_bounced(fd, dest + head, length - head, offset + head);
    return tail < 0 ? got : got + tail;
}

struct ReadCounters {
    std::atomic<uint64_t> &direct;
    std::atomic<uint64_t> &buffered;
};

// A descriptor closed once nobody uses it: neither the file that opened it
// nor a helper still stuck in a read on it.
struct SharedFd {
    explicit SharedFd(int fd) : fd(fd) {}
    ~SharedFd() { close(fd); }
    SharedFd(const SharedFd &) = delete;
    SharedFd &operator=(const SharedFd &) = delete;
    const int fd;
};

// Pages that a read fills on a helper thread; the caller's buffer gets them
// only once the read has answered, so a read that answers late writes into
// these, never into memory the caller has moved on from.
struct ReadPages {
    explicit ReadPages(uint32_t length)
    {
        void *raw = nullptr;
        const size_t size = (size_t(length) + kAlign - 1) / kAlign * kAlign;
        if (posix_memalign(&raw, kAlign, size == 0 ? kAlign : size) == 0)
            data = static_cast<uint8_t *>(raw);
    }
    ~ReadPages() { std::free(data); }
    ReadPages(const ReadPages &) = delete;
    ReadPages &operator=(const ReadPages &) = delete;
    uint8_t *data = nullptr;
};

class LinuxUncachedFile : public UncachedFile {
public:
    LinuxUncachedFile(int fd, bool direct, ReadCounters counters, BoundedCalls &calls, std::string volume)
        : file(std::make_shared<SharedFd>(fd)), direct(direct), counters(counters), calls(calls),
          volume(std::move(volume))
    {
    }

    struct Outcome {
        int64_t got = -1;
        bool direct = false;
    };

    // Every read is bounded by the answer limit: a volume that stops
    // answering in mid-read ends the read with 0 bytes, not the operation
    // with a hang.
    uint32_t read(void *buffer, uint32_t length, int64_t offset) override
    {
        if (!buffer || offset < 0 || length == 0)
            return 0;
        auto pages = std::make_shared<ReadPages>(length);
        if (!pages->data)
            return 0;
        Outcome answer;
        const std::shared_ptr<SharedFd> shared = file;
        const bool asDirect = direct;
        const bool answered = calls.run(
            volume,
            [shared, pages, length, offset, asDirect] {
                return read_once(shared->fd, pages->data, length, uint64_t(offset), asDirect);
            },
            answer);
        if (!answered || answer.got <= 0) {
            if (answered && !answer.direct)
                direct = false;
            return 0;
        }
        direct = answer.direct;
        (direct ? counters.direct : counters.buffered)++;
        std::memcpy(buffer, pages->data, size_t(answer.got));
        return static_cast<uint32_t>(answer.got);
    }

private:
    static Outcome read_once(int fd, uint8_t *dest, uint32_t length, uint64_t at, bool direct)
    {
        if (direct) {
            const int64_t got = read_direct(fd, dest, length, at);
            if (got >= 0 || errno != EINVAL)
                return {got, true};
            // Opened with O_DIRECT but refused on reads: buffered from now on.
            const int flags = fcntl(fd, F_GETFL);
            if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_DIRECT) != 0)
                return {-1, false};
        }
        // Without O_DIRECT the file's cached pages are dropped before every
        // read, so that each one goes to the device.
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        return {read_all(fd, dest, length, at), false};
    }

    std::shared_ptr<SharedFd> file;
    bool direct;
    ReadCounters counters;
    BoundedCalls &calls;
    std::string volume;
};

} // namespace

// The volumes that the folder descriptors handed out lie on: a path under
// /proc/self/fd/<fd> belongs to the volume whose folder that descriptor
// holds, not to the number, which a later folder may get again.
struct LinuxPlatform::FolderVolumes {
    std::mutex mutex;
    std::map<int, std::string> volumes;
};

LinuxPlatform::LinuxPlatform(bool directIo)
    : directIo(directIo), folders(std::make_shared<FolderVolumes>())
{
}

LinuxPlatform::~LinuxPlatform() = default;

std::string LinuxPlatform::volume_of(const std::string &path) const
{
    const std::string volume = volume_of_file(path);
    if (volume.compare(0, sizeof kFolderPrefix - 1, kFolderPrefix) != 0)
        return volume;
    char *end = nullptr;
    const long fd = std::strtol(volume.c_str() + sizeof kFolderPrefix - 1, &end, 10);
    std::lock_guard<std::mutex> lock(folders->mutex);
    const auto known = folders->volumes.find(int(fd));
    return *end == '\0' && known != folders->volumes.end() ? known->second : volume;
}

std::vector<std::string> LinuxPlatform::volumes()
{
    // Every search starts with the list: volumes given up in the last one
    // get one more chance.
    calls.new_search();
    return linux_volumes::candidates();
}

bool LinuxPlatform::is_removable(const std::string &root)
{
    bool removable = false;
    return look_up<bool>(calls, root, removable, [](const std::string &at, bool &out) {
        out = linux_volumes::removable(at);
        return true;
    }) && removable;
}

bool LinuxPlatform::volume_label(const std::string &root, std::string &label)
{
    return look_up(calls, root, label, linux_volumes::label);
}

bool LinuxPlatform::mount_identity(const std::string &root, MountIdentity &identity)
{
    return look_up(calls, root, identity, linux_volumes::mount_identity);
}

bool LinuxPlatform::volume_identity(const std::string &root, VolumeIdentity &identity)
{
    return look_up(calls, root, identity, linux_volumes::volume_identity);
}

bool LinuxPlatform::is_regular_file(const std::string &path)
{
    bool regular = false;
    return calls.run(
               volume_of(path),
               [path] {
                   struct stat st;
                   return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
               },
               regular)
        && regular;
}

uint32_t LinuxPlatform::read_uncached(const std::string &path, void *buffer,
                                      uint32_t length, int64_t offset)
{
    if (!buffer || offset < 0 || length == 0)
        return 0;
    const std::unique_ptr<UncachedFile> file = open_uncached(path);
    return file ? file->read(buffer, length, offset) : 0;
}

std::unique_ptr<UncachedFile> LinuxPlatform::open_uncached(const std::string &path)
{
    if (directIo) {
        int error = 0;
        const int fd = open_reader_file(volume_of(path), path, O_RDONLY | O_DIRECT, calls, error);
        if (fd >= 0)
            return std::make_unique<LinuxUncachedFile>(fd, true, ReadCounters{directReads, bufferedReads}, calls,
                                                       volume_of(path));
        if (error != EINVAL)
            return nullptr;
    }
    // The filesystem refuses O_DIRECT: read buffered, dropping the cache.
    int error = 0;
    const int fd = open_reader_file(volume_of(path), path, O_RDONLY, calls, error);
    if (fd < 0)
        return nullptr;
    return std::make_unique<LinuxUncachedFile>(fd, false, ReadCounters{directReads, bufferedReads}, calls,
                                               volume_of(path));
}

uint32_t LinuxPlatform::write_durable(const std::string &path, const void *buffer,
                                      uint32_t length)
{
    if (!buffer && length != 0)
        return 0;
    // In place, never through a temporary file: the reader acts on CMD.CMD
    // itself. Emptied only once it is known to be the volume's own regular
    // file, so neither a symlink's target nor a special file is ever cut.
    // The open, the checks and the writing are one call on a helper thread,
    // bounded like every other call on the volume: a command costs one hand
    // over, not two. The helper closes the descriptor itself as the last
    // step (the reader carries a batch out when the file is closed, so the
    // call has not answered before that), and keeps its own copy of the
    // bytes for as long as it may still be writing.
    auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t *>(buffer),
                                                        static_cast<const uint8_t *>(buffer) + length);
    uint32_t written = 0;
    const bool answered = calls.run(
        volume_of(path),
        [path, bytes] {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                0644);
            if (fd < 0)
                return uint32_t(0);
            struct stat st;
            if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
                close(fd);
                return uint32_t(0);
            }
            uint32_t done = 0;
            bool ok = ftruncate(fd, 0) == 0;
            while (ok && done < bytes->size()) {
                const ssize_t n = write(fd, bytes->data() + done, bytes->size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += static_cast<uint32_t>(n);
            }
            ok = ok && fsync(fd) == 0;
            ok = close(fd) == 0 && ok;
            return ok ? done : uint32_t(0);
        },
        written);
    return answered ? written : 0;
}

std::shared_ptr<OpenFolder> LinuxPlatform::open_folder(const std::string &root)
{
    struct stat st;
    int error = 0;
    const int fd = open_within(calls, volume_of_root(root), root, O_RDONLY | O_DIRECTORY, st, error);
    if (fd < 0)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(folders->mutex);
        folders->volumes[fd] = volume_of_root(root);
    }
    // The descriptor's volume is forgotten before the descriptor is closed,
    // so that no folder opened later under the same number is taken for it.
    const std::shared_ptr<FolderVolumes> known = folders;
    return std::shared_ptr<OpenFolder>(new OpenFolder(fd, kFolderPrefix + std::to_string(fd)),
                                       [known](OpenFolder *folder) {
                                           {
                                               std::lock_guard<std::mutex> lock(known->mutex);
                                               known->volumes.erase(folder->fd);
                                           }
                                           delete folder;
                                       });
}

bool LinuxPlatform::folder_still_at(const OpenFolder &folder, const std::string &root, const MountIdentity &mount)
{
    // The folder as its descriptor holds it and as the root shows it now:
    // the same inode of the same mount, which is `mount`. Known without
    // asking the filesystem, as before every access it must cost no request.
    struct Seen {
        bool ok = false;
        uint64_t device = 0;
        uint64_t inode = 0;
        bool hasMount = false; // kernels before 5.8 tell no mount id
        uint64_t mountId = 0;
    };
    auto seen = [](int dir, const char *path, int flags) {
        struct statx st;
        Seen out;
        if (statx(dir, path, flags | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO | STATX_MNT_ID,
                  &st)
                == 0
            && S_ISDIR(st.stx_mode)) {
            const bool hasMount = (st.stx_mask & STATX_MNT_ID) != 0;
            out = {true, makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, hasMount,
                   hasMount ? st.stx_mnt_id : 0};
        }
        return out;
    };
    const int fd = folder.fd;
    if (fd < 0)
        return Platform::folder_still_at(folder, root, mount);
    std::pair<Seen, Seen> both;
    const bool answered = calls.run(
        volume_of_root(root),
        [fd, root, seen] { return std::make_pair(seen(fd, "", AT_EMPTY_PATH), seen(AT_FDCWD, root.c_str(), 0)); },
        both);
    const Seen &held = both.first;
    const Seen &there = both.second;
    if (!answered || !held.ok || !there.ok || held.device != there.device || held.inode != there.inode
        || held.device != mount.device)
        return false;
    return !held.hasMount || !there.hasMount || (held.mountId == there.mountId && held.mountId == mount.mountId);
}

int LinuxPlatform::open_lock_handle(const std::string &root, bool &inProcess, int &error)
{
    inProcess = false;
    struct stat st;
    return open_within(calls, volume_of_root(root), root, O_RDONLY | O_DIRECTORY, st, error);
}

void LinuxPlatform::set_answer_limit(std::chrono::milliseconds limit)
{
    calls.set_limit(limit);
}

Platform &linux_platform()
{
    static LinuxPlatform platform;
    return platform;
}
