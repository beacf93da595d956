/*
 * Prices a transfer as a fixed cost per request plus a share of the bandwidth, and picks a preset
 * by name.
 */
#include "sim/link_model.h"

namespace sim {

uint64_t LinkModel::requests(uint64_t bytes) const
{
    // An empty transfer still costs one request, and a maxRequest of 0 means no splitting.
    if (bytes == 0 || maxRequest == 0)
        return 1;
    return (bytes + maxRequest - 1) / maxRequest;
}

uint64_t LinkModel::cost_us(uint64_t bytes) const
{
    // Both parts round up. On the full link, 245760 bytes take 2 requests: 2000 + 245760 = 247760
    // microseconds.
    uint64_t us = requests(bytes) * requestUs;
    if (bytesPerSecond)
        us += (bytes * 1000000 + bytesPerSecond - 1) / bytesPerSecond;
    return us;
}

bool parse_link(const std::string &text, LinkModel &link, std::string *error)
{
    if (text == "none")
        link = LinkModel::none();
    else if (text == "high")
        link = LinkModel::high();
    else if (text == "full")
        link = LinkModel::full();
    else {
        if (error)
            *error = "Unknown link \"" + text + "\": use none, high or full.";
        return false;
    }
    return true;
}

} // namespace sim
