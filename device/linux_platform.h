#pragma once
// The Linux platform. The volumes and their identities are those of
// linux_volumes.h. Reads bypass the page cache with O_DIRECT; writes are
// fsync'd before they return. The reader's files are opened only as regular
// files, never through a symlink. Every call that may wait on a volume is
// made by that volume's helper process (volume_helpers.h), and a volume that
// does not answer within the answer limit is given up.

#include "device/platform.h"
#include "device/volume_helpers.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class LinuxPlatform : public Platform {
public:
    // directIo false reads as on a filesystem that refuses O_DIRECT: buffered,
    // after dropping the file's cached pages.
    explicit LinuxPlatform(bool directIo = true);
    ~LinuxPlatform() override;

    std::vector<std::string> volumes() override;
    bool is_removable(const std::string &root) override;
    bool volume_label(const std::string &root, std::string &label) override;
    bool mount_identity(const std::string &root, MountIdentity &identity) override;
    bool volume_identity(const std::string &root, VolumeIdentity &identity) override;
    bool is_regular_file(const std::string &path) override;
    uint32_t read_uncached(const std::string &path, void *buffer,
                           uint32_t length, int64_t offset) override;
    std::unique_ptr<UncachedFile> open_uncached(const std::string &path) override;
    uint32_t write_durable(const std::string &path, const void *buffer,
                           uint32_t length) override;
    // The device number and inode of the volume's root directory.
    int open_lock_handle(const std::string &root, bool &inProcess, int &error) override;
    std::shared_ptr<OpenFolder> open_folder(const std::string &root) override;
    bool folder_still_at(const OpenFolder &folder, const std::string &root, const MountIdentity &mount) override;
    // The mount table's changes, and udev's block device events where
    // libudev is there.
    std::unique_ptr<VolumeWatch> watch_volumes() override;

    // How long a call on a volume (a lookup, opening one of its files) may
    // take before the volume counts as not answering; 5 seconds unless changed.
    void set_answer_limit(std::chrono::milliseconds limit);
    // Helpers of volumes that were given up and have not ended yet.
    size_t owed_calls() const { return calls.owed_calls(); }

    // Reads served with O_DIRECT and reads served buffered, so far.
    uint64_t direct_reads() const { return directReads.load(); }
    uint64_t buffered_reads() const { return bufferedReads.load(); }

private:
    struct Target;
    struct FolderVolumes;
    // Where a call on `path` goes; false for a folder descriptor this
    // program does not have.
    bool target_of(const std::string &path, Target &target) const;
    bool run(const Target &target, VolumeHelpers::Call &call, VolumeHelpers::Result &result,
             std::shared_ptr<VolumeHelpers::Helper> *helper = nullptr);
    // A descriptor of the folder at `root`, which the caller owns; -1 with `error`.
    int open_directory(const std::string &root, int &error);

    bool directIo;
    // Every call on a volume goes through here, bounded by the answer limit.
    VolumeHelpers calls;
    std::shared_ptr<FolderVolumes> folders;
    std::atomic<uint64_t> directReads{0};
    std::atomic<uint64_t> bufferedReads{0};
};
