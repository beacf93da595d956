#pragma once
// The reader that a search found, as a value: the root of its volume, the
// mount that was there when it was found, the identity block it gave, and
// what re-finds it after a restart (label, UUID, USB port). Every command and
// every read of the two channels asks the binding for its file path, so they
// reach that one filesystem or nothing: a letter or a root is never looked up
// again into whatever volume happens to stand there now.

#include "device/platform.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ReaderBinding {
public:
    // Binds to the volume at `root`; false, and unbound, when the platform
    // cannot tell what is mounted there.
    bool bind(Platform &platform, const std::string &root);
    // Keeps the identity block read through the binding.
    void keep_identity_block(const uint8_t *data, size_t length);
    void clear();

    bool bound() const { return !rootPath.empty(); }
    const std::string &root() const { return rootPath; }
    const VolumeIdentity &volume() const { return identity; }
    const std::vector<uint8_t> &identity_block() const { return block; }

    // The path of `name` on the reader's volume while the same mount is at
    // the root and still holds the marker file; empty otherwise, so that
    // nothing is read from or created anywhere else.
    std::string file(Platform &platform, const char *name) const;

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
    std::vector<uint8_t> block;
};
