/*
 * Turns a board name into settings on a Cartridge: which bytes its save RAM answers on, whether
 * the ROM repeats past its end and, for boards with logic, a hardware object. make_cartridge
 * parses the image into a local cartridge, has apply_board shape it and hands it out only if both
 * steps worked. apply_board tries whole names first, then splits the name at its first colon into
 * a kind and an argument. load_save copies into memory the board has sized, so it belongs after
 * the board is applied.
 */
#include "sim/boards.h"

#include "sim/boards/i2c_eeprom.h"
#include "sim/boards/lock_on.h"
#include "sim/boards/realtec.h"
#include "sim/boards/relocated_save.h"
#include "sim/bounded_file.h"

#include <algorithm>
#include <cstdlib>

namespace sim {

namespace {

// The bus from 0x200000 to 0x3FFFFF holds at most this much save RAM.
constexpr uint32_t kMaxSaveBus = 1u << 20;
constexpr uint32_t kFramBytes = 512;

// Returns false in every case, so a caller can report and leave in one statement. A null `error`
// just drops the text.
bool fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

// Takes a decimal count with an optional K: "512" gives 512 and "8K" gives 8192. "0", "K" and
// "8KB" are refused, as zero, as having no digits and as having an unknown suffix.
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

// 4 << 20 is 4194304 bytes, the 4 MiB that the message in apply_lock_on states; change both
// together.
constexpr uint32_t kMaxTopRom = 4u << 20;

struct EepromBoard {
    const char *name;
    I2cWiring wiring;
    const char *chip; // the chip it carries unless the name says another
};

// apply_board compares each row's name with the part before the colon. A new row also needs its
// line in board_list, and a chip find_i2c_chip knows.
constexpr EepromBoard kEepromBoards[] = {
    {"eeprom-sega", I2cWiring::Sega, "X24C01"},
    {"eeprom-ea", I2cWiring::Ea, "X24C01"},
    {"eeprom-acclaim-16m", I2cWiring::Acclaim16M, "X24C02"},
    {"eeprom-acclaim-32m", I2cWiring::Acclaim32M, "24C02"},
    {"eeprom-codemasters", I2cWiring::Codemasters, "24C08"},
};

// An empty `chipName` takes the row's own chip, while "eeprom-ea:24C16" keeps the wiring of
// eeprom-ea and swaps in the 24C16.
bool apply_eeprom(const EepromBoard &board, const std::string &chipName, Cartridge &cartridge,
                  std::string *error)
{
    const I2cChip *chip = find_i2c_chip(chipName.empty() ? board.chip : chipName);
    if (!chip)
        return fail(error, "board " + std::string(board.name) + ": unknown EEPROM '" + chipName
                               + "' (X24C01, 24C01, X24C02, 24C02, 24C04, 24C08, 24C16, 24C32, 24C64, 24C65)");
    // Zero bytes here means no plain save RAM on the bus; the chip's size goes to set_hardware as
    // the save memory its logic works on.
    cartridge.set_board(SaveLane::Odd, 0, false);
    cartridge.set_hardware(std::make_unique<I2cEeprom>(board.wiring, *chip), chip->bytes);
    return true;
}

// With no file named, nothing is read and LockOn gets an empty image for the top.
bool apply_lock_on(const std::string &topFile, Cartridge &cartridge, std::string *error)
{
    std::vector<uint8_t> top;
    std::string reason;
    if (!topFile.empty() && !read_regular_file(topFile, kMaxTopRom, top, &reason))
        return fail(error, "board lock-on: the cartridge on top, " + topFile + ", must be a regular file of up to 4 MiB"
                               + (reason.empty() ? std::string(".") : ": " + reason));
    cartridge.set_board(SaveLane::Odd, 0, false);
    cartridge.set_hardware(std::make_unique<LockOn>(std::move(top)));
    return true;
}

} // namespace

// A false return leaves `cartridge` as it was: every branch that can fail checks its argument
// before the first set call. A new branch should keep to that.
bool apply_board(const std::string &name, Cartridge &cartridge, std::string *error)
{
    // Keeps the save lane and size the cartridge already has and only turns ROM repeating off;
    // "mirror" passes the same values with it on.
    if (name == "plain") {
        cartridge.set_board(cartridge.save_lane(), uint32_t(cartridge.save().size()), false);
        return true;
    }
    if (name == "mirror") {
        cartridge.set_board(cartridge.save_lane(), uint32_t(cartridge.save().size()), true);
        return true;
    }
    if (name == "fram") {
        // Genesis Plus GX (md_cart.c, md_cart_init) leaves Sonic 3's FRAM off
        // the bus at power-on, where its 2 MiB ROM repeats over the upper
        // 2 MiB, until bit 0 of 0xA130F1 shows it; the save read switches it
        // on as it does any save RAM's. MAME's megadriv.xml gives the chip
        // (FM1208S, 512 bytes) and its 1 KiB window.
        cartridge.set_board(SaveLane::Odd, kFramBytes, true);
        return true;
    }
    if (name == "realtec") {
        cartridge.set_board(SaveLane::Odd, 0, false);
        cartridge.set_hardware(std::make_unique<Realtec>());
        return true;
    }
    if (name == "hardball95" || name == "sf-001" || name == "sf-001-early" || name == "sf-002") {
        cartridge.set_board(SaveLane::Odd, 0, false);
        // sf-001 and sf-001-early share a class and a save size; the constructor's flag alone
        // tells them apart.
        if (name == "hardball95")
            cartridge.set_hardware(std::make_unique<Hardball95>(), kHardball95SaveBytes);
        else if (name == "sf-002")
            cartridge.set_hardware(std::make_unique<Sf002>(), kSf002SaveBytes);
        else
            cartridge.set_hardware(std::make_unique<Sf001>(name == "sf-001-early"), kSf001SaveBytes);
        return true;
    }
    // "eeprom-sega:24C02" splits into "eeprom-sega" and "24C02". Without a colon, substr(0, npos)
    // takes the whole name as the kind. The names tested above must match in full, so "mirror:x"
    // gets past them and ends as an unknown board.
    const size_t colon = name.find(':');
    const std::string kind = name.substr(0, colon);
    const std::string argument = colon == std::string::npos ? std::string() : name.substr(colon + 1);
    if (kind == "lock-on")
        return apply_lock_on(argument, cartridge, error);
    for (const EepromBoard &board : kEepromBoards) {
        if (kind == board.name)
            return apply_eeprom(board, argument, cartridge, error);
    }
    // Any other kind also gives Both here, which has no effect because the next condition names
    // the three accepted kinds itself.
    const SaveLane lane = kind == "sram-odd" ? SaveLane::Odd : kind == "sram-even" ? SaveLane::Even : SaveLane::Both;
    uint32_t bytes = 0;
    // A missing or unreadable size is not reported separately: it falls through to the unknown
    // board message.
    if ((kind == "sram-odd" || kind == "sram-even" || kind == "sram-both") && colon != std::string::npos
        && parse_size(name.substr(colon + 1), bytes)) {
        // RAM on one lane answers at every second address, so it spans twice its size:
        // sram-odd:512K covers 1048576 bytes and just fits, sram-odd:513K is refused, and
        // sram-both:1024K fits. The sum is 64-bit so that doubling cannot wrap.
        const uint64_t bus = lane == SaveLane::Both ? uint64_t(bytes) : uint64_t(bytes) * 2;
        if (bus > kMaxSaveBus)
            return fail(error, "board " + name + ": more save RAM than the 1 MiB of bus from 0x200000 holds");
        cartridge.set_board(lane, bytes, false);
        return true;
    }
    return fail(error, "unknown board '" + name + "': see mdreader-sim boards");
}

// `out` is assigned only at the end, so on failure it keeps its former content. An empty board
// name leaves the cartridge as parse made it.
bool make_cartridge(const std::string &cart, const std::string &board, Cartridge &out, std::string *error)
{
    Cartridge made;
    if (!Cartridge::parse(cart, made, error))
        return false;
    if (!board.empty() && !apply_board(board, made, error))
        return false;
    out = std::move(made);
    return true;
}

// A save may be shorter than the memory but not longer. 100 bytes loaded into 512 replace bytes 0
// to 99, and bytes 100 to 511 keep their values.
bool load_save(Cartridge &cartridge, const std::vector<uint8_t> &bytes, std::string *error)
{
    std::vector<uint8_t> &memory = cartridge.save();
    if (memory.empty())
        return fail(error, "the cartridge has no save memory to hold a save");
    if (bytes.size() > memory.size())
        return fail(error, "a save of " + std::to_string(bytes.size()) + " bytes is more than the cartridge's "
                               + std::to_string(memory.size()) + " bytes of save memory");
    std::copy(bytes.begin(), bytes.end(), memory.begin());
    return true;
}

// Written by hand, apart from the code that accepts the names, so a board added to apply_board or
// kEepromBoards needs its line here too. SIZE takes the forms parse_size reads.
std::vector<std::string> board_list()
{
    return {
        "plain           the ROM, an empty bus past its end (the default)",
        "mirror          the ROM repeats past its end",
        "sram-odd:SIZE   SIZE bytes of 8-bit RAM on the odd bytes from 0x200001",
        "sram-even:SIZE  SIZE bytes of 8-bit RAM on the even bytes from 0x200000",
        "sram-both:SIZE  SIZE bytes of 16-bit RAM on both bytes from 0x200000",
        "fram            512 bytes of FRAM on the odd bytes from 0x200001 while 0xA130F1 bit 0 is set, the ROM "
        "repeating there at power-on (Sonic 3; Genesis Plus GX)",
        "eeprom-sega[:CHIP]         serial EEPROM (X24C01): SDA D0, SCL D1 at 0x200000, read D0 of 0x200001",
        "eeprom-ea[:CHIP]           serial EEPROM (X24C01): SDA D7, SCL D6 at 0x200000, read D7 of 0x200001",
        "eeprom-acclaim-16m[:CHIP]  serial EEPROM (X24C02): SDA D0, SCL D1 at 0x200000, read D1 of 0x200001",
        "eeprom-acclaim-32m[:CHIP]  serial EEPROM (24C02): over the ROM of 0x200000-0x2FFFFF, read on D0 of the odd "
        "bytes, while the last word write there had D0 = 0; its lines take byte writes only, which the reader cannot "
        "make",
        "eeprom-codemasters[:CHIP]  serial EEPROM (24C08): SDA D8, SCL D9 at 0x300000-0x37FFFF, read D7 of 0x380001",
        "lock-on[:TOP]   Sonic & Knuckles: the image's first 2 MiB at 0, TOP (a ROM file) locked on over "
        "0x200000-0x3FFFFF at its own addresses (A21 included, repeating), the image's next 256 KiB repeating over "
        "0x300000-0x3FFFFF while D0 of the last write to 0xA130xx is set (MAME sk.cpp)",
        "realtec         the 8 KiB boot block at ROM 0x7E000 everywhere until D0 of 0x400000 maps the ROM, "
        "with ROM bits 17-18 forced by 0x402000 to 0x404000's values (Genesis Plus GX)",
        "hardball95      32 KiB of save RAM on the odd bytes of 0x300001-0x30FFFF, always on (HardBall '95)",
        "sf-001          Super Fighter Team SF-001: bit 7 of a write to 0x000E00 shows 32 KiB of save RAM over "
        "0x3C0001-0x3FFFFF and ROM 0x380000 at 0 (Beggar Prince, last revision)",
        "sf-001-early    SF-001 with 32 KiB of save RAM at 0x400001-0x40FFFF, always on (Beggar Prince)",
        "sf-002          Super Fighter Team SF-002: 8 KiB of save RAM at 0x3C0001-0x3C3FFF, always on; bit 7 of a "
        "write to 0x000000-0x00FFFF shows ROM 0-0x1BFFFF again at 0x200000 (Legend of Wukong)",
    };
}

} // namespace sim
