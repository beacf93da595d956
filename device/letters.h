#pragma once
// Drive letters on a system without them: the platform's volume i is the
// letter 'D' + i, so at most 23 volumes (D: to Z:) can be reached.

#include <string>
#include <vector>

namespace device_letters {

constexpr char kFirstLetter = 'D';
constexpr int kMaxVolumes = 'Z' - kFirstLetter + 1;

// The root of the volume behind `letter`, or nullptr when the letter stands
// for no volume (A: to C:, or past the last volume).
inline const std::string *volume_for(const std::vector<std::string> &volumes, char letter)
{
    const int index = letter - kFirstLetter;
    if (index < 0 || index >= kMaxVolumes || index >= static_cast<int>(volumes.size()))
        return nullptr;
    return &volumes[static_cast<size_t>(index)];
}

// A file in the root folder of a volume.
inline std::string file_path(const std::string &root, const char *name)
{
    if (!root.empty() && root.back() == '/')
        return root + name;
    return root + "/" + name;
}

} // namespace device_letters
