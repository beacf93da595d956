#include "device/platform.h"

#include <atomic>

namespace {
std::atomic<Platform *> installed_platform{nullptr};
}

Platform &current_platform()
{
    Platform *platform = installed_platform.load(std::memory_order_acquire);
    return platform ? *platform : linux_platform();
}

void set_platform(Platform *platform)
{
    installed_platform.store(platform, std::memory_order_release);
}
