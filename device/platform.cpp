/*
 * Keeps two process-wide pointers and resolves them at each lookup: the trace first, then the
 * installed platform, then the system's own. The base class defaults here work from plain paths,
 * building on read_uncached and mount_identity.
 */
#include "device/platform.h"

#include <atomic>
#include <utility>

#include <unistd.h>

namespace {
std::atomic<Platform *> installed{nullptr};
std::atomic<Platform *> trace{nullptr};

// Holds a reference, so the platform must outlive this object. Each read passes the path again, so
// a file replaced between reads is read in its new form.
class PathFile : public UncachedFile {
public:
    PathFile(Platform &platform, std::string path) : platform(platform), path(std::move(path)) {}
    uint32_t read(void *buffer, uint32_t length, int64_t offset) override
    {
        return platform.read_uncached(path, buffer, length, offset);
    }

private:
    Platform &platform;
    std::string path;
};
} // namespace

std::unique_ptr<UncachedFile> Platform::open_uncached(const std::string &path)
{
    return std::make_unique<PathFile>(*this, path);
}

OpenFolder::~OpenFolder()
{
    if (fd >= 0)
        close(fd);
}

std::shared_ptr<OpenFolder> Platform::open_folder(const std::string &root)
{
    return std::make_shared<OpenFolder>(-1, root);
}

bool Platform::folder_still_at(const OpenFolder &, const std::string &root, const MountIdentity &mount)
{
    MountIdentity now;
    return mount_identity(root, now) && now == mount;
}

Platform &installed_platform()
{
    Platform *platform = installed.load(std::memory_order_acquire);
    return platform ? *platform : system_platform();
}

Platform &current_platform()
{
    Platform *tracing = trace.load(std::memory_order_acquire);
    return tracing ? *tracing : installed_platform();
}

// A reference handed out earlier still leads to the old platform, which must outlive its users.
void set_platform(Platform *platform)
{
    installed.store(platform, std::memory_order_release);
}

void set_trace_platform(Platform *tracing)
{
    trace.store(tracing, std::memory_order_release);
}
