#pragma once
// The reader that a search found, as a value: the root of its volume, the
// mount that was there when it was found, the identity block it gave, and
// what re-finds it after a restart (label, UUID, USB port). Every command and
// every read of the two channels asks the binding for its file path, so they
// reach that one filesystem or nothing: a letter or a root is never looked up
// again into whatever volume happens to stand there now: the binding holds a
// handle on the reader's folder, and every path it gives goes through it.

#include "device/platform.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A file in a folder (a volume's root, a folder handle's prefix).
std::string file_in_folder(const std::string &folder, const char *name);

class ReaderBinding {
public:
    // Binds to the volume at `root`; false, and unbound, when the platform
    // cannot tell what is mounted there.
    bool bind(Platform &platform, const std::string &root);
    // Keeps the identity block read through the binding.
    void keep_identity_block(const uint8_t *data, size_t length);
    void clear();
    // This binding without its folder handle: for comparing with
    // (same_mount) once the operation that found it has ended.
    ReaderBinding identity_only() const;

    bool bound() const { return !rootPath.empty(); }
    const std::string &root() const { return rootPath; }
    const VolumeIdentity &volume() const { return identity; }
    const std::vector<uint8_t> &identity_block() const { return block; }

    // The path of `name` in the reader's folder, through the handle on it
    // taken when it was bound, while that folder is still the one at the
    // root, on the same mount, and still holds the marker file; empty
    // otherwise, so that nothing is read from or created anywhere else. A
    // folder unmounted (even lazily), renamed or swapped between this check
    // and the use of the path is still the reader's: the path leads nowhere
    // else.
    std::string file(Platform &platform, const char *name) const;
    // The same without looking for the marker file again: for an operation
    // that holds a file of the folder open, which it opened after the marker
    // was seen there.
    std::string held_file(Platform &platform, const char *name) const;
    // The path `file()` gives for `name`, whatever the folder's state.
    std::string path_of(const char *name) const;

    // Whether the volume described by `candidate` is this reader come back
    // after a restart. A folder named as a volume is only itself; otherwise
    // the USB port decides when both sides know it, else the UUID, else the
    // label; with none of them known on both sides it is not.
    bool same_reader(const VolumeIdentity &candidate) const;
    // Whether `other` was bound to the same mount at the same root: the very
    // volume this one reaches, not merely the same reader.
    bool same_mount(const ReaderBinding &other) const;

private:
    std::string rootPath;
    VolumeIdentity identity;
    std::shared_ptr<OpenFolder> folder;
    std::vector<uint8_t> block;
};
