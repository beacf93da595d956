#include "device/windows_platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cwctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The longest read served at once: a dump reads 1 MiB at a time.
constexpr uint32_t kMaxRead = 64u << 20;

// The folders named instead of the drive letters; none named when not engaged.
struct NamedVolumes {
    std::mutex mutex;
    bool named = false;
    std::vector<std::string> roots;
};
NamedVolumes namedVolumes;

// The folders named, else those MDREADER_VOLUMES lists (';'-separated, as
// PATH is here: a drive letter has a colon); false when neither is.
bool listed_volumes(std::vector<std::string> &out)
{
    {
        std::lock_guard<std::mutex> lock(namedVolumes.mutex);
        if (namedVolumes.named) {
            out = namedVolumes.roots;
            return true;
        }
    }
    const char *list = std::getenv("MDREADER_VOLUMES");
    if (!list)
        return false;
    std::string item;
    std::istringstream in(list);
    while (std::getline(in, item, ';')) {
        if (!item.empty())
            out.push_back(item);
    }
    return true;
}

bool is_named(const std::string &root)
{
    std::vector<std::string> listed;
    if (!listed_volumes(listed))
        return false;
    const std::string volume = windows_paths::volume_of(root);
    return std::any_of(listed.begin(), listed.end(),
                       [&](const std::string &named) { return windows_paths::volume_of(named) == volume; });
}

// "E:\" for a root that is a drive, empty for a folder.
std::wstring drive_root(const std::string &root)
{
    const std::wstring path = windows_paths::wide(root);
    if (path.size() >= 2 && path.size() <= 3 && path[1] == L':' && iswalpha(path[0])
        && (path.size() == 2 || path[2] == L'\\'))
        return path.substr(0, 2) + L"\\";
    return std::wstring();
}

struct Handle {
    explicit Handle(HANDLE handle) : handle(handle) {}
    ~Handle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE handle;
};

HANDLE open_folder_handle(const std::wstring &path)
{
    // Every sharing mode: holding the root must keep nobody else out of it.
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool identity_of(HANDLE handle, MountIdentity &identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.mountId = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// An existing file the reader's protocol may use: a regular file with one
// name, no folder, device or reparse point (a link that leads elsewhere).
bool plain_file(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)
           && !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
           && info.nNumberOfLinks == 1;
}

// The sector size reads past the cache are aligned to, on the volume of `path`.
uint32_t sector_size_of(const std::string &path)
{
    const std::string volume = windows_paths::volume_of(path);
    std::wstring root = windows_paths::wide(volume);
    if (!root.empty() && root.back() != L'\\')
        root += L'\\';
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)
        && bytesPerSector >= 512 && bytesPerSector <= 65536 && (bytesPerSector & (bytesPerSector - 1)) == 0)
        return bytesPerSector;
    // Unknown: the largest sector in use covers the smaller ones.
    return 4096;
}

// Memory aligned to the page, which covers every sector size.
struct AlignedBuffer {
    ~AlignedBuffer()
    {
        if (data)
            VirtualFree(data, 0, MEM_RELEASE);
    }
    bool hold(size_t wanted)
    {
        if (wanted <= size)
            return true;
        if (data)
            VirtualFree(data, 0, MEM_RELEASE);
        data = static_cast<uint8_t *>(VirtualAlloc(nullptr, wanted, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        size = data ? wanted : 0;
        return data != nullptr;
    }
    uint8_t *data = nullptr;
    size_t size = 0;
};

// An open file and the buffer its reads land in, kept by whoever is last:
// the file object or a call that came back late.
struct HeldFile {
    explicit HeldFile(HANDLE handle, uint32_t sector) : handle(handle), sector(sector) {}
    Handle handle;
    const uint32_t sector;
    AlignedBuffer buffer;
};

// One read through `file`'s buffer: the sectors that hold `length` bytes at
// `offset`. Returns the bytes of the request delivered into the buffer at
// `offset % sector`, 0 on failure. Wine lets unaligned reads through where
// Windows refuses them, so the alignment is kept here, not left to the system.
uint32_t read_sectors(HeldFile &file, uint32_t length, int64_t offset)
{
    const uint64_t sector = file.sector;
    const uint64_t start = uint64_t(offset) / sector * sector;
    const uint64_t end = (uint64_t(offset) + length + sector - 1) / sector * sector;
    const uint64_t span = end - start;
    if (span > 0xFFFFFFFFull || !file.buffer.hold(size_t(span)))
        return 0;
    OVERLAPPED at = {};
    at.Offset = DWORD(start);
    at.OffsetHigh = DWORD(start >> 32);
    DWORD got = 0;
    if (!ReadFile(file.handle.handle, file.buffer.data, DWORD(span), &got, &at) || got > span)
        return 0;
    const uint64_t lead = uint64_t(offset) - start;
    return got <= lead ? 0 : uint32_t(std::min<uint64_t>(got - lead, length));
}

bool valid_read(const void *buffer, uint32_t length, int64_t offset)
{
    return buffer && length > 0 && length <= kMaxRead && offset >= 0 && offset <= INT64_MAX - int64_t(kMaxRead);
}

class WindowsUncachedFile : public UncachedFile {
public:
    WindowsUncachedFile(VolumeCalls &calls, std::string volume, std::shared_ptr<HeldFile> file)
        : calls(calls), volume(std::move(volume)), file(std::move(file))
    {
    }

    // Bounded by the answer limit; the bytes reach `buffer` only from a read
    // that came back in time.
    uint32_t read(void *buffer, uint32_t length, int64_t offset) override
    {
        if (!valid_read(buffer, length, offset))
            return 0;
        const auto got = std::make_shared<uint32_t>(0);
        const std::shared_ptr<HeldFile> held = file;
        if (!calls.run(volume, [held, got, length, offset] { *got = read_sectors(*held, length, offset); }))
            return 0;
        if (*got)
            std::memcpy(buffer, file->buffer.data + uint64_t(offset) % file->sector, *got);
        return *got;
    }

private:
    VolumeCalls &calls;
    const std::string volume;
    const std::shared_ptr<HeldFile> file;
};

} // namespace

namespace windows_paths {

std::wstring wide(const std::string &path)
{
    if (path.empty())
        return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), nullptr, 0);
    if (size <= 0)
        return std::wstring();
    std::wstring text(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), &text[0], size);
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'/')
            c = L'\\';
        // A doubled separator after the start (a UNC name keeps its two).
        if (c == L'\\' && out.size() > 1 && out.back() == L'\\')
            continue;
        out += c;
    }
    return out;
}

std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

std::string volume_of(const std::string &path)
{
    std::wstring name = wide(path);
    while (name.size() > 3 && name.back() == L'\\')
        name.pop_back();
    // A file in a named folder belongs to that folder.
    std::vector<std::string> listed;
    if (listed_volumes(listed)) {
        for (const std::string &root : listed) {
            std::wstring folder = wide(root);
            while (folder.size() > 3 && folder.back() == L'\\')
                folder.pop_back();
            if (name == folder || (name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0
                                   && (name[folder.size()] == L'\\' || folder.back() == L'\\')))
                return utf8(folder);
        }
    }
    // A drive: its letter, whatever follows.
    if (name.size() >= 2 && name[1] == L':' && iswalpha(name[0]))
        return utf8(std::wstring(1, wchar_t(towupper(name[0]))) + L":");
    return utf8(name);
}

} // namespace windows_paths

void name_volumes(const std::vector<std::string> &roots)
{
    std::lock_guard<std::mutex> lock(namedVolumes.mutex);
    namedVolumes.named = true;
    namedVolumes.roots = roots;
}

std::vector<std::string> WindowsPlatform::volumes()
{
    calls.new_search();
    std::vector<std::string> roots;
    if (listed_volumes(roots))
        return roots;
    // Drive letters in order: the letters themselves, no volume is asked.
    const DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (drives & (DWORD(1) << i))
            roots.push_back(std::string(1, char('A' + i)) + ":\\");
    }
    return roots;
}

bool WindowsPlatform::is_removable(const std::string &root)
{
    if (is_named(root))
        return true;
    const std::wstring drive = drive_root(root);
    if (drive.empty())
        return false;
    const std::string volume = windows_paths::volume_of(root);
    if (calls.given_up(volume))
        return false;
    const auto type = std::make_shared<UINT>(DRIVE_UNKNOWN);
    return calls.run(volume, [drive, type] { *type = GetDriveTypeW(drive.c_str()); }) && *type == DRIVE_REMOVABLE;
}

bool WindowsPlatform::volume_label(const std::string &root, std::string &label)
{
    if (is_named(root)) {
        std::wstring folder = windows_paths::wide(root);
        while (!folder.empty() && folder.back() == L'\\')
            folder.pop_back();
        label = windows_paths::utf8(folder.substr(folder.rfind(L'\\') == std::wstring::npos ? 0 : folder.rfind(L'\\') + 1));
        return true;
    }
    const std::wstring drive = drive_root(root);
    const std::string volume = windows_paths::volume_of(root);
    if (drive.empty() || calls.given_up(volume))
        return false;
    struct Answer {
        wchar_t name[MAX_PATH + 1] = {};
        bool ok = false;
    };
    const auto answer = std::make_shared<Answer>();
    if (!calls.run(volume, [drive, answer] {
            answer->ok = GetVolumeInformationW(drive.c_str(), answer->name, MAX_PATH + 1, nullptr, nullptr, nullptr,
                                               nullptr, 0);
        }) || !answer->ok)
        return false;
    answer->name[MAX_PATH] = L'\0';
    label = windows_paths::utf8(answer->name);
    return true;
}

bool WindowsPlatform::root_identity(const std::string &root, MountIdentity &identity)
{
    const std::wstring path = windows_paths::wide(root);
    if (path.empty())
        return false;
    struct Answer {
        MountIdentity identity;
        bool ok = false;
    };
    const auto answer = std::make_shared<Answer>();
    if (!calls.run(windows_paths::volume_of(root), [path, answer] {
            const Handle folder(open_folder_handle(path));
            answer->ok = folder.handle != INVALID_HANDLE_VALUE && identity_of(folder.handle, answer->identity);
        }) || !answer->ok)
        return false;
    identity = answer->identity;
    return true;
}

bool WindowsPlatform::mount_identity(const std::string &root, MountIdentity &identity)
{
    return root_identity(root, identity);
}

bool WindowsPlatform::volume_identity(const std::string &root, VolumeIdentity &identity)
{
    VolumeIdentity found;
    if (!mount_identity(root, found.mount))
        return false;
    if (is_named(root)) {
        found.folder = root;
    } else {
        // The FAT serial number as Linux shows a FAT volume's UUID.
        char uuid[16];
        std::snprintf(uuid, sizeof uuid, "%04X-%04X", unsigned(found.mount.device >> 16) & 0xFFFF,
                      unsigned(found.mount.device) & 0xFFFF);
        found.uuid = uuid;
    }
    volume_label(root, found.label);
    identity = found;
    return true;
}

bool WindowsPlatform::is_regular_file(const std::string &path)
{
    const std::wstring name = windows_paths::wide(path);
    if (name.empty())
        return false;
    const auto regular = std::make_shared<bool>(false);
    return calls.run(windows_paths::volume_of(path), [name, regular] {
        const Handle file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        *regular = file.handle != INVALID_HANDLE_VALUE && plain_file(file.handle);
    }) && *regular;
}

uint32_t WindowsPlatform::read_uncached(const std::string &path, void *buffer, uint32_t length, int64_t offset)
{
    if (!valid_read(buffer, length, offset))
        return 0;
    const std::unique_ptr<UncachedFile> file = open_uncached(path);
    return file ? file->read(buffer, length, offset) : 0;
}

std::unique_ptr<UncachedFile> WindowsPlatform::open_uncached(const std::string &path)
{
    const std::wstring name = windows_paths::wide(path);
    if (name.empty())
        return nullptr;
    const std::string volume = windows_paths::volume_of(path);
    const auto opened = std::make_shared<std::shared_ptr<HeldFile>>();
    if (!calls.run(volume, [name, path, opened] {
            HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_NO_BUFFERING | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (handle == INVALID_HANDLE_VALUE)
                return;
            auto file = std::make_shared<HeldFile>(handle, sector_size_of(path));
            if (plain_file(handle))
                *opened = std::move(file);
        }) || !*opened)
        return nullptr;
    return std::make_unique<WindowsUncachedFile>(calls, volume, *opened);
}

uint32_t WindowsPlatform::write_durable(const std::string &path, const void *buffer, uint32_t length)
{
    if (!buffer && length != 0)
        return 0;
    const std::wstring name = windows_paths::wide(path);
    if (name.empty())
        return 0;
    // The bytes go along as a copy: the call may outlast this one.
    const auto bytes = std::make_shared<std::string>(static_cast<const char *>(buffer), length);
    const auto written = std::make_shared<uint32_t>(0);
    if (!calls.run(windows_paths::volume_of(path), [name, bytes, written] {
            // In place, never through a temporary file: the reader acts on
            // CMD.CMD itself. Opened without emptying it, and emptied only
            // once it is known to be a plain file of the volume, so neither
            // a link's target nor a device is ever cut.
            const Handle file(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                          FILE_FLAG_WRITE_THROUGH | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            if (file.handle == INVALID_HANDLE_VALUE || !plain_file(file.handle) || !SetEndOfFile(file.handle))
                return;
            DWORD done = 0;
            if (!bytes->empty()
                && (!WriteFile(file.handle, bytes->data(), DWORD(bytes->size()), &done, nullptr) || done != bytes->size()))
                return;
            if (FlushFileBuffers(file.handle))
                *written = uint32_t(bytes->size());
        }))
        return 0;
    return *written;
}

int WindowsPlatform::open_lock_handle(const std::string &root, bool &inProcess, int &error)
{
    inProcess = false;
    const std::wstring path = windows_paths::wide(root);
    const auto opened = std::make_shared<HANDLE>(INVALID_HANDLE_VALUE);
    const auto failure = std::make_shared<DWORD>(0);
    if (path.empty()
        || !calls.run(windows_paths::volume_of(root), [path, opened, failure] {
               *opened = open_folder_handle(path);
               *failure = *opened == INVALID_HANDLE_VALUE ? GetLastError() : 0;
           })) {
        error = path.empty() ? EINVAL : ETIMEDOUT;
        return -1;
    }
    if (*opened == INVALID_HANDLE_VALUE) {
        error = *failure == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(*opened), _O_RDONLY);
    if (fd < 0) {
        CloseHandle(*opened);
        error = EMFILE;
    }
    return fd;
}

std::shared_ptr<OpenFolder> WindowsPlatform::open_folder(const std::string &root)
{
    // Paths go by the root: Windows has no path through a handle. The handle
    // is kept so that folder_still_at can tell the folder it was.
    bool inProcess = false;
    int error = 0;
    const int fd = open_lock_handle(root, inProcess, error);
    if (fd < 0)
        return nullptr;
    return std::make_shared<OpenFolder>(fd, root);
}

bool WindowsPlatform::folder_still_at(const OpenFolder &folder, const std::string &root, const MountIdentity &mount)
{
    if (folder.fd < 0)
        return Platform::folder_still_at(folder, root, mount);
    // The call gets a handle of its own: it may outlast the folder's.
    HANDLE held = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(folder.fd)),
                         GetCurrentProcess(), &held, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    const auto copy = std::make_shared<Handle>(held);
    const auto then = std::make_shared<MountIdentity>();
    const auto ok = std::make_shared<bool>(false);
    MountIdentity now;
    if (!calls.run(windows_paths::volume_of(root), [copy, then, ok] { *ok = identity_of(copy->handle, *then); })
        || !*ok || !root_identity(root, now))
        return false;
    return *then == now && now == mount;
}

void WindowsPlatform::set_answer_limit(std::chrono::milliseconds limit)
{
    calls.set_limit(limit);
}

Platform &system_platform()
{
    static WindowsPlatform platform;
    return platform;
}
