#include "device/linux_platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// O_DIRECT wants offsets, lengths and buffers aligned to the logical block
// size; 4096 satisfies every common device.
constexpr uint64_t kAlign = 4096;
constexpr uint64_t kBounceSize = 1 << 20;

struct MountEntry {
    std::string point;
    unsigned major = 0;
    unsigned minor = 0;
};

bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

// Mount points in mountinfo escape space, tab, newline and backslash as \ooo.
std::string unescape_octal(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && is_octal(text[i + 1])
            && is_octal(text[i + 2]) && is_octal(text[i + 3])) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The filesystems that live on a block device, one per device, sorted by
// mount point. Pseudo filesystems (major 0) can never be the reader.
std::vector<MountEntry> block_mounts()
{
    std::vector<MountEntry> all;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, point;
        if (!(fields >> id >> parent >> devno >> root >> point))
            continue;
        MountEntry entry;
        if (std::sscanf(devno.c_str(), "%u:%u", &entry.major, &entry.minor) != 2 || entry.major == 0)
            continue;
        entry.point = unescape_octal(point);
        all.push_back(entry);
    }
    std::sort(all.begin(), all.end(),
              [](const MountEntry &a, const MountEntry &b) { return a.point < b.point; });
    std::vector<MountEntry> unique;
    std::set<std::pair<unsigned, unsigned>> seen;
    for (const MountEntry &entry : all) {
        if (seen.insert({entry.major, entry.minor}).second)
            unique.push_back(entry);
    }
    return unique;
}

bool find_mount(const std::string &root, MountEntry &found)
{
    for (const MountEntry &entry : block_mounts()) {
        if (entry.point == root) {
            found = entry;
            return true;
        }
    }
    return false;
}

// The directories listed in MDREADER_VOLUMES; false when it is not set.
bool listed_volumes(std::vector<std::string> &out)
{
    const char *list = std::getenv("MDREADER_VOLUMES");
    if (!list)
        return false;
    std::string item;
    std::istringstream in(list);
    while (std::getline(in, item, ':')) {
        if (!item.empty())
            out.push_back(item);
    }
    return true;
}

std::string read_first_line(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string sysfs_path(const MountEntry &entry)
{
    const std::string link = "/sys/dev/block/" + std::to_string(entry.major) + ":" + std::to_string(entry.minor);
    char resolved[PATH_MAX];
    if (!realpath(link.c_str(), resolved))
        return std::string();
    return resolved;
}

// udev names labels with \xHH escapes for unsafe characters.
std::string unescape_hex(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x'
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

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

// Reads up to `length` bytes at `offset`, looping over partial reads; stops
// at the end of the file. -1 only when nothing could be read because of an
// error, with errno set.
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
        if (n == 0)
            break;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}

// O_DIRECT read of any range: straight into the caller's buffer when all is
// aligned, otherwise through an aligned bounce buffer covering the enclosing
// aligned range.
int64_t read_direct(int fd, uint8_t *dest, uint32_t length, uint64_t offset)
{
    if (aligned(offset) && aligned(length) && aligned(reinterpret_cast<uintptr_t>(dest)))
        return read_all(fd, dest, length, offset);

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

} // namespace

LinuxPlatform::LinuxPlatform(bool directIo)
    : directIo(directIo)
{
}

std::vector<std::string> LinuxPlatform::volumes()
{
    std::vector<std::string> roots;
    if (listed_volumes(roots))
        return roots;
    for (const MountEntry &entry : block_mounts())
        roots.push_back(entry.point);
    return roots;
}

bool LinuxPlatform::is_removable(const std::string &root)
{
    std::vector<std::string> listed;
    if (listed_volumes(listed))
        return std::find(listed.begin(), listed.end(), root) != listed.end();

    MountEntry entry;
    if (!find_mount(root, entry))
        return false;
    const std::string device = sysfs_path(entry);
    if (device.empty())
        return false;
    if (device.find("/usb") != std::string::npos)
        return true;
    // A partition's removable flag lives on its disk, the parent directory.
    if (read_first_line(device + "/removable") == "1")
        return true;
    const std::string disk = device.substr(0, device.rfind('/'));
    return read_first_line(disk + "/removable") == "1";
}

bool LinuxPlatform::volume_label(const std::string &root, std::string &label)
{
    std::vector<std::string> listed;
    if (listed_volumes(listed)) {
        std::string path = root;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const size_t slash = path.rfind('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (name.empty())
            return false;
        label = name;
        return true;
    }

    MountEntry entry;
    if (!find_mount(root, entry))
        return false;
    const char *byLabel = "/dev/disk/by-label";
    DIR *dir = opendir(byLabel);
    if (!dir)
        return false;
    bool found = false;
    while (dirent *item = readdir(dir)) {
        if (item->d_name[0] == '.')
            continue;
        struct stat st;
        const std::string link = std::string(byLabel) + "/" + item->d_name;
        if (stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode)
            && major(st.st_rdev) == entry.major && minor(st.st_rdev) == entry.minor) {
            label = unescape_hex(item->d_name);
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

uint32_t LinuxPlatform::read_uncached(const std::string &path, void *buffer,
                                      uint32_t length, int64_t offset)
{
    if (!buffer || offset < 0 || length == 0)
        return 0;
    uint8_t *dest = static_cast<uint8_t *>(buffer);
    const uint64_t at = static_cast<uint64_t>(offset);

    if (directIo) {
        FdCloser file{open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC)};
        if (file.fd >= 0) {
            const int64_t got = read_direct(file.fd, dest, length, at);
            if (got >= 0 || errno != EINVAL) {
                ++directReads;
                return got > 0 ? static_cast<uint32_t>(got) : 0;
            }
        } else if (errno != EINVAL) {
            return 0;
        }
    }

    // The filesystem refuses O_DIRECT: drop the file's cached pages so the
    // read goes to the device.
    FdCloser file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return 0;
    posix_fadvise(file.fd, 0, 0, POSIX_FADV_DONTNEED);
    ++bufferedReads;
    const int64_t got = read_all(file.fd, dest, length, at);
    return got > 0 ? static_cast<uint32_t>(got) : 0;
}

uint32_t LinuxPlatform::write_durable(const std::string &path, const void *buffer,
                                      uint32_t length)
{
    if (!buffer && length != 0)
        return 0;
    // In place, never through a temporary file: the reader acts on CMD.CMD
    // itself.
    FdCloser file{open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (file.fd < 0)
        return 0;
    const uint8_t *src = static_cast<const uint8_t *>(buffer);
    uint32_t done = 0;
    while (done < length) {
        const ssize_t n = write(file.fd, src + done, length - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    if (fsync(file.fd) != 0)
        return 0;
    const int fd = file.fd;
    file.fd = -1;
    if (close(fd) != 0)
        return 0;
    return done;
}

Platform &linux_platform()
{
    static LinuxPlatform platform;
    return platform;
}
