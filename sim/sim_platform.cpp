/*
 * Puts simulated volumes behind those of an optional base platform and answers each call by root
 * or path: first from the simulated list, otherwise from the base if reaches_base() allows it. A
 * volume is either a reader, which serves its own files, or a plain map of file contents. One
 * mutex guards the list, the access log and the call counts; helpers ending in _locked, the volume
 * finders and record() expect it to be held. Reads and writes of a reader's files run with the
 * mutex released, on a shared_ptr copied under it. A list change raises a counter that wakes the
 * watches, and a reader's restart is noticed after a write to it.
 */
#include "sim/sim_platform.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

// Roots are unique in the process, so platforms stacked on one another never
// shadow each other's volumes.
std::string next_root()
{
    // Atomic because each platform has its own mutex while this counter is shared by them all. It
    // is raised before use, so the first root is "sim:/volume1".
    static std::atomic<unsigned> volumes{0};
    return "sim:/volume" + std::to_string(++volumes);
}

uint64_t next_mount_id()
{
    // The first id given out is 101. A fresh one for each mounting lets a caller holding an old
    // identity see that the volume was mounted again, even at the same root.
    static std::atomic<uint64_t> mounts{100};
    return ++mounts;
}

} // namespace

SimPlatform::SimPlatform(Platform *basePlatform)
    : base(basePlatform)
{
}

std::string SimPlatform::add(std::unique_ptr<Volume> volume)
{
    std::lock_guard<std::mutex> lock(mutex);
    volume->root = next_root();
    // The root's number also makes the device number and the default USB path: "sim:/volume3" gets
    // device 0x5D03 and "sim-usb/3". Both stay as they are when the volume later moves to another
    // root.
    const std::string number = volume->root.substr(std::strlen("sim:/volume"));
    volume->device = 0x5D00 + std::stoull(number);
    volume->mountId = next_mount_id();
    if (volume->plain.usbPath.empty())
        volume->plain.usbPath = "sim-usb/" + number;
    // Restarts from before the volume was added are taken as seen, so they cannot trigger a
    // replug.
    if (volume->reader)
        volume->restartsSeen = volume->reader->counters().restarts;
    simulated.push_back(std::move(volume));
    changed_locked();
    return simulated.back()->root;
}

std::string SimPlatform::add_reader(std::shared_ptr<Reader> reader, const std::string &label, bool removable)
{
    auto volume = std::make_unique<Volume>();
    volume->reader = std::move(reader);
    volume->plain.label = label;
    volume->plain.removable = removable;
    return add(std::move(volume));
}

std::string SimPlatform::add_volume(PlainVolume plain)
{
    auto volume = std::make_unique<Volume>();
    volume->plain = std::move(plain);
    return add(std::move(volume));
}

// Finds hidden volumes too, so that they can still be removed or hidden again; volume_of_root()
// leaves them out. The mutex must be held. The pointer outlives a reordering, since the list moves
// owning pointers and not the volumes themselves.
SimPlatform::Volume *SimPlatform::any_volume(const std::string &root)
{
    for (const auto &volume : simulated) {
        if (volume->root == root && !volume->removed)
            return volume.get();
    }
    return nullptr;
}

SimPlatform::Volume *SimPlatform::volume_of_root(const std::string &root)
{
    Volume *volume = any_volume(root);
    return volume && volume->reachable() ? volume : nullptr;
}

SimPlatform::Volume *SimPlatform::volume_of_path(const std::string &path, std::string &name)
{
    for (const auto &volume : simulated) {
        if (!volume->reachable())
            continue;
        const std::string &root = volume->root;
        // The path must go on with a slash and at least one character after the root. This keeps
        // "sim:/volume12/a" from matching the root "sim:/volume1".
        if (path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0
            && path[root.size()] == '/') {
            name = path.substr(root.size() + 1);
            // Volumes are flat: a name with a further slash is in no volume, even though its root
            // matched.
            return name.find('/') == std::string::npos ? volume.get() : nullptr;
        }
    }
    return nullptr;
}

// The counter, not the notification, is what a watch compares, so a change made while nobody waits
// is still seen at the next wait.
void SimPlatform::changed_locked()
{
    ++listChanges;
    listChanged.notify_all();
}

// Changes the mount id in either case. With moveRoot the old root stops matching at once, because
// lookups compare against the current root.
void SimPlatform::mount_again_locked(Volume &volume, bool moveRoot)
{
    if (moveRoot)
        volume.root = next_root();
    volume.mountId = next_mount_id();
    changed_locked();
}

void SimPlatform::hide_locked(Volume &volume, int lookups, bool moveRoot)
{
    // With no look-ups to miss, the volume is mounted anew on the spot, which also ends a hiding
    // still under way. Otherwise the list changes twice: now, and when volumes() has counted the
    // look-ups down.
    if (lookups <= 0) {
        volume.hiddenLookups = 0;
        mount_again_locked(volume, moveRoot);
        return;
    }
    volume.hiddenLookups = lookups;
    volume.moveOnReturn = moveRoot;
    changed_locked();
}

void SimPlatform::notice_restart_locked(Volume &volume)
{
    if (!volume.reader)
        return;
    const uint64_t restarts = volume.reader->counters().restarts;
    // Compares for a difference only, so several restarts since the last check cause one replug.
    // The new count is stored even when replugging is off, so a restart noticed then is not acted
    // on later.
    if (restarts == volume.restartsSeen)
        return;
    volume.restartsSeen = restarts;
    if (volume.replugLookups >= 0 && !volume.removed)
        hide_locked(volume, volume.replugLookups, volume.replugMoves);
}

bool SimPlatform::remove_volume(const std::string &root)
{
    std::lock_guard<std::mutex> lock(mutex);
    Volume *volume = any_volume(root);
    if (!volume)
        return false;
    // Only marks the volume. Its root is no longer found from here on, so a second removal returns
    // false.
    volume->removed = true;
    changed_locked();
    return true;
}

bool SimPlatform::move_volume(const std::string &root, size_t position)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = std::find_if(simulated.begin(), simulated.end(), [&](const std::unique_ptr<Volume> &v) {
        return v->root == root && !v->removed;
    });
    if (it == simulated.end())
        return false;
    std::unique_ptr<Volume> volume = std::move(*it);
    simulated.erase(it);
    // The position counts after the volume has been taken out. With A, B, C in the list, moving A
    // to 1 gives B, A, C, and moving it to 9 is cut to 2 and gives B, C, A.
    const size_t at = std::min(position, simulated.size());
    simulated.insert(simulated.begin() + static_cast<long>(at), std::move(volume));
    changed_locked();
    return true;
}

bool SimPlatform::hide_volume(const std::string &root, int lookups, bool moveRoot)
{
    std::lock_guard<std::mutex> lock(mutex);
    Volume *volume = any_volume(root);
    if (!volume)
        return false;
    hide_locked(*volume, lookups, moveRoot);
    return true;
}

bool SimPlatform::replug_on_restart(const std::string &root, int lookups, bool moveRoot)
{
    std::lock_guard<std::mutex> lock(mutex);
    Volume *volume = any_volume(root);
    if (!volume)
        return false;
    // Zero is a setting of its own: the volume is mounted anew at a restart without missing from a
    // list first. All negative values are stored as -1, which turns replugging off.
    volume->replugLookups = lookups < 0 ? -1 : lookups;
    volume->replugMoves = moveRoot;
    return true;
}

std::string SimPlatform::root_of(const std::shared_ptr<Reader> &reader)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &volume : simulated) {
        if (volume->reader == reader && volume->reachable())
            return volume->root;
    }
    return std::string();
}

bool SimPlatform::plain_file(const std::string &root, const std::string &name, std::vector<uint8_t> &content)
{
    std::lock_guard<std::mutex> lock(mutex);
    Volume *volume = volume_of_root(root);
    if (!volume || volume->reader)
        return false;
    const auto file = volume->plain.files.find(name);
    if (file == volume->plain.files.end())
        return false;
    content = file->second;
    return true;
}

// Callers must check this before they use base, as it is also what rules out a null base.
bool SimPlatform::reaches_base(const std::string &path) const
{
    if (!base)
        return false;
    // A simulated root that is not ours may belong to a simulated platform
    // below; it must never become a relative path on the real filesystem.
    return path.compare(0, 5, "sim:/") != 0 || dynamic_cast<SimPlatform *>(base) != nullptr;
}

std::vector<std::string> SimPlatform::volumes()
{
    std::vector<std::string> roots;
    // The base is asked before the mutex is taken, so its look-up does not hold up calls on the
    // simulated volumes.
    if (base)
        roots = base->volumes();
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &volume : simulated) {
        if (volume->removed)
            continue;
        // Only this method counts the look-ups down. With hiddenLookups at 2, this call and the
        // next leave the volume out; the next one also mounts it anew, so it is reachable by root
        // from then on and listed by the third.
        if (volume->hiddenLookups > 0) {
            // This look-up misses it; after the last one it is mounted anew.
            if (--volume->hiddenLookups == 0)
                mount_again_locked(*volume, volume->moveOnReturn);
            continue;
        }
        roots.push_back(volume->root);
    }
    return roots;
}

bool SimPlatform::is_removable(const std::string &root)
{
    // count_call() locks the same non-recursive mutex, so it has to run before the block below
    // takes it. The block ends before the base is asked.
    count_call(root);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (Volume *volume = volume_of_root(root))
            return volume->plain.removable;
    }
    return reaches_base(root) && base->is_removable(root);
}

bool SimPlatform::volume_label(const std::string &root, std::string &label)
{
    count_call(root);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (Volume *volume = volume_of_root(root)) {
            // An unreadable label fails here and leaves the output alone, whereas
            // volume_identity() succeeds with an empty label.
            if (!volume->plain.labelReadable)
                return false;
            label = volume->plain.label;
            return true;
        }
    }
    return reaches_base(root) && base->volume_label(root, label);
}

bool SimPlatform::mount_identity(const std::string &root, MountIdentity &identity)
{
    count_call(root);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (Volume *volume = volume_of_root(root)) {
            identity.device = volume->device;
            identity.mountId = volume->mountId;
            return true;
        }
    }
    return reaches_base(root) && base->mount_identity(root, identity);
}

bool SimPlatform::volume_identity(const std::string &root, VolumeIdentity &identity)
{
    count_call(root);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (Volume *volume = volume_of_root(root)) {
            identity.mount.device = volume->device;
            identity.mount.mountId = volume->mountId;
            identity.label = volume->plain.labelReadable ? volume->plain.label : std::string();
            identity.uuid = volume->plain.uuid;
            identity.usbPath = volume->plain.usbPath;
            return true;
        }
    }
    return reaches_base(root) && base->volume_identity(root, identity);
}

bool SimPlatform::is_regular_file(const std::string &path)
{
    count_call(path);
    std::shared_ptr<Reader> reader;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(mutex);
        Volume *volume = volume_of_path(path, name);
        if (!volume)
            return reaches_base(path) && base->is_regular_file(path);
        if (!volume->reader)
            return volume->plain.files.count(name) != 0;
        // The copy keeps the reader alive once the mutex is released, so it can be asked without
        // blocking other calls.
        reader = volume->reader;
    }
    return reader->has_file(name);
}

std::shared_ptr<OpenFolder> SimPlatform::open_folder(const std::string &root)
{
    count_call(root);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Calls the implementation inherited from Platform, not the base platform, which does not
        // know this root.
        if (volume_of_root(root))
            return Platform::open_folder(root);
    }
    return reaches_base(root) ? base->open_folder(root) : nullptr;
}

bool SimPlatform::folder_still_at(const OpenFolder &folder, const std::string &root, const MountIdentity &mount)
{
    // A folder of the platform in front holds a descriptor; a simulated
    // volume is reached by its root, which its mount identity guards.
    if (folder.fd >= 0)
        return base && base->folder_still_at(folder, root, mount);
    return Platform::folder_still_at(folder, root, mount);
}

int SimPlatform::open_lock_handle(const std::string &root, bool &inProcess, int &error)
{
    count_call(root);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (volume_of_root(root)) {
            // Here -1 is not a failure: inProcess set with error 0 tells the caller that there is
            // no handle because the volume exists in this process alone. An unknown root also
            // gives -1, but with inProcess false and ENOENT.
            inProcess = true;
            error = 0;
            return -1;
        }
    }
    if (reaches_base(root))
        return base->open_lock_handle(root, inProcess, error);
    inProcess = false;
    error = ENOENT;
    return -1;
}

// Returns the number of bytes read; 0 stands for a failure as well as for the end of the file.
// Reads passed to the base are not recorded here.
uint32_t SimPlatform::read_uncached(const std::string &path, void *buffer, uint32_t length, int64_t offset)
{
    count_call(path);
    std::shared_ptr<Reader> reader;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(mutex);
        Volume *volume = volume_of_path(path, name);
        if (!volume) {
            if (!reaches_base(path)) {
                record(PlatformAccess::Read, path, offset, length, 0);
                return 0;
            }
        } else if (!volume->reader) {
            uint32_t result = 0;
            const auto file = volume->plain.files.find(name);
            if (file != volume->plain.files.end() && buffer && offset >= 0
                && static_cast<uint64_t>(offset) < file->second.size()) {
                // Cannot wrap, as the offset was just checked to lie inside the file. For a file
                // of 100 bytes, offset 90 and length 32 give 10 bytes.
                const uint64_t available = file->second.size() - static_cast<uint64_t>(offset);
                result = static_cast<uint32_t>(available < length ? available : length);
                std::memcpy(buffer, file->second.data() + offset, result);
            }
            record(PlatformAccess::Read, path, offset, length, result);
            return result;
        } else {
            reader = volume->reader;
        }
    }
    // Without a reader only the base is left: the plain and the unreachable cases have returned
    // above, the latter making sure that base is not null.
    if (!reader)
        return base->read_uncached(path, buffer, length, offset);

    // A negative offset would turn into a huge unsigned one, so it counts as a failed read without
    // asking the reader.
    const int64_t got = offset < 0 ? -1 : reader->read_file(name, static_cast<uint64_t>(offset), buffer, length);
    const uint32_t result = got > 0 ? static_cast<uint32_t>(got) : 0;
    // Taken again because record() appends to the shared log.
    std::lock_guard<std::mutex> lock(mutex);
    record(PlatformAccess::Read, path, offset, length, result);
    return result;
}

uint32_t SimPlatform::write_durable(const std::string &path, const void *buffer, uint32_t length)
{
    count_call(path);
    std::shared_ptr<Reader> reader;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(mutex);
        Volume *volume = volume_of_path(path, name);
        if (!volume) {
            if (!reaches_base(path)) {
                record(PlatformAccess::Write, path, 0, length, 0);
                return 0;
            }
        } else if (!volume->reader) {
            // A null buffer is accepted with length 0, which leaves an empty file.
            if (!buffer && length)
                return 0;
            const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
            // Replaces the whole content and creates the file if it is new; nothing of a longer
            // earlier content remains.
            volume->plain.files[name].assign(bytes, bytes + length);
            record(PlatformAccess::Write, path, 0, length, length);
            return length;
        } else {
            reader = volume->reader;
        }
    }
    if (!reader)
        return base->write_durable(path, buffer, length);

    const int64_t written = reader->write_file(name, buffer, length);
    const uint32_t result = written > 0 ? static_cast<uint32_t>(written) : 0;
    std::lock_guard<std::mutex> lock(mutex);
    record(PlatformAccess::Write, path, 0, length, result);
    // This is the one place where restarts are noticed, so a restart that came about otherwise
    // shows at the next write to the reader. Each volume showing this reader is checked. The
    // writer still gets its result, even if its volume has just vanished or moved.
    for (const auto &volume : simulated) {
        if (volume->reader == reader)
            notice_restart_locked(*volume);
    }
    return result;
}

namespace {

// Guards the list below and keeps switching the platform and storing it together as one step among
// concurrent installs.
std::mutex installMutex;
// Every platform ever installed: a thread may still be inside one that a
// later install replaced.
std::vector<std::unique_ptr<SimPlatform>> installedPlatforms;

} // namespace

std::shared_ptr<Reader> install_simulated_reader(const std::string &cart, const ReaderOptions &options,
                                                 std::string *error)
{
    Cartridge cartridge;
    // Parsed before anything is switched, so a bad cart string leaves the current platform in
    // place.
    if (!Cartridge::parse(cart, cartridge, error))
        return nullptr;
    auto reader = std::make_shared<Reader>(std::move(cartridge), options);
    // Built on the system platform rather than the one now installed, so a second install replaces
    // the first reader instead of adding another volume beside it.
    auto platform = std::make_unique<SimPlatform>(&system_platform());
    platform->add_reader(reader);
    std::lock_guard<std::mutex> lock(installMutex);
    set_platform(platform.get());
    installedPlatforms.push_back(std::move(platform));
    return reader;
}

std::shared_ptr<Reader> install_simulated_reader(const std::string &cart, std::string *error)
{
    return install_simulated_reader(cart, ReaderOptions(), error);
}

void uninstall_simulated_reader()
{
    // The installed platforms are kept, not destroyed, so a thread still inside one can finish its
    // call.
    std::lock_guard<std::mutex> lock(installMutex);
    set_platform(nullptr);
}

} // namespace sim
