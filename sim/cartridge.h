#pragma once
// A Mega Drive cartridge for the simulated reader: its ROM as the 68000 sees
// it (big-endian, byte A of the image at bus address A) and its save RAM.
//
// Cartridge strings (CART), shared by the tests, mdreader-sim and the
// programs' simulate mode:
//   none                  the slot is empty (the bus reads 0xFF)
//   PATH                  a ROM image file; over 4 MiB it is served through
//                         the SSF2 mapper; a header that declares save RAM at
//                         0x1B0 ("RA") gets it
//   KIND:SIZE[:SEED]      a synthetic cartridge, deterministic from kind, size
//                         and seed (default 1). KIND is plain (ROM only), sram
//                         (ROM and 16 KiB of save RAM) or ssf2 (SSF2 mapper,
//                         no save RAM); SIZE is a byte count with an optional
//                         K or M suffix (512K, 1M, 5M). plain and sram take
//                         up to 4 MiB, ssf2 up to 32 MiB (64 pages of 512 KiB).
// Synthetic ROMs carry a valid header: system name, maker and date, domestic
// and overseas names, serial, ROM range, save RAM range when there is save
// RAM, and the checksum over the words from 0x200 on.

#include "sim/board_hardware.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

enum class CartKind { None, Plain, Sram, Ssf2 };

constexpr uint32_t kMaxPlainRom = 4u << 20;
constexpr uint32_t kMaxMapperRom = 32u << 20;
constexpr uint32_t kSaveBase = 0x200000;
// Save RAM of synthetic sram cartridges: 16 KiB on the odd bytes of
// 0x200001..0x207FFF, so its bus image is 32 KiB.
constexpr uint32_t kSyntheticSaveSize = 16 * 1024;

// Which bytes of the bus from 0x200000 the save RAM answers on.
enum class SaveLane { Odd, Even, Both };

class Cartridge {
public:
    // An empty slot.
    Cartridge() = default;

    // Builds a cartridge from a CART string. false, with a one-line reason in
    // *error, when the string or the file is not usable.
    static bool parse(const std::string &text, Cartridge &out, std::string *error);
    static Cartridge synthetic(CartKind kind, uint32_t size, uint32_t seed = 1);
    static bool load(const std::string &path, Cartridge &out, std::string *error);

    bool present() const { return kindValue != CartKind::None; }
    CartKind kind() const { return kindValue; }
    // Served through the SSF2 page registers (0xA130F3..0xA130FF).
    bool has_mapper() const { return mapper; }
    const std::vector<uint8_t> &rom() const { return romBytes; }
    // The save RAM's own bytes, one per bus address of its lane from 0x200000.
    const std::vector<uint8_t> &save() const { return saveBytes; }
    std::vector<uint8_t> &save() { return saveBytes; }
    SaveLane save_lane() const { return lane; }
    // The save RAM as the bus shows it from 0x200000: on one lane its bytes
    // and 0xFF between them (twice save().size() bytes), on both its bytes.
    std::vector<uint8_t> save_bus_image() const;
    // The save RAM's byte at a bus address from 0x200000, or -1 for none.
    int64_t save_index(uint32_t address) const;
    // The ROM repeats past its end (address lines the board leaves
    // undecoded) instead of the bus reading empty.
    bool mirrors_rom() const { return mirror; }

    // A board's own wiring (sim/boards.h): save RAM of `bytes` on `lane`
    // (none for 0), the ROM mirrored or not.
    void set_board(SaveLane saveLane, uint32_t bytes, bool mirrorRom);
    // Logic of the board beyond ROM and save RAM (sim/board_hardware.h), or
    // null. A copy of the cartridge gets a copy of it.
    const BoardHardware *hardware() const { return board.get(); }
    BoardHardware *hardware() { return board.get(); }
    // The board's logic; `serialBytes` of save memory that only the board
    // reaches (an EEPROM's), none on the bus as save RAM.
    void set_hardware(std::unique_ptr<BoardHardware> hardware, uint32_t serialBytes = 0);
    // The save memory is reached through the board, not on the bus.
    bool save_is_serial() const { return serial; }

    Cartridge(const Cartridge &other);
    Cartridge &operator=(const Cartridge &other);
    Cartridge(Cartridge &&) = default;
    Cartridge &operator=(Cartridge &&) = default;
    ~Cartridge() = default;

private:
    CartKind kindValue = CartKind::None;
    std::unique_ptr<BoardHardware> board;
    bool serial = false;
    bool mapper = false;
    bool mirror = false;
    SaveLane lane = SaveLane::Odd;
    std::vector<uint8_t> romBytes;
    std::vector<uint8_t> saveBytes;
};

// The checksum the header holds at 0x18E: the 16-bit sum of the big-endian
// words from 0x200 to the end (an odd last byte counts as a high byte).
uint16_t header_checksum(const std::vector<uint8_t> &rom);

} // namespace sim
