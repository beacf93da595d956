#include "device/platform.h"

#include <atomic>

namespace {
std::atomic<Platform *> installed{nullptr};
std::atomic<Platform *> trace{nullptr};
}

Platform &installed_platform()
{
    Platform *platform = installed.load(std::memory_order_acquire);
    return platform ? *platform : linux_platform();
}

Platform &current_platform()
{
    Platform *tracing = trace.load(std::memory_order_acquire);
    return tracing ? *tracing : installed_platform();
}

void set_platform(Platform *platform)
{
    installed.store(platform, std::memory_order_release);
}

void set_trace_platform(Platform *tracing)
{
    trace.store(tracing, std::memory_order_release);
}
