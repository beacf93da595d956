#pragma once
// The few things the device link needs from the operating system, behind one
// small interface: an ordered list of candidate volumes, a removable test, a
// volume label, a read that bypasses the file cache, and a whole-file write
// that has reached the device when it returns. linux_platform.cpp implements
// it for Linux; the simulated reader (sim/) implements it in memory. A Windows
// implementation slots in as one more file.

#include <cstdint>
#include <string>
#include <vector>

class Platform {
public:
    virtual ~Platform() = default;

    // Root directories of the candidate volumes, in the fixed scan order.
    virtual std::vector<std::string> volumes() = 0;
    virtual bool is_removable(const std::string &root) = 0;
    // The volume's label; false when it cannot be read.
    virtual bool volume_label(const std::string &root, std::string &label) = 0;
    // Reads `length` bytes at `offset` of an existing file, past any file
    // cache, for any offset and length. Returns the bytes delivered, 0 on failure.
    virtual uint32_t read_uncached(const std::string &path, void *buffer,
                                   uint32_t length, int64_t offset) = 0;
    // Creates or truncates the file in place (no temporary file: the reader
    // watches the file itself), writes everything and returns once the data
    // has reached the device. Returns the bytes written, 0 on failure.
    virtual uint32_t write_durable(const std::string &path, const void *buffer,
                                   uint32_t length) = 0;
};

// The platform in use; the Linux one unless another has been installed.
Platform &current_platform();
// Installs `platform` (not owned); nullptr goes back to the Linux platform.
void set_platform(Platform *platform);
// The Linux platform itself, for platforms that add volumes to it.
Platform &linux_platform();
