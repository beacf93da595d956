/*
 * Turns a cartridge string into a ROM image plus save memory, and maps that memory onto the bus.
 * parse() decides between synthetic(), which fills a ROM with seeded noise and lays a header over
 * it, and load(), which reads a file and takes the save RAM's size from its header. set_board()
 * and set_hardware() may then replace the save memory, so content meant to last has to be put in
 * after them. save_index() and save_bus_image() share one rule: on a single lane, save byte i sits
 * at bus offset 2i, plus 1 on the odd lane.
 */
#include "sim/cartridge.h"

#include "sim/bounded_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

// xorshift32: small, fast and the same everywhere.
struct Noise {
    uint32_t state;
    // A zero state would stay zero through every shift and xor, so a zero seed is swapped for a
    // fixed nonzero one.
    explicit Noise(uint32_t seed) : state(seed ? seed : 0x6D2B79F5u) {}
    uint8_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<uint8_t>(state >> 24);
    }
};

// Hashes two words into one seed. The arguments are not interchangeable, so nested calls must keep
// their order or every synthetic cartridge changes.
uint32_t mix(uint32_t a, uint32_t b)
{
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h;
}

// Writes a fixed-width header field: longer text is cut at width, shorter text is padded with
// spaces. There is no bounds check, so the caller must make sure that offset + width fits in the
// ROM.
void put_text(std::vector<uint8_t> &rom, uint32_t offset, uint32_t width, const std::string &text)
{
    for (uint32_t i = 0; i < width; ++i)
        rom[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

void put_be32(std::vector<uint8_t> &rom, uint32_t offset, uint32_t value)
{
    rom[offset] = static_cast<uint8_t>(value >> 24);
    rom[offset + 1] = static_cast<uint8_t>(value >> 16);
    rom[offset + 2] = static_cast<uint8_t>(value >> 8);
    rom[offset + 3] = static_cast<uint8_t>(value);
}

uint32_t get_be32(const std::vector<uint8_t> &rom, uint32_t offset)
{
    return static_cast<uint32_t>(rom[offset]) << 24 | static_cast<uint32_t>(rom[offset + 1]) << 16
         | static_cast<uint32_t>(rom[offset + 2]) << 8 | rom[offset + 3];
}

const char *kind_name(CartKind kind)
{
    switch (kind) {
    case CartKind::Plain: return "PLAIN";
    case CartKind::Sram: return "SRAM";
    case CartKind::Ssf2: return "SSF2";
    case CartKind::None: break;
    }
    return "NONE";
}

// Picks the largest unit that divides the size exactly, so nothing is rounded: 1048576 gives "1M",
// 1572864 gives "1536K" and 1000 gives "1000".
std::string size_text(uint32_t size)
{
    if (size % (1u << 20) == 0)
        return std::to_string(size >> 20) + "M";
    if (size % 1024 == 0)
        return std::to_string(size >> 10) + "K";
    return std::to_string(size);
}

// A byte count: digits with an optional K or M suffix. 0 when malformed.
uint64_t parse_size(const std::string &text)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return 0;
    size_t used = 0;
    uint64_t value = 0;
    while (used < text.size() && std::isdigit(static_cast<unsigned char>(text[used]))) {
        value = value * 10 + static_cast<uint64_t>(text[used] - '0');
        // Checking after every digit keeps value far from overflow however long the text is. The
        // suffix is applied later, so "32M" passes here as 32 and its real size is left to the
        // caller's range check.
        if (value > kMaxMapperRom)
            return 0;
        ++used;
    }
    const std::string suffix = text.substr(used);
    if (suffix == "K" || suffix == "k")
        return value * 1024;
    if (suffix == "M" || suffix == "m")
        return value << 20;
    return suffix.empty() ? value : 0;
}

void fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

} // namespace

// The sum wraps at 16 bits. It starts at 0x200, past the header, so storing the result at 0x18E
// does not change it; a ROM of 0x200 bytes or fewer sums to 0.
uint16_t header_checksum(const std::vector<uint8_t> &rom)
{
    uint16_t sum = 0;
    for (size_t i = 0x200; i < rom.size(); i += 2) {
        const uint16_t high = rom[i];
        const uint16_t low = i + 1 < rom.size() ? rom[i + 1] : 0;
        sum = static_cast<uint16_t>(sum + (high << 8 | low));
    }
    return sum;
}

std::vector<uint8_t> Cartridge::save_bus_image() const
{
    if (lane == SaveLane::Both)
        return saveBytes;
    std::vector<uint8_t> image(saveBytes.size() * 2, 0xFF);
    // On the odd lane the bytes AA BB become FF AA FF BB; on the even lane they become AA FF BB
    // FF.
    for (size_t i = 0; i < saveBytes.size(); ++i)
        image[2 * i + (lane == SaveLane::Odd ? 1 : 0)] = saveBytes[i];
    return image;
}

int64_t Cartridge::save_index(uint32_t address) const
{
    if (address < kSaveBase)
        return -1;
    const uint32_t offset = address - kSaveBase;
    // On the odd lane, 0x200003 has offset 3 and gives index 1, while 0x200002 belongs to the
    // other lane and gives -1. With both lanes the offset is the index. An index past the end of
    // the save memory also gives -1, so a caller must test the sign before using it.
    uint64_t index = offset;
    if (lane != SaveLane::Both) {
        if ((offset & 1) != (lane == SaveLane::Odd ? 1u : 0u))
            return -1;
        index = offset / 2;
    }
    return index < saveBytes.size() ? int64_t(index) : -1;
}

// The board is held by a unique_ptr, so it has to be cloned; the two cartridges then share no
// state. A new field must be added to this list too, or copies will silently lose it.
Cartridge::Cartridge(const Cartridge &other)
    : kindValue(other.kindValue), board(other.board ? other.board->clone() : nullptr), serial(other.serial),
      mapper(other.mapper), mirror(other.mirror), lane(other.lane), romBytes(other.romBytes),
      saveBytes(other.saveBytes)
{
}

Cartridge &Cartridge::operator=(const Cartridge &other)
{
    if (this != &other) {
        // The copy is finished before anything here changes, so an exception while cloning or
        // allocating leaves this cartridge as it was.
        Cartridge copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Takes ownership of the board logic. With serialBytes above 0 the save memory is replaced by
// erased bytes (0xFF) and a plain cartridge becomes an Sram one; with 0 the save memory and the
// kind stay as they were.
void Cartridge::set_hardware(std::unique_ptr<BoardHardware> hardware, uint32_t serialBytes)
{
    board = std::move(hardware);
    serial = serialBytes > 0;
    if (serial) {
        saveBytes.assign(serialBytes, 0xFF);
        if (kindValue == CartKind::Plain)
            kindValue = CartKind::Sram;
    }
}

void Cartridge::set_board(SaveLane saveLane, uint32_t bytes, bool mirrorRom)
{
    lane = saveLane;
    mirror = mirrorRom;
    // Old save content is discarded, even when the size stays the same.
    saveBytes.assign(bytes, 0xFF);
    if (kindValue == CartKind::Plain && bytes)
        kindValue = CartKind::Sram;
}

// The same kind, size and seed give the same cartridge on every run. Below 0x200 bytes there is no
// room for the header, so the ROM is left as pure noise.
Cartridge Cartridge::synthetic(CartKind kind, uint32_t size, uint32_t seed)
{
    Cartridge cart;
    if (kind == CartKind::None)
        return cart;
    cart.kindValue = kind;
    cart.mapper = kind == CartKind::Ssf2;
    cart.romBytes.resize(size);

    // Kind, size and seed all enter the noise seed, so changing one of them gives a different
    // stream rather than a longer or shorter copy of the same one.
    Noise noise(mix(mix(static_cast<uint32_t>(kind), size), seed));
    for (uint8_t &byte : cart.romBytes)
        byte = noise.next();

    // The header goes over the noise: 0x000 to 0x007 and 0x100 to 0x1FF are overwritten, and the
    // rest keeps its noise.
    std::vector<uint8_t> &rom = cart.romBytes;
    if (size >= 0x200) {
        put_be32(rom, 0x000, 0x00FFFE00);                 // initial stack pointer
        put_be32(rom, 0x004, 0x00000200);                 // entry point
        put_text(rom, 0x100, 16, "SEGA MEGA DRIVE ");
        put_text(rom, 0x110, 16, "(C)SEGA 1994.JAN");
        const std::string name = std::string("SIM ") + kind_name(kind) + " " + size_text(size)
                               + " SEED " + std::to_string(seed);
        put_text(rom, 0x120, 48, name);
        put_text(rom, 0x150, 48, name);
        char serial[16];
        // The remainder keeps the number to 8 digits, so the text is exactly the 14 characters of
        // its field and fits the buffer with its terminator.
        std::snprintf(serial, sizeof serial, "GM %08u-00", mix(size, seed) % 100000000u);
        put_text(rom, 0x180, 14, serial);
        put_text(rom, 0x190, 16, "J");
        put_be32(rom, 0x1A0, 0);
        // The end address is inclusive: a 1 MiB ROM ends at 0x000FFFFF.
        put_be32(rom, 0x1A4, size - 1);
        put_be32(rom, 0x1A8, 0x00FF0000);
        put_be32(rom, 0x1AC, 0x00FFFFFF);
        if (kind == CartKind::Sram) {
            rom[0x1B0] = 'R';
            rom[0x1B1] = 'A';
            rom[0x1B2] = 0xF8;
            rom[0x1B3] = 0x20;
            // The range runs from 0x200001 to 0x207FFF, both odd and inclusive. load() turns it
            // back into 0x7FFF / 2 + 1 = 16384 bytes, which is kSyntheticSaveSize.
            put_be32(rom, 0x1B4, kSaveBase + 1);
            put_be32(rom, 0x1B8, kSaveBase + 2 * kSyntheticSaveSize - 1);
        } else {
            put_text(rom, 0x1B0, 12, "");
        }
        put_text(rom, 0x1BC, 52, "");
        put_text(rom, 0x1F0, 16, "JUE");
        const uint16_t sum = header_checksum(rom);
        rom[0x18E] = static_cast<uint8_t>(sum >> 8);
        rom[0x18F] = static_cast<uint8_t>(sum);
    }

    if (kind == CartKind::Sram) {
        cart.saveBytes.resize(kSyntheticSaveSize);
        // Seeded from the seed alone, so cartridges of different ROM sizes but the same seed start
        // with the same save content.
        Noise saveNoise(mix(seed, 0x5A5A5A5Au));
        for (uint8_t &byte : cart.saveBytes)
            byte = saveNoise.next();
    }
    return cart;
}

// On failure out is left untouched, since the cartridge is built in a local and moved out at the
// end.
bool Cartridge::load(const std::string &path, Cartridge &out, std::string *error)
{
    std::vector<uint8_t> rom;
    std::string reason;
    if (!read_regular_file(path, kMaxMapperRom, rom, &reason) || rom.empty()) {
        fail(error, "The ROM file " + path + " must be a regular file of 1 byte to 32 MiB"
                    + (reason.empty() ? std::string(".") : ": " + reason));
        return false;
    }

    Cartridge cart;
    cart.mapper = rom.size() > kMaxPlainRom;
    cart.kindValue = cart.mapper ? CartKind::Ssf2 : CartKind::Plain;
    // 0x1BC is the first offset past the save RAM's end address, so a shorter file is never read
    // beyond its end.
    if (rom.size() >= 0x1BC && rom[0x1B0] == 'R' && rom[0x1B1] == 'A') {
        const uint32_t start = get_be32(rom, 0x1B4);
        const uint32_t end = get_be32(rom, 0x1B8);
        // Save RAM on the odd bytes of [start, end] within the 2 MiB window
        // from 0x200000.
        if (start >= kSaveBase && end >= start && end < kSaveBase + 0x200000) {
            // The size counts from 0x200000 and not from start, because save_index() does so too.
            // The memory starts erased, as a ROM file carries no save content.
            cart.saveBytes.assign((end - kSaveBase) / 2 + 1, 0xFF);
            if (!cart.mapper)
                cart.kindValue = CartKind::Sram;
        }
    }
    cart.romBytes = std::move(rom);
    out = std::move(cart);
    return true;
}

bool Cartridge::parse(const std::string &text, Cartridge &out, std::string *error)
{
    if (text == "none") {
        out = Cartridge();
        return true;
    }
    const size_t colon = text.find(':');
    const std::string kindText = text.substr(0, colon);
    CartKind kind = CartKind::None;
    if (kindText == "plain")
        kind = CartKind::Plain;
    else if (kindText == "sram")
        kind = CartKind::Sram;
    else if (kindText == "ssf2")
        kind = CartKind::Ssf2;
    // A known kind without a colon, such as a file named "plain", is tried as a path, and so is a
    // path with a colon in it unless the part before the colon is a kind.
    if (kind == CartKind::None || colon == std::string::npos) {
        if (load(text, out, error))
            return true;
        // Neither a readable ROM file nor a synthetic cartridge: say both.
        fail(error, "\"" + text + "\" is neither a readable ROM file nor a cartridge such as "
                    "plain:1M, sram:2M or ssf2:5M (" + (error ? *error : std::string()) + ")");
        return false;
    }

    // "sram:2M:7" leaves "2M:7" here, which splits into size 2097152 and seed 7. Without a second
    // colon the whole rest is the size.
    const std::string rest = text.substr(colon + 1);
    const size_t seedColon = rest.find(':');
    const uint64_t size = parse_size(rest.substr(0, seedColon));
    uint32_t seed = 1;
    if (seedColon != std::string::npos) {
        const std::string seedText = rest.substr(seedColon + 1);
        char *end = nullptr;
        // Base 0 lets the seed be decimal, 0x hex or octal with a leading 0.
        const unsigned long value = std::strtoul(seedText.c_str(), &end, 0);
        if (seedText.empty() || *end != '\0' || value > 0xFFFFFFFFul) {
            fail(error, "Bad seed in the cartridge string \"" + text + "\".");
            return false;
        }
        seed = static_cast<uint32_t>(value);
    }
    const uint64_t limit = kind == CartKind::Ssf2 ? kMaxMapperRom : kMaxPlainRom;
    // A malformed size arrives as 0 and is refused by the lower bound, which also guarantees room
    // for the header. "ssf2:5M" passes, while "plain:5M" exceeds its 4 MiB limit.
    if (size < 0x200 || size > limit || size % 2 != 0) {
        fail(error, "Bad size in the cartridge string \"" + text + "\": an even byte count from 512 to "
                    + (kind == CartKind::Ssf2 ? std::string("32M") : std::string("4M")) + ".");
        return false;
    }
    out = synthetic(kind, static_cast<uint32_t>(size), seed);
    return true;
}

} // namespace sim
