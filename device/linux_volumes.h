#pragma once
// Volumes on Linux: which mounted filesystems are candidates for the reader
// and in what order, whether one is removable, its label, and what identifies it
// (mount, UUID, USB port). Mounts come from /proc/self/mountinfo, labels and
// UUIDs from udev (through libudev, else the /dev/disk/by-label links), USB
// ports from /sys. When
// directories are named (name_volumes) or MDREADER_VOLUMES is set, the
// directories listed (there colon-separated, in that order) are the volumes
// instead, each removable with its directory name as label.

#include "device/platform.h"

#include <map>
#include <string>
#include <vector>

namespace linux_volumes {

// The directories to take as the volumes instead, in this order (the command
// line's --reader); they win over MDREADER_VOLUMES. Set before any search.
void name_volumes(const std::vector<std::string> &roots);

// Candidate roots: removable volumes first, so fixed disks do not use up the
// letters; each group sorted by mount point.
std::vector<std::string> candidates();
bool removable(const std::string &root);
// Empty for an unlabelled filesystem; false only when `root` is no volume.
bool label(const std::string &root, std::string &text);
// The mount at `root`, whose root folder statx saw on `device`, with its
// mount id where the kernel tells one.
MountIdentity mount_identity_of(const std::string &root, uint64_t device, bool hasMountId, uint64_t mountId);
// The volume at `root`, which is mounted as `mount`: its label, UUID and USB port.
bool volume_identity(const std::string &root, const MountIdentity &mount, VolumeIdentity &identity);

// The filesystem label among udev's properties ID_FS_LABEL_ENC and
// ID_FS_LABEL; empty when it has none.
std::string udev_label(const std::map<std::string, std::string> &properties);
// The USB device a block device's sysfs path hangs on ("/sys/.../usb1/1-2"),
// empty when it is not on USB.
std::string usb_device_path(const std::string &sysfsPath);

} // namespace linux_volumes
