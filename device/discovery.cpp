#include "device/device.h"

#include "device/letters.h"
#include "device/platform.h"

#include <climits>
#include <cstring>

DeviceState device_state;

namespace {

constexpr size_t kLabelMax = 18;

// Stores the volume's root in driveRoot; false when it does not fit.
bool set_drive_root(const std::string &root)
{
    if (root.size() >= sizeof device_state.driveRoot)
        return false;
    std::memcpy(device_state.driveRoot, root.c_str(), root.size() + 1);
    return true;
}

} // namespace

bool find_device(const char *start)
{
    char first = 'A';
    if (start && *start >= 'a' && *start <= 'z')
        first = static_cast<char>(*start - 'a' + 'A');
    device_state.driveLetter = first;

    Platform &platform = current_platform();
    const std::vector<std::string> volumes = platform.volumes();
    for (char letter = first; letter <= 'Z'; ++letter) {
        const std::string *root = device_letters::volume_for(volumes, letter);
        if (!root)
            continue;
        device_state.driveLetter = letter;
        if (!set_drive_root(*root))
            continue;
        if (!platform.is_removable(*root))
            continue;

        std::string label;
        if (platform.volume_label(*root, label)) {
            const size_t n = label.size() < kLabelMax ? label.size() : kLabelMax;
            std::memcpy(device_state.volumeLabel, label.data(), n);
            device_state.volumeLabel[n] = '\0';
        }

        // A short identity block reads as zeros past its end, never as what
        // an earlier read left in the buffer.
        std::memset(device_state.channelBuffer, 0, sizeof device_state.channelBuffer);
        const std::string marker = device_letters::file_path(*root, kMarkerFile);
        if (read_device_file(marker.c_str(), device_state.channelBuffer,
                             sizeof device_state.channelBuffer, kIdentityOffset) != 0) {
            std::memcpy(device_state.firmwareTag, device_state.channelBuffer, 16);
            return true;
        }
    }
    return false;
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
