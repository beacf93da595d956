/*
 * Loads libudev at the first call that needs it and reaches it only through a table of function
 * pointers. library() fills that table once for the whole process, and block_property() and
 * BlockEvents test `loaded` before they use an entry. A BlockEvents that could not get its monitor
 * stays usable: fd() gives -1 and take() gives false.
 */
#include "device/udev.h"

#include <dlfcn.h>
#include <libudev.h>
#include <mutex>

namespace libudev {

namespace {

// The few entries used, by the types the library's header gives them.
struct Library {
    // decltype uses just the declaration in the header, so no symbol of the library has to be
    // there at link time.
    decltype(&udev_new) newContext = nullptr;
    decltype(&udev_unref) unrefContext = nullptr;
    decltype(&udev_device_new_from_devnum) deviceFromNumber = nullptr;
    decltype(&udev_device_get_property_value) propertyValue = nullptr;
    decltype(&udev_device_unref) unrefDevice = nullptr;
    decltype(&udev_monitor_new_from_netlink) newMonitor = nullptr;
    decltype(&udev_monitor_filter_add_match_subsystem_devtype) matchSubsystem = nullptr;
    decltype(&udev_monitor_enable_receiving) enableReceiving = nullptr;
    decltype(&udev_monitor_get_fd) monitorFd = nullptr;
    decltype(&udev_monitor_receive_device) receiveDevice = nullptr;
    decltype(&udev_monitor_unref) unrefMonitor = nullptr;
    bool loaded = false;
};

// The entry's type is deduced from the member passed in, so the cast always fits the pointer it
// fills.
template <typename Entry>
bool find(void *handle, const char *name, Entry &entry)
{
    entry = reinterpret_cast<Entry>(dlsym(handle, name));
    return entry != nullptr;
}

const Library &library()
{
    static Library lib;
    static std::once_flag once;
    // Runs once even when loading fails: a missing library is not looked for again.
    std::call_once(once, [] {
        // The handle stays open for the life of the process.
        void *handle = dlopen("libudev.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        // Stops at the first entry that is missing, so `loaded` means that all of them were found.
        lib.loaded = find(handle, "udev_new", lib.newContext) && find(handle, "udev_unref", lib.unrefContext)
            && find(handle, "udev_device_new_from_devnum", lib.deviceFromNumber)
            && find(handle, "udev_device_get_property_value", lib.propertyValue)
            && find(handle, "udev_device_unref", lib.unrefDevice)
            && find(handle, "udev_monitor_new_from_netlink", lib.newMonitor)
            && find(handle, "udev_monitor_filter_add_match_subsystem_devtype", lib.matchSubsystem)
            && find(handle, "udev_monitor_enable_receiving", lib.enableReceiving)
            && find(handle, "udev_monitor_get_fd", lib.monitorFd)
            && find(handle, "udev_monitor_receive_device", lib.receiveDevice)
            && find(handle, "udev_monitor_unref", lib.unrefMonitor);
    });
    return lib;
}

} // namespace

bool block_property(dev_t device, const char *name, std::string &value)
{
    const Library &lib = library();
    if (!lib.loaded)
        return false;
    ::udev *context = lib.newContext();
    if (!context)
        return false;
    bool found = false;
    if (struct udev_device *entry = lib.deviceFromNumber(context, 'b', device)) {
        if (const char *text = lib.propertyValue(entry, name)) {
            // Copied before the device is let go of, because the text belongs to it.
            value = text;
            found = true;
        }
        lib.unrefDevice(entry);
    }
    lib.unrefContext(context);
    return found;
}

BlockEvents::BlockEvents()
{
    const Library &lib = library();
    if (!lib.loaded || !(context = lib.newContext()))
        return;
    monitor = lib.newMonitor(context, "udev");
    if (monitor
        && (lib.matchSubsystem(monitor, "block", nullptr) < 0 || lib.enableReceiving(monitor) < 0)) {
        lib.unrefMonitor(monitor);
        // The context is kept for the destructor; the null monitor is what fd() and take() go by.
        monitor = nullptr;
    }
}

BlockEvents::~BlockEvents()
{
    const Library &lib = library();
    if (monitor)
        lib.unrefMonitor(monitor);
    if (context)
        lib.unrefContext(context);
}

int BlockEvents::fd() const
{
    return monitor ? library().monitorFd(monitor) : -1;
}

bool BlockEvents::take()
{
    if (!monitor)
        return false;
    // The monitor's socket does not block: it says when nothing is left.
    bool any = false;
    // Drained to the end, since one event left behind would keep the descriptor readable and wake
    // the caller's poll again at once. Each event received is a reference to be dropped.
    while (struct udev_device *event = library().receiveDevice(monitor)) {
        library().unrefDevice(event);
        any = true;
    }
    return any;
}

} // namespace libudev
