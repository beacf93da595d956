#pragma once
// The simulated reader inside the process: a Platform that shows the volumes
// of another platform (the Linux one, or none) followed by simulated volumes,
// either simulated readers or plain volumes holding a few files (a memory
// stick without the marker, a fixed disk with it, a marker cut short). Their
// roots are "sim:/volume<N>" with N unique in the process, so no path of
// theirs reaches the real filesystem.
//
// The list can change between calls as it does on a real system: volumes are
// removed, reordered, mounted again elsewhere, or vanish for a number of
// look-ups of the list and come back (as a reader's drive does when the
// reader restarts). A volume mounted again gets a new mount id; one that is
// gone or hidden answers nothing under any root.

#include "device/platform.h"
#include "sim/reader.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

constexpr const char *kReaderLabel = "MD READER";

struct PlainVolume {
    bool removable = true;
    std::string label = "USB STICK";
    bool labelReadable = true;
    std::string uuid;
    // Empty: a USB port of its own, "sim-usb/<N>".
    std::string usbPath;
    std::map<std::string, std::vector<uint8_t>> files;
};

// One call into a simulated volume, as the access log keeps it.
struct PlatformAccess {
    enum Kind { Read, Write } kind;
    std::string path;
    int64_t offset;
    uint32_t length;
    uint32_t result;
};

class SimPlatform : public Platform {
public:
    // `base` (not owned) supplies the volumes in front of the simulated ones.
    explicit SimPlatform(Platform *base = nullptr);

    // Adds a volume behind the others and returns its root.
    std::string add_reader(std::shared_ptr<Reader> reader, const std::string &label = kReaderLabel,
                           bool removable = true);
    std::string add_volume(PlainVolume volume);

    // --- the volume list changing between calls ---
    // Takes the volume out for good; false when there is no such volume.
    bool remove_volume(const std::string &root);
    // Moves the volume to `position` in the list (past the end: last).
    bool move_volume(const std::string &root, size_t position);
    // The volume vanishes for the next `lookups` lists of volumes() and then
    // comes back mounted anew, at its old root or, with `moveRoot`, at a new one.
    bool hide_volume(const std::string &root, int lookups, bool moveRoot);
    // From now on every restart of the volume's reader does what hide_volume
    // does; a negative `lookups` stops it.
    bool replug_on_restart(const std::string &root, int lookups, bool moveRoot);
    // Where the reader's volume is mounted now; empty while it is gone or hidden.
    std::string root_of(const std::shared_ptr<Reader> &reader);

    // The content of a file of a plain volume; false when it is not there.
    bool plain_file(const std::string &root, const std::string &name, std::vector<uint8_t> &content);

    // Off by default; when on, every read and write of a simulated volume is
    // recorded.
    void set_access_log(bool enabled);
    std::vector<PlatformAccess> accesses();
    void clear_accesses();
    // How many calls named the simulated volume at `root` or a file on it,
    // whatever they asked (a look-up, a read, a write, a handle) and whether
    // it answered, since the platform was made. Always counted.
    uint64_t calls_on(const std::string &root);

    std::vector<std::string> volumes() override;
    bool is_removable(const std::string &root) override;
    bool volume_label(const std::string &root, std::string &label) override;
    bool mount_identity(const std::string &root, MountIdentity &identity) override;
    bool volume_identity(const std::string &root, VolumeIdentity &identity) override;
    bool is_regular_file(const std::string &path) override;
    uint32_t read_uncached(const std::string &path, void *buffer,
                           uint32_t length, int64_t offset) override;
    uint32_t write_durable(const std::string &path, const void *buffer,
                           uint32_t length) override;
    // Simulated volumes live in this process only (empty key); the base's
    // volumes keep the base's key.
    int open_lock_handle(const std::string &root, bool &inProcess, int &error) override;
    std::shared_ptr<OpenFolder> open_folder(const std::string &root) override;
    bool folder_still_at(const OpenFolder &folder, const std::string &root, const MountIdentity &mount) override;
    // Tells of every change of the list above (a volume added, taken out,
    // moved, hidden or mounted anew), and of the base's own changes.
    std::unique_ptr<VolumeWatch> watch_volumes() override;
    // Waits at most `timeoutMs` for the list to change after change number
    // `seen`; true, with `seen` brought up to date, when it did.
    bool wait_for_change(uint64_t &seen, int timeoutMs);

private:
    struct Volume {
        std::string root;
        std::shared_ptr<Reader> reader;
        PlainVolume plain;
        uint64_t device = 0;
        uint64_t mountId = 0;
        bool removed = false;
        int hiddenLookups = 0;       // lists of volumes() still to miss it
        bool moveOnReturn = false;
        int replugLookups = -1;      // hide_volume on every restart; -1: never
        bool replugMoves = false;
        uint64_t restartsSeen = 0;
        bool reachable() const { return !removed && hiddenLookups == 0; }
    };
    std::string add(std::unique_ptr<Volume> volume);
    Volume *any_volume(const std::string &root);
    Volume *volume_of_root(const std::string &root);
    // The simulated volume holding `path` and the file name in it.
    Volume *volume_of_path(const std::string &path, std::string &name);
    void hide_locked(Volume &volume, int lookups, bool moveRoot);
    void mount_again_locked(Volume &volume, bool moveRoot);
    void notice_restart_locked(Volume &volume);
    // One more change of the list, for the watches.
    void changed_locked();
    bool reaches_base(const std::string &path) const;
    void record(PlatformAccess::Kind kind, const std::string &path, int64_t offset,
                uint32_t length, uint32_t result);
    // One more call naming `rootOrPath`, for calls_on().
    void count_call(const std::string &rootOrPath);

    Platform *base;
    std::mutex mutex;
    // In list order. Removed volumes stay (marked) so that a thread still
    // holding one never sees it freed.
    std::vector<std::unique_ptr<Volume>> simulated;
    bool logAccesses = false;
    std::vector<PlatformAccess> accessLog;
    std::map<std::string, uint64_t> callsByRoot;
    uint64_t listChanges = 0;
    std::condition_variable listChanged;
};

// Builds a reader from a CART string (see sim/cartridge.h) and installs a
// platform that shows it as one more removable volume after the Linux ones.
// Returns the reader, or null with a one-line reason in *error. A later call
// replaces the reader; the platforms stay alive for threads still using them.
std::shared_ptr<Reader> install_simulated_reader(const std::string &cart, const ReaderOptions &options,
                                                 std::string *error);
std::shared_ptr<Reader> install_simulated_reader(const std::string &cart, std::string *error);
// Goes back to the Linux platform alone.
void uninstall_simulated_reader();

} // namespace sim
