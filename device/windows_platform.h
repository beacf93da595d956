#pragma once
// The Windows platform. The volumes are the drive letters, A: to Z:, in that
// order (or the folders named instead, as on Linux); whether one is removable
// comes from GetDriveTypeW, its label and serial number from
// GetVolumeInformationW. Reads go past the file cache (FILE_FLAG_NO_BUFFERING)
// through sector-aligned buffers, offsets and lengths; writes are flushed to
// the device (FlushFileBuffers) before they return. Every call that may wait
// on a volume is made on that volume's thread (windows_volume_calls.h), and
// a volume that does not answer within the answer limit is given up. Names
// are UTF-8 here and UTF-16 to the system.

#include "device/platform.h"
#include "device/windows_volume_calls.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class WindowsPlatform : public Platform {
public:
    std::vector<std::string> volumes() override;
    bool is_removable(const std::string &root) override;
    bool volume_label(const std::string &root, std::string &label) override;
    // The volume's serial number and the root folder's file index.
    bool mount_identity(const std::string &root, MountIdentity &identity) override;
    bool volume_identity(const std::string &root, VolumeIdentity &identity) override;
    bool is_regular_file(const std::string &path) override;
    uint32_t read_uncached(const std::string &path, void *buffer,
                           uint32_t length, int64_t offset) override;
    std::unique_ptr<UncachedFile> open_uncached(const std::string &path) override;
    uint32_t write_durable(const std::string &path, const void *buffer,
                           uint32_t length) override;
    // A handle of the root folder, as a C runtime descriptor.
    int open_lock_handle(const std::string &root, bool &inProcess, int &error) override;
    std::shared_ptr<OpenFolder> open_folder(const std::string &root) override;
    bool folder_still_at(const OpenFolder &folder, const std::string &root, const MountIdentity &mount) override;

    // How long a call on a volume may take before the volume counts as not
    // answering; 5 seconds unless changed.
    void set_answer_limit(std::chrono::milliseconds limit);
    size_t owed_calls() const { return calls.owed_calls(); }

private:
    // The root folder's identity, through a handle of it opened on the
    // volume's thread; false when it cannot be had in time.
    bool root_identity(const std::string &root, MountIdentity &identity);

    VolumeCalls calls;
};

namespace windows_paths {
// `path` (UTF-8, either slash) as the system takes it: UTF-16, backslashes,
// no doubled separators; empty for text that is no UTF-8.
std::wstring wide(const std::string &path);
std::string utf8(const std::wstring &text);
// The drive or named folder a path is on, as its calls are kept under.
std::string volume_of(const std::string &path);
} // namespace windows_paths
