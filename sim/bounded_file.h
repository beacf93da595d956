#pragma once
// Reads a file the user named for the simulator (a ROM image, an application
// image) without trusting it: only a regular file is read, never more than a
// limit, and opening never blocks (a FIFO or a device is refused at once).

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The whole file into `out`. false, with a one-line reason in *error, when it
// cannot be opened, is not a regular file, or holds more than `maxSize` bytes.
bool read_regular_file(const std::string &path, uint64_t maxSize, std::vector<uint8_t> &out, std::string *error);

} // namespace sim
