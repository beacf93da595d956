#pragma once
// The few things the device link needs from the operating system, behind one
// small interface: an ordered list of candidate volumes, a removable test, a
// volume label, what identifies the filesystem mounted at a root, a read that
// bypasses the file cache, and a whole-file write that has reached the device
// when it returns. linux_platform.cpp implements it for Linux,
// windows_platform.cpp for Windows; the simulated reader (sim/) implements it
// in memory.

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// What tells one mounted filesystem from another: the filesystem's device
// number and the id of the mount. A volume unmounted and mounted again, even
// at the same place, gets a new mount id.
struct MountIdentity {
    uint64_t device = 0;
    uint64_t mountId = 0;

    bool operator==(const MountIdentity &other) const
    {
        return device == other.device && mountId == other.mountId;
    }
    bool operator!=(const MountIdentity &other) const { return !(*this == other); }
};

// A mount and what stays the same when the reader restarts and its drive
// comes back, possibly somewhere else: the filesystem's label and UUID and
// the USB port it hangs on. Each text is empty when it is not known.
struct VolumeIdentity {
    MountIdentity mount;
    std::string label;
    std::string uuid;
    std::string usbPath;
    // For a folder named as a volume (MDREADER_VOLUMES, --reader): the folder,
    // which alone says which reader it is; its disk's UUID and USB port and
    // its name say nothing of that.
    std::string folder;
};

// A handle on a volume's root folder, taken when the reader is found: paths
// under `prefix` reach that very folder, wherever it is renamed, swapped for
// another or (lazily) unmounted. On Linux the prefix is
// /proc/self/fd/<fd> of a descriptor of the folder; a platform that needs
// none uses the root itself.
struct OpenFolder {
    OpenFolder(int fd, std::string prefix) : fd(fd), prefix(std::move(prefix)) {}
    ~OpenFolder();
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;
    const int fd; // -1 for none
    const std::string prefix;
};

// A file opened for reads past any file cache, kept open between reads.
class UncachedFile {
public:
    virtual ~UncachedFile() = default;
    // As Platform::read_uncached, on this file.
    virtual uint32_t read(void *buffer, uint32_t length, int64_t offset) = 0;
};

// Tells when the volumes may have changed: a drive plugged in or pulled
// out, a filesystem mounted or unmounted. Used by one thread at a time.
class VolumeWatch {
public:
    virtual ~VolumeWatch() = default;
    // Waits at most `timeoutMs` for a change; true when one came since the
    // last call (several count as one).
    virtual bool wait(int timeoutMs) = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Root directories of the candidate volumes, in the fixed scan order.
    virtual std::vector<std::string> volumes() = 0;
    virtual bool is_removable(const std::string &root) = 0;
    // The volume's label, empty for an unlabelled filesystem; false only when
    // the lookup is impossible.
    virtual bool volume_label(const std::string &root, std::string &label) = 0;
    // The mount at `root` now; false when nothing can be told about it.
    // Cheap enough to ask before every access of the reader's files.
    virtual bool mount_identity(const std::string &root, MountIdentity &identity) = 0;
    // The mount at `root` with its label, UUID and USB port.
    virtual bool volume_identity(const std::string &root, VolumeIdentity &identity) = 0;
    // True when `path` is an existing regular file (a symlink is not one).
    virtual bool is_regular_file(const std::string &path) = 0;
    // Reads `length` bytes at `offset` of an existing file, past any file
    // cache, for any offset and length. Returns the bytes delivered, 0 on failure.
    virtual uint32_t read_uncached(const std::string &path, void *buffer,
                                   uint32_t length, int64_t offset) = 0;
    // Opens an existing file for a run of read_uncached-like reads; nullptr
    // when it cannot be opened. This default opens nothing and reads through
    // read_uncached each time.
    virtual std::unique_ptr<UncachedFile> open_uncached(const std::string &path);
    // Creates or truncates the file in place (no temporary file: the reader
    // watches the file itself), writes everything and returns once the data
    // has reached the device. Returns the bytes written, 0 on failure.
    virtual uint32_t write_durable(const std::string &path, const void *buffer,
                                   uint32_t length) = 0;
    // A handle on the volume's root folder; nullptr when it cannot be had.
    // This default keeps no descriptor and reaches the folder by its root.
    virtual std::shared_ptr<OpenFolder> open_folder(const std::string &root);
    // Whether `root` still leads to the folder of `folder`, on the mount
    // `mount`: false once the folder was unmounted, even lazily, renamed or
    // swapped for another. This default compares the mount at `root` only.
    virtual bool folder_still_at(const OpenFolder &folder, const std::string &root, const MountIdentity &mount);
    // A handle of the volume's root folder for the per-reader lock: a
    // directory file descriptor the caller owns, or -1 with `error`.
    // `inProcess` is set for a volume that exists only inside this process,
    // which has no folder to lock. This default has none.
    virtual int open_lock_handle(const std::string &root, bool &inProcess, int &error)
    {
        (void)root;
        inProcess = false;
        error = ENOTSUP;
        return -1;
    }
    // A watch on the volumes; nullptr where the platform cannot tell, and
    // the caller then looks at them again from time to time. This default
    // has none.
    virtual std::unique_ptr<VolumeWatch> watch_volumes() { return nullptr; }
};

// The platform in use: the installed one (the system's own unless another has
// been installed), seen through the device trace while a trace runs.
Platform &current_platform();
// Installs `platform` (not owned); nullptr goes back to the system's platform.
void set_platform(Platform *platform);
// The installed platform, never the trace in front of it.
Platform &installed_platform();
// Puts `trace` (not owned, forwarding to installed_platform()) in front of
// the installed platform; nullptr takes it away.
void set_trace_platform(Platform *trace);
// The system's own platform (linux_platform.cpp, windows_platform.cpp), for
// platforms that add volumes to it.
Platform &system_platform();
// The Linux platform itself.
Platform &linux_platform();
// The folders to take as the volumes instead of the system's (the command
// line's --reader), in this order; they win over MDREADER_VOLUMES. Set
// before any search.
void name_volumes(const std::vector<std::string> &roots);
