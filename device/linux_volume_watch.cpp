// The Linux platform's watch on the volumes: the kernel marks
// /proc/self/mountinfo when a filesystem is mounted or unmounted, and udev
// (through libudev, where it is there) sends an event when a block device
// comes or goes, which may happen without a mount changing.

#include "device/linux_platform.h"
#include "device/udev.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

class LinuxVolumeWatch : public VolumeWatch {
public:
    LinuxVolumeWatch() : mounts(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}
    ~LinuxVolumeWatch() override
    {
        if (mounts >= 0)
            close(mounts);
    }

    bool usable() const { return mounts >= 0; }

    bool wait(int timeoutMs) override
    {
        pollfd watched[2] = {{mounts, POLLPRI, 0}, {devices.fd(), POLLIN, 0}};
        const nfds_t count = devices.fd() >= 0 ? 2 : 1;
        int ready;
        do
            ready = poll(watched, count, timeoutMs);
        while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return false;
        // Polling the mount table takes its mark; the events are read out.
        bool changed = (watched[0].revents & (POLLPRI | POLLERR)) != 0;
        if (count == 2 && (watched[1].revents & POLLIN))
            changed = devices.take() || changed;
        return changed;
    }

private:
    int mounts;
    libudev::BlockEvents devices;
};

} // namespace

std::unique_ptr<VolumeWatch> LinuxPlatform::watch_volumes()
{
    auto watch = std::make_unique<LinuxVolumeWatch>();
    if (!watch->usable())
        return nullptr;
    return watch;
}
