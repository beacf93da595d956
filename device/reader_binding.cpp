/*
 * Ties a reader to one mounted volume and builds file paths only through the folder handle opened
 * at that time. bind() sets root, identity and handle together; file() and held_file() then check
 * that the handle still matches that root and mount, and return an empty string otherwise.
 * same_mount() and same_reader() compare stored values without asking the platform.
 */
#include "device/reader_binding.h"

#include "device/protocol.h"

bool ReaderBinding::bind(Platform &platform, const std::string &root)
{
    // Cleared first, and the fields are set only after every check, so a failed bind leaves the
    // object unbound even if it was bound before.
    clear();
    VolumeIdentity found;
    if (root.empty() || !platform.volume_identity(root, found))
        return false;
    std::shared_ptr<OpenFolder> opened = platform.open_folder(root);
    // The folder opened must be the volume that was looked at.
    if (!opened || !platform.folder_still_at(*opened, root, found.mount))
        return false;
    rootPath = root;
    identity = found;
    folder = std::move(opened);
    return true;
}

void ReaderBinding::keep_identity_block(const uint8_t *data, size_t length)
{
    if (data)
        block.assign(data, data + length);
    else
        block.clear();
}

void ReaderBinding::clear()
{
    rootPath.clear();
    identity = VolumeIdentity();
    folder.reset();
    block.clear();
}

std::string ReaderBinding::file(Platform &platform, const char *name) const
{
    if (!bound() || !name || !folder)
        return std::string();
    if (!platform.folder_still_at(*folder, rootPath, identity.mount))
        return std::string();
    if (!platform.is_regular_file(file_in_folder(folder->prefix, protocol::kMarkerFile)))
        return std::string();
    return file_in_folder(folder->prefix, name);
}

ReaderBinding ReaderBinding::identity_only() const
{
    ReaderBinding copy = *this;
    // The root stays, so the copy still counts as bound, but its path methods now return empty
    // strings.
    copy.folder.reset();
    return copy;
}

std::string ReaderBinding::held_file(Platform &platform, const char *name) const
{
    if (!bound() || !name || !folder || !platform.folder_still_at(*folder, rootPath, identity.mount))
        return std::string();
    return file_in_folder(folder->prefix, name);
}

std::string ReaderBinding::path_of(const char *name) const
{
    return folder && name ? file_in_folder(folder->prefix, name) : std::string();
}

bool ReaderBinding::same_mount(const ReaderBinding &other) const
{
    return bound() && rootPath == other.rootPath && identity.mount == other.identity.mount;
}

bool ReaderBinding::same_reader(const VolumeIdentity &candidate) const
{
    if (!bound())
        return false;
    if (!identity.folder.empty() || !candidate.folder.empty())
        return identity.folder == candidate.folder;
    // The first identifier known on both sides settles it: ports 1-2 and 1-3 give false even when
    // the UUIDs match.
    if (!identity.usbPath.empty() && !candidate.usbPath.empty())
        return identity.usbPath == candidate.usbPath;
    if (!identity.uuid.empty() && !candidate.uuid.empty())
        return identity.uuid == candidate.uuid;
    if (!identity.label.empty() && !candidate.label.empty())
        return identity.label == candidate.label;
    return false;
}


std::string file_in_folder(const std::string &folder, const char *name)
{
    // A root of "/" gives "/CMD.CMD", not "//CMD.CMD".
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}
