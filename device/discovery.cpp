#include "device/device.h"

#include "device/letters.h"
#include "device/platform.h"

#include <climits>
#include <cstring>

DeviceState device_state;
ReaderBinding device_binding;

namespace {

constexpr size_t kLabelMax = 18;

// The tag's length: its 16 bytes up to the first NUL.
size_t tag_length(const uint8_t *tag)
{
    size_t n = 0;
    while (n < 16 && tag[n] != 0)
        ++n;
    return n;
}

} // namespace

void release_device()
{
    device_binding.clear();
    boot_binding.clear();
}

bool find_device(const char *start)
{
    char first = 'A';
    if (start && *start >= 'a' && *start <= 'z')
        first = static_cast<char>(*start - 'a' + 'A');
    device_state.driveLetter = first;
    // A new search forgets the last one first: after a failed search there
    // is no reader left to send to.
    device_state.driveRoot[0] = '\0';
    device_binding.clear();

    // A volume that does not answer fails the platform's calls after the
    // answer limit and is passed over like any other that is not the reader:
    // the search waits at most one limit for each such volume.
    Platform &platform = current_platform();
    const std::vector<std::string> volumes = platform.volumes();
    for (char letter = first; letter <= 'Z'; ++letter) {
        const std::string *root = device_letters::volume_for(volumes, letter);
        if (!root)
            continue;
        device_state.driveLetter = letter;
        if (!platform.is_removable(*root))
            continue;

        std::string label;
        if (platform.volume_label(*root, label)) {
            const size_t n = label.size() < kLabelMax ? label.size() : kLabelMax;
            std::memcpy(device_state.volumeLabel, label.data(), n);
            device_state.volumeLabel[n] = '\0';
        }

        // Bound before the marker is read, so the identity block and every
        // later command belong to the same mount.
        if (root->size() >= sizeof device_state.driveRoot || !device_binding.bind(platform, *root))
            continue;
        const std::string marker = device_binding.file(platform, kMarkerFile);
        // A short identity block reads as zeros past its end, never as what
        // an earlier read left in the buffer.
        std::memset(device_state.channelBuffer, 0, sizeof device_state.channelBuffer);
        if (!marker.empty()
            && read_device_file(marker.c_str(), device_state.channelBuffer,
                                sizeof device_state.channelBuffer, kIdentityOffset) != 0) {
            device_binding.keep_identity_block(device_state.channelBuffer, sizeof device_state.channelBuffer);
            std::memcpy(device_state.driveRoot, root->c_str(), root->size() + 1);
            std::memcpy(device_state.firmwareTag, device_state.channelBuffer, 16);
            return true;
        }
        device_binding.clear();
    }
    return false;
}

bool sight_reader(Platform &platform, const std::string &root, ReaderSighting &found)
{
    // The same read as find_device's: the identity block, in the buffer size
    // it uses.
    alignas(4096) uint8_t identity[sizeof device_state.channelBuffer] = {};
    const std::string marker = root + "/" + kMarkerFile;
    if (!platform.is_regular_file(marker)
        || platform.read_uncached(marker, identity, sizeof identity, kIdentityOffset) == 0)
        return false;
    std::string label;
    platform.volume_label(root, label);
    found.root = root;
    found.label = label.substr(0, kLabelMax);
    found.firmwareTag.assign(reinterpret_cast<const char *>(identity), tag_length(identity));
    return true;
}

int read_device_file(const char *path, void *buffer, uint32_t length, int32_t offset)
{
    // The count must fit the int result; a negative offset names no byte.
    if (!path || !buffer || offset < 0 || length > static_cast<uint32_t>(INT_MAX))
        return 0;
    return static_cast<int>(current_platform().read_uncached(path, buffer, length, offset));
}

void copy_volume_label(char *dest)
{
    if (dest)
        std::memcpy(dest, device_state.volumeLabel, sizeof device_state.volumeLabel);
}

void copy_firmware_tag(char *dest)
{
    if (dest)
        std::memcpy(dest, device_state.firmwareTag, sizeof device_state.firmwareTag);
}
