#include "sim/boards.h"

#include <cstdlib>

namespace sim {

namespace {

// The bus from 0x200000 to 0x3FFFFF holds at most this much save RAM.
constexpr uint32_t kMaxSaveBus = 1u << 20;
constexpr uint32_t kFramBytes = 512;

bool fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

bool parse_size(const std::string &text, uint32_t &bytes)
{
    if (text.empty() || text.size() > 8)
        return false;
    char *end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (end == text.c_str())
        return false;
    const std::string suffix(end);
    if (suffix.empty())
        bytes = uint32_t(value);
    else if (suffix == "K" || suffix == "k")
        bytes = uint32_t(value * 1024);
    else
        return false;
    return bytes > 0;
}

} // namespace

bool apply_board(const std::string &name, Cartridge &cartridge, std::string *error)
{
    if (name == "plain") {
        cartridge.set_board(cartridge.save_lane(), uint32_t(cartridge.save().size()), false);
        return true;
    }
    if (name == "mirror") {
        cartridge.set_board(cartridge.save_lane(), uint32_t(cartridge.save().size()), true);
        return true;
    }
    if (name == "fram") {
        cartridge.set_board(SaveLane::Odd, kFramBytes, false);
        return true;
    }
    const size_t colon = name.find(':');
    const std::string kind = name.substr(0, colon);
    const SaveLane lane = kind == "sram-odd" ? SaveLane::Odd : kind == "sram-even" ? SaveLane::Even : SaveLane::Both;
    uint32_t bytes = 0;
    if ((kind == "sram-odd" || kind == "sram-even" || kind == "sram-both") && colon != std::string::npos
        && parse_size(name.substr(colon + 1), bytes)) {
        const uint64_t bus = lane == SaveLane::Both ? uint64_t(bytes) : uint64_t(bytes) * 2;
        if (bus > kMaxSaveBus)
            return fail(error, "board " + name + ": more save RAM than the 1 MiB of bus from 0x200000 holds");
        cartridge.set_board(lane, bytes, false);
        return true;
    }
    return fail(error, "unknown board '" + name + "': see mdreader-sim boards");
}

std::vector<std::string> board_list()
{
    return {
        "plain           the ROM, an empty bus past its end (the default)",
        "mirror          the ROM repeats past its end",
        "sram-odd:SIZE   SIZE bytes of 8-bit RAM on the odd bytes from 0x200001",
        "sram-even:SIZE  SIZE bytes of 8-bit RAM on the even bytes from 0x200000",
        "sram-both:SIZE  SIZE bytes of 16-bit RAM on both bytes from 0x200000",
        "fram            512 bytes of FRAM on the odd bytes from 0x200001 (Sonic 3)",
    };
}

} // namespace sim
