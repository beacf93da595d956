/*
 * Each override hands its arguments unchanged to one wrapped Platform and returns that object's
 * answer, with out parameters filled in directly by it. Forwarding goes one way: when the wrapped
 * object calls its own methods, a derived class's overrides are not consulted, so a double must
 * override each entry point its caller uses.
 */
#pragma once
// A Platform that passes every call on to another one; test doubles derive
// from it and change only the calls they are about.

#include "device/platform.h"

class ForwardingPlatform : public Platform {
public:
    // Binds a reference and takes no ownership, so the wrapped platform must outlive this object.
    explicit ForwardingPlatform(Platform &inner) : inner(inner) {}

    std::vector<std::string> volumes() override { return inner.volumes(); }
    bool is_removable(const std::string &root) override { return inner.is_removable(root); }
    bool volume_label(const std::string &root, std::string &label) override
    {
        return inner.volume_label(root, label);
    }
    bool mount_identity(const std::string &root, MountIdentity &identity) override
    {
        return inner.mount_identity(root, identity);
    }
    bool volume_identity(const std::string &root, VolumeIdentity &identity) override
    {
        return inner.volume_identity(root, identity);
    }
    bool is_regular_file(const std::string &path) override { return inner.is_regular_file(path); }
    uint32_t read_uncached(const std::string &path, void *buffer, uint32_t length, int64_t offset) override
    {
        return inner.read_uncached(path, buffer, length, offset);
    }
    uint32_t write_durable(const std::string &path, const void *buffer, uint32_t length) override
    {
        return inner.write_durable(path, buffer, length);
    }
    std::shared_ptr<OpenFolder> open_folder(const std::string &root) override { return inner.open_folder(root); }
    // Passes on whatever folder the caller holds, including one made by a derived class's own
    // open_folder, so override the two with each other in mind.
    bool folder_still_at(const OpenFolder &folder, const std::string &root, const MountIdentity &mount) override
    {
        return inner.folder_still_at(folder, root, mount);
    }
    int open_lock_handle(const std::string &root, bool &inProcess, int &error) override
    {
        return inner.open_lock_handle(root, inProcess, error);
    }
    std::unique_ptr<VolumeWatch> watch_volumes() override { return inner.watch_volumes(); }

protected:
    // Protected so that an override can add its own step and still reach the wrapped call.
    Platform &inner;
};
