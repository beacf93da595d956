#include "device/linux_platform.h"

#include "device/linux_volumes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using volume_io::Op;

// Where a call on a path goes: the volume it is on, and the folder
// descriptor the path is relative to, if any.
struct LinuxPlatform::Target {
    std::string volume;
    int folder = -1;
    std::string path;
};

// The volumes that the folder descriptors handed out lie on: a path under
// /proc/self/fd/<fd> belongs to the volume whose folder that descriptor
// holds, not to the number, which a later folder may get again.
struct LinuxPlatform::FolderVolumes {
    std::mutex mutex;
    std::map<int, std::string> volumes;
};

namespace {

constexpr char kFolderPrefix[] = "/proc/self/fd/";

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

// A path as the helper takes it: absolute, since its working folder is not
// this program's.
std::string absolute(const std::string &path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here))
        return path;
    return std::string(here) + "/" + path;
}

bool set_path(volume_io::Request &request, const std::string &path)
{
    if (path.size() >= sizeof request.path)
        return false;
    std::memcpy(request.path, path.c_str(), path.size() + 1);
    return true;
}

struct ReadCounters {
    std::atomic<uint64_t> &direct;
    std::atomic<uint64_t> &buffered;
};

// One of the reader's files, held open by its volume's helper.
class LinuxUncachedFile : public UncachedFile {
public:
    LinuxUncachedFile(VolumeHelpers &calls, std::shared_ptr<VolumeHelpers::Helper> helper, uint32_t handle,
                      bool direct, ReadCounters counters)
        : calls(calls), helper(std::move(helper)), handle(handle), direct(direct), counters(counters)
    {
    }

    ~LinuxUncachedFile() override
    {
        VolumeHelpers::Call call;
        call.request.op = Op::Close;
        call.request.handle = handle;
        VolumeHelpers::Result result;
        calls.run_on(helper, call, result);
    }

    // Every read is bounded by the answer limit: a volume that stops
    // answering in mid-read ends the read with 0 bytes, not the operation
    // with a hang. The bytes reach `buffer` only from an answer in time.
    uint32_t read(void *buffer, uint32_t length, int64_t offset) override
    {
        if (!buffer || offset < 0 || length == 0)
            return 0;
        VolumeHelpers::Call call;
        call.request.op = Op::Read;
        call.request.handle = handle;
        call.request.length = length;
        call.request.offset = offset;
        call.request.flags = direct ? 1 : 0;
        call.reply = buffer;
        call.replyCapacity = length;
        VolumeHelpers::Result result;
        const bool answered = calls.run_on(helper, call, result);
        if (!answered || result.answer.result <= 0) {
            if (answered && !result.answer.direct)
                direct = false;
            return 0;
        }
        direct = result.answer.direct != 0;
        (direct ? counters.direct : counters.buffered)++;
        return static_cast<uint32_t>(std::min<int64_t>(result.answer.result, length));
    }

private:
    VolumeHelpers &calls;
    std::shared_ptr<VolumeHelpers::Helper> helper;
    uint32_t handle;
    bool direct;
    ReadCounters counters;
};

} // namespace

LinuxPlatform::LinuxPlatform(bool directIo)
    : directIo(directIo), folders(std::make_shared<FolderVolumes>())
{
}

LinuxPlatform::~LinuxPlatform() = default;

bool LinuxPlatform::target_of(const std::string &path, Target &target) const
{
    target = Target{volume_of_file(path), -1, absolute(path)};
    if (path.compare(0, sizeof kFolderPrefix - 1, kFolderPrefix) != 0)
        return true;
    // A path through a folder descriptor of this program, which the helper
    // cannot reach by that name: the descriptor goes along, and the rest of
    // the path is relative to it.
    const char *number = path.c_str() + sizeof kFolderPrefix - 1;
    char *end = nullptr;
    const long fd = std::strtol(number, &end, 10);
    if (end == number || (*end != '/' && *end != '\0') || fd < 0 || fd > INT32_MAX
        || fcntl(int(fd), F_GETFD) < 0)
        return false;
    target.folder = int(fd);
    target.path = *end == '/' ? end + 1 : end;
    std::lock_guard<std::mutex> lock(folders->mutex);
    const auto known = folders->volumes.find(target.folder);
    target.volume = known != folders->volumes.end() ? known->second : kFolderPrefix + std::to_string(fd);
    return true;
}

bool LinuxPlatform::run(const Target &target, VolumeHelpers::Call &call, VolumeHelpers::Result &result,
                        std::shared_ptr<VolumeHelpers::Helper> *helper)
{
    if (!set_path(call.request, target.path))
        return false;
    call.folder = target.folder;
    return calls.run(target.volume, call, result, helper);
}

std::vector<std::string> LinuxPlatform::volumes()
{
    // Every search starts with the list: volumes given up in the last one
    // get one more chance.
    calls.new_search();
    return linux_volumes::candidates();
}

// Whether a volume is removable and what it is called come from the mount
// table, sysfs and udev, never from the volume itself: they cannot wait on
// it, and need no helper. A volume given up in this search is not asked.
bool LinuxPlatform::is_removable(const std::string &root)
{
    return !calls.given_up(volume_of_root(root)) && linux_volumes::removable(root);
}

bool LinuxPlatform::volume_label(const std::string &root, std::string &label)
{
    return !calls.given_up(volume_of_root(root)) && linux_volumes::label(root, label);
}

bool LinuxPlatform::mount_identity(const std::string &root, MountIdentity &identity)
{
    // The type, device and mount id are known without asking the filesystem:
    // asked before every access, this must cost the reader no request.
    VolumeHelpers::Call call;
    call.request.op = Op::Stat;
    call.request.flags = AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
    call.request.mask = STATX_TYPE | STATX_MNT_ID;
    VolumeHelpers::Result result;
    const Target target{volume_of_root(root), -1, absolute(root)};
    const volume_io::Seen &seen = result.answer.seen[0];
    if (!run(target, call, result) || !seen.ok || !S_ISDIR(seen.mode))
        return false;
    identity = linux_volumes::mount_identity_of(root, makedev(seen.deviceMajor, seen.deviceMinor),
                                                (seen.mask & STATX_MNT_ID) != 0, seen.mountId);
    return true;
}

bool LinuxPlatform::volume_identity(const std::string &root, VolumeIdentity &identity)
{
    MountIdentity mount;
    return mount_identity(root, mount) && linux_volumes::volume_identity(root, mount, identity);
}

bool LinuxPlatform::is_regular_file(const std::string &path)
{
    Target target;
    if (!target_of(path, target))
        return false;
    VolumeHelpers::Call call;
    call.request.op = Op::Stat;
    call.request.flags = AT_SYMLINK_NOFOLLOW | (target.path.empty() ? AT_EMPTY_PATH : 0);
    call.request.mask = STATX_TYPE;
    VolumeHelpers::Result result;
    return run(target, call, result) && result.answer.seen[0].ok
           && S_ISREG(result.answer.seen[0].mode);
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
    Target target;
    if (!target_of(path, target))
        return nullptr;
    // Opened by the helper, which keeps it: the file is never this
    // program's, whose closing it might then wait on.
    const auto open = [&](int flags, VolumeHelpers::Result &result, std::shared_ptr<VolumeHelpers::Helper> &helper) {
        VolumeHelpers::Call call;
        call.request.op = Op::OpenFile;
        call.request.flags = flags;
        return run(target, call, result, &helper) && result.answer.result >= 0;
    };
    const ReadCounters counters{directReads, bufferedReads};
    std::shared_ptr<VolumeHelpers::Helper> helper;
    VolumeHelpers::Result result;
    if (directIo) {
        if (open(O_RDONLY | O_DIRECT, result, helper))
            return std::make_unique<LinuxUncachedFile>(calls, helper, uint32_t(result.answer.result), true,
                                                       counters);
        if (result.answer.error != EINVAL)
            return nullptr;
    }
    // The filesystem refuses O_DIRECT: read buffered, dropping the cache.
    result = VolumeHelpers::Result();
    if (!open(O_RDONLY, result, helper))
        return nullptr;
    return std::make_unique<LinuxUncachedFile>(calls, helper, uint32_t(result.answer.result), false, counters);
}

uint32_t LinuxPlatform::write_durable(const std::string &path, const void *buffer,
                                      uint32_t length)
{
    if (!buffer && length != 0)
        return 0;
    // In place, never through a temporary file: the reader acts on CMD.CMD
    // itself. Emptied only once it is known to be the volume's own regular
    // file, so neither a symlink's target nor a special file is ever cut.
    // The open, the checks, the writing and the closing are one call: a
    // command costs one exchange with the helper, not several.
    Target target;
    if (!target_of(path, target))
        return 0;
    VolumeHelpers::Call call;
    call.request.op = Op::WriteDurable;
    call.request.length = length;
    call.payload = buffer;
    call.payloadLength = length;
    VolumeHelpers::Result result;
    if (!run(target, call, result) || result.answer.result <= 0)
        return 0;
    return static_cast<uint32_t>(result.answer.result);
}

int LinuxPlatform::open_directory(const std::string &root, int &error)
{
    VolumeHelpers::Call call;
    call.request.op = Op::OpenFolder;
    call.request.flags = O_RDONLY;
    VolumeHelpers::Result result;
    const Target target{volume_of_root(root), -1, absolute(root)};
    if (!run(target, call, result)) {
        error = ETIMEDOUT;
        return -1;
    }
    if (result.descriptor < 0)
        error = result.answer.error ? result.answer.error : EIO;
    return result.descriptor;
}

std::shared_ptr<OpenFolder> LinuxPlatform::open_folder(const std::string &root)
{
    int error = 0;
    const int fd = open_directory(root, error);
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
    if (folder.fd < 0)
        return Platform::folder_still_at(folder, root, mount);
    VolumeHelpers::Call call;
    call.request.op = Op::StatFolderAndPath;
    call.request.flags = AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
    call.request.mask = STATX_TYPE | STATX_INO | STATX_MNT_ID;
    VolumeHelpers::Result result;
    const Target target{volume_of_root(root), folder.fd, absolute(root)};
    if (!run(target, call, result))
        return false;
    const volume_io::Seen &held = result.answer.seen[0];
    const volume_io::Seen &there = result.answer.seen[1];
    const auto device = [](const volume_io::Seen &seen) { return makedev(seen.deviceMajor, seen.deviceMinor); };
    if (!held.ok || !there.ok || !S_ISDIR(held.mode) || !S_ISDIR(there.mode) || device(held) != device(there)
        || held.inode != there.inode || device(held) != mount.device)
        return false;
    // Kernels before 5.8 tell no mount id.
    const bool heldMount = (held.mask & STATX_MNT_ID) != 0;
    const bool thereMount = (there.mask & STATX_MNT_ID) != 0;
    return !heldMount || !thereMount || (held.mountId == there.mountId && held.mountId == mount.mountId);
}

int LinuxPlatform::open_lock_handle(const std::string &root, bool &inProcess, int &error)
{
    inProcess = false;
    const int fd = open_directory(root, error);
    if (fd < 0)
        return fd;
    // The helper closes its copy of the folder's descriptor only after it has
    // sent it; a lock taken on the folder before then would outlive this
    // process by as long as the helper keeps that copy. Its answer to the
    // next request says the copy is gone.
    VolumeHelpers::Call call;
    call.request.op = Op::Settle;
    VolumeHelpers::Result result;
    run(Target{volume_of_root(root), -1, absolute(root)}, call, result);
    return fd;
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

Platform &system_platform()
{
    return linux_platform();
}

void name_volumes(const std::vector<std::string> &roots)
{
    linux_volumes::name_volumes(roots);
}
