/*
 * Checks the request count and microsecond cost a named link gives a transfer, and that unknown
 * names are refused.
 */
#include "sim/link_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a transfer costs on each link: requests split at 120 KiB, a fixed
// cost per request and the bandwidth's share per byte.
TEST(LinkModel, CostOfATransfer)
{
    struct Case {
        const char *link;
        uint64_t bytes;
        uint64_t requests;
        uint64_t costUs;
    };
    // The high rows fit 35 bytes per microsecond: 0x40000 bytes need three requests of up to
    // 122880 bytes, 3 * 250 = 750, plus 262144 / 35 = 7489.8, counted as 7490. An empty transfer
    // still costs one request, and none counts requests but charges nothing.
    const std::vector<Case> cases = {
        {"none", 0x40000, 3, 0},
        {"high", 512, 1, 250 + 15},
        {"high", 120 * 1024, 1, 250 + 3511},
        {"high", 120 * 1024 + 1, 2, 500 + 3511},
        {"high", 0x40000, 3, 750 + 7490},
        {"full", 0, 1, 1000},
        {"full", 0x10000, 1, 1000 + 65536},
        {"full", 1 << 20, 9, 9000 + 1048576},
    };
    for (const Case &c : cases) {
        sim::LinkModel link;
        std::string error;
        ASSERT_TRUE(sim::parse_link(c.link, link, &error)) << error;
        EXPECT_EQ(link.requests(c.bytes), c.requests) << c.link << " " << c.bytes;
        EXPECT_EQ(link.cost_us(c.bytes), c.costUs) << c.link << " " << c.bytes;
    }
}

TEST(LinkModel, UnknownNamesAreRefused)
{
    for (const char *text : {"", "fast", "High", "none "}) {
        // Starts from the full link, whose 1000 us request cost shows below that a refused name
        // left it alone.
        sim::LinkModel link = sim::LinkModel::full();
        std::string error;
        EXPECT_FALSE(sim::parse_link(text, link, &error)) << text;
        EXPECT_NE(error.find("none, high or full"), std::string::npos) << text;
        EXPECT_EQ(link.requestUs, 1000u) << "left as it was";
    }
}

} // namespace
