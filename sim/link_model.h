#pragma once
// What the USB link between host and reader costs, so the simulator can stand
// in for a real reader in timing as well: every transfer is split into
// requests of at most 120 KiB, as Linux's usb-storage splits them; each
// request costs a fixed time, and each byte its share of the bandwidth.
//
//   none   nothing (the default)
//   high   USB 2.0 high speed: about 35 MB/s and 0.25 ms per request
//   full   USB full speed: about 1 MB/s and 1 ms per request

#include <cstdint>
#include <string>

namespace sim {

struct LinkModel {
    uint64_t bytesPerSecond = 0;     // 0: transfers cost nothing
    uint32_t requestUs = 0;          // fixed cost of every request
    uint32_t maxRequest = 120 * 1024;

    static LinkModel none() { return LinkModel(); }
    static LinkModel high() { return LinkModel{35000000, 250, 120 * 1024}; }
    static LinkModel full() { return LinkModel{1000000, 1000, 120 * 1024}; }

    // Requests a transfer of `bytes` takes (at least 1).
    uint64_t requests(uint64_t bytes) const;
    // Microseconds a transfer of `bytes` takes.
    uint64_t cost_us(uint64_t bytes) const;
};

// "none", "high" or "full". false, with a one-line reason in *error, for
// anything else.
bool parse_link(const std::string &text, LinkModel &link, std::string *error);

} // namespace sim
