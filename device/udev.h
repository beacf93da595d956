#pragma once
// udev through libudev, loaded when it is first needed: where the library is
// missing (a container, a system without systemd's udev) everything here says
// so and the callers do without. Nothing of udev is linked in.

#include <string>
#include <sys/types.h>

struct udev;
struct udev_monitor;

namespace libudev {

// A block device's property as udev has it (ID_FS_LABEL_ENC, ID_FS_UUID, ...);
// false when there is no such device, property or library.
bool block_property(dev_t device, const char *name, std::string &value);

// Events of block devices being added, changed or removed, as udev sends
// them once it has dealt with them.
class BlockEvents {
public:
    BlockEvents();
    ~BlockEvents();
    BlockEvents(const BlockEvents &) = delete;
    BlockEvents &operator=(const BlockEvents &) = delete;

    // A descriptor that is readable while events wait; -1 without libudev
    // or when udev's socket cannot be had.
    int fd() const;
    // Takes every event that waits; true when there was one.
    bool take();

private:
    ::udev *context = nullptr;
    ::udev_monitor *monitor = nullptr;
};

} // namespace libudev
