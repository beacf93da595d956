#include "device/linux_volumes.h"

#include "device/udev.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace linux_volumes {

namespace {

struct MountEntry {
    std::string point;
    std::string fsRoot;   // the folder of the filesystem mounted there
    uint64_t mountId = 0;
    unsigned major = 0;
    unsigned minor = 0;
};

bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

// Mount points in mountinfo escape space, tab, newline and backslash as \ooo.
std::string unescape_octal(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && is_octal(text[i + 1])
            && is_octal(text[i + 2]) && is_octal(text[i + 3])) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Every mount of a filesystem that lives on a block device. Pseudo
// filesystems (major 0) can never be the reader.
std::vector<MountEntry> all_block_mounts()
{
    std::vector<MountEntry> all;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, point;
        if (!(fields >> id >> parent >> devno >> root >> point))
            continue;
        MountEntry entry;
        if (std::sscanf(devno.c_str(), "%u:%u", &entry.major, &entry.minor) != 2 || entry.major == 0)
            continue;
        entry.mountId = std::strtoull(id.c_str(), nullptr, 10);
        entry.point = unescape_octal(point);
        entry.fsRoot = unescape_octal(root);
        all.push_back(entry);
    }
    return all;
}

// One mount per block device, sorted by mount point. Of several mounts of
// one device the one showing the whole filesystem (root "/") is taken, so a
// bind mount of a subfolder never stands for the volume.
std::vector<MountEntry> block_mounts()
{
    std::vector<MountEntry> all = all_block_mounts();
    std::sort(all.begin(), all.end(), [](const MountEntry &a, const MountEntry &b) {
        const bool aWhole = a.fsRoot == "/";
        const bool bWhole = b.fsRoot == "/";
        if (aWhole != bWhole)
            return aWhole;
        return a.point < b.point;
    });
    std::vector<MountEntry> unique;
    std::set<std::pair<unsigned, unsigned>> seen;
    for (const MountEntry &entry : all) {
        if (seen.insert({entry.major, entry.minor}).second)
            unique.push_back(entry);
    }
    std::sort(unique.begin(), unique.end(),
              [](const MountEntry &a, const MountEntry &b) { return a.point < b.point; });
    return unique;
}

bool find_mount(const std::string &root, MountEntry &found)
{
    for (const MountEntry &entry : block_mounts()) {
        if (entry.point == root) {
            found = entry;
            return true;
        }
    }
    return false;
}

// The directories named by name_volumes(); none named when not engaged.
struct NamedVolumes {
    bool named = false;
    std::vector<std::string> roots;
};
NamedVolumes namedVolumes;

// The directories named, else those listed in MDREADER_VOLUMES; false when
// neither is.
bool listed_volumes(std::vector<std::string> &out)
{
    if (namedVolumes.named) {
        out = namedVolumes.roots;
        return true;
    }
    const char *list = std::getenv("MDREADER_VOLUMES");
    if (!list)
        return false;
    std::string item;
    std::istringstream in(list);
    while (std::getline(in, item, ':')) {
        if (!item.empty())
            out.push_back(item);
    }
    return true;
}

std::string read_first_line(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// udev names labels with \xHH escapes for unsafe characters.
std::string unescape_hex(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x'
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string sysfs_path(unsigned major, unsigned minor)
{
    const std::string link = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    char resolved[PATH_MAX];
    if (!realpath(link.c_str(), resolved))
        return std::string();
    return resolved;
}

bool removable_device(unsigned major, unsigned minor)
{
    const std::string device = sysfs_path(major, minor);
    if (device.empty())
        return false;
    if (!usb_device_path(device).empty())
        return true;
    // A partition's removable flag lives on its disk, the parent directory.
    if (read_first_line(device + "/removable") == "1")
        return true;
    const std::string disk = device.substr(0, device.rfind('/'));
    return read_first_line(disk + "/removable") == "1";
}

// udev's label properties of the block device; false when udev has none
// (an unlabelled filesystem, no udev database, no libudev).
bool udev_entry(unsigned major, unsigned minor, std::map<std::string, std::string> &properties)
{
    properties.clear();
    for (const char *name : {"ID_FS_LABEL_ENC", "ID_FS_LABEL"}) {
        std::string value;
        if (libudev::block_property(makedev(major, minor), name, value))
            properties[name] = value;
    }
    return !properties.empty();
}

// The label as a /dev/disk/by-label link names it, for systems where udev
// does not say; empty when no link leads to the device.
std::string linked_label(unsigned major, unsigned minor)
{
    const char *byLabel = "/dev/disk/by-label";
    DIR *dir = opendir(byLabel);
    if (!dir)
        return std::string();
    std::string label;
    while (dirent *item = readdir(dir)) {
        if (item->d_name[0] == '.')
            continue;
        struct stat st;
        const std::string link = std::string(byLabel) + "/" + item->d_name;
        if (stat(link.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && major(st.st_rdev) == major
            && minor(st.st_rdev) == minor) {
            label = unescape_hex(item->d_name);
            break;
        }
    }
    closedir(dir);
    return label;
}

std::string directory_name(const std::string &root)
{
    std::string path = root;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void name_volumes(const std::vector<std::string> &roots)
{
    namedVolumes.named = true;
    namedVolumes.roots = roots;
}

std::vector<std::string> candidates()
{
    std::vector<std::string> roots;
    if (listed_volumes(roots))
        return roots;
    std::vector<std::string> fixed;
    for (const MountEntry &entry : block_mounts())
        (removable_device(entry.major, entry.minor) ? roots : fixed).push_back(entry.point);
    roots.insert(roots.end(), fixed.begin(), fixed.end());
    return roots;
}

bool removable(const std::string &root)
{
    std::vector<std::string> listed;
    if (listed_volumes(listed))
        return std::find(listed.begin(), listed.end(), root) != listed.end();
    MountEntry entry;
    return find_mount(root, entry) && removable_device(entry.major, entry.minor);
}

bool label(const std::string &root, std::string &text)
{
    std::vector<std::string> listed;
    if (listed_volumes(listed)) {
        const std::string name = directory_name(root);
        if (name.empty())
            return false;
        text = name;
        return true;
    }
    MountEntry entry;
    if (!find_mount(root, entry))
        return false;
    std::map<std::string, std::string> properties;
    text = udev_entry(entry.major, entry.minor, properties) ? udev_label(properties)
                                                            : linked_label(entry.major, entry.minor);
    return true;
}

MountIdentity mount_identity_of(const std::string &root, uint64_t device, bool hasMountId, uint64_t mountId)
{
    MountIdentity identity;
    identity.device = device;
    identity.mountId = hasMountId ? mountId : 0;
    if (!hasMountId) {
        // Kernels before 5.8: the mount whose point this is, if any.
        for (const MountEntry &entry : all_block_mounts()) {
            if (entry.point == root)
                identity.mountId = entry.mountId;
        }
    }
    return identity;
}

bool volume_identity(const std::string &root, const MountIdentity &mount, VolumeIdentity &identity)
{
    VolumeIdentity found;
    found.mount = mount;
    if (!label(root, found.label))
        return false;
    std::vector<std::string> listed;
    if (listed_volumes(listed)) {
        found.folder = root;
        identity = found;
        return true;
    }
    const unsigned major = major(found.mount.device);
    const unsigned minor = minor(found.mount.device);
    if (major != 0) {
        libudev::block_property(makedev(major, minor), "ID_FS_UUID", found.uuid);
        found.usbPath = usb_device_path(sysfs_path(major, minor));
    }
    identity = found;
    return true;
}

std::string udev_label(const std::map<std::string, std::string> &properties)
{
    // ID_FS_LABEL has unsafe characters replaced; the _ENC form keeps them
    // as \xHH escapes.
    const auto encoded = properties.find("ID_FS_LABEL_ENC");
    if (encoded != properties.end())
        return unescape_hex(encoded->second);
    const auto plain = properties.find("ID_FS_LABEL");
    return plain != properties.end() ? plain->second : std::string();
}

std::string usb_device_path(const std::string &sysfsPath)
{
    // .../usb1/1-2/1-2:1.0/host6/...: after the bus folder ("usb1") come the
    // folders of the hub ports down to the device ("1-2", "1-2.4"); the
    // device's interfaces carry a colon.
    std::vector<std::string> parts;
    std::istringstream in(sysfsPath);
    std::string part;
    while (std::getline(in, part, '/'))
        parts.push_back(part);
    size_t bus = 0;
    while (bus < parts.size()
           && !(parts[bus].size() > 3 && parts[bus].compare(0, 3, "usb") == 0
                && std::all_of(parts[bus].begin() + 3, parts[bus].end(),
                               [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })))
        ++bus;
    size_t device = bus;
    while (device + 1 < parts.size() && parts[device + 1].find('-') != std::string::npos
           && parts[device + 1].find(':') == std::string::npos)
        ++device;
    if (bus >= parts.size() || device == bus)
        return std::string();
    std::string path;
    for (size_t i = 0; i <= device; ++i)
        path += (i ? "/" : "") + parts[i];
    return path;
}

} // namespace linux_volumes
