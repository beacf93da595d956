#pragma once
// The reader's protocol, in one place for the host side, the simulated
// reader and the tests: the three files on its drive, the 512-byte command
// block and its fields, the command codes of the firmware and of the boot
// loader, and where answers are read.
//
// A command block: lead byte 0x5A, class, code, address (LE32), count
// (LE16), value (LE16), reserved bytes, CRC-16/XMODEM over the first 510
// bytes in the last two (high byte first). A boot loader write carries its
// data from byte 12 on.

#include <cstddef>
#include <cstdint>
#include <string>

namespace protocol {

// The files in the root of the reader's drive.
constexpr const char *kMarkerFile = "V-DRIVER.DMP"; // identity block; the boot loader's answers
constexpr const char *kCommandFile = "CMD.CMD";     // written: command blocks
constexpr const char *kDataFile = "DUMP.ROM";       // read: the cartridge's bus at the file's offset

// The identity block: at this offset of the marker file, the firmware tag in
// its first kTagBytes.
constexpr int32_t kIdentityOffset = 0x8000;
constexpr uint32_t kIdentityBytes = 1024;
constexpr size_t kTagBytes = 16;
// At most this many characters of a volume label are the reader's name.
constexpr size_t kLabelCharacters = 18;

constexpr uint32_t kBlockBytes = 512;
constexpr uint8_t kLeadByte = 0x5A;

enum class CommandClass : uint8_t {
    Cartridge = 0x13,  // the firmware's, for the cartridge slot
    BootLoader = 0xF0, // the boot loader's, and the switch to it
};

enum class CartridgeCode : uint8_t {
    Initialise = 0x01, // gets the slot ready for reads
    BusWrite = 0x06,   // one 16-bit write on the cartridge bus: address, value
};

enum class BootCode : uint8_t {
    SetFlag = 0x07,    // the flag in the address's second byte: start the boot loader next
    UpdateInit = 0x0A, // ready the flash for an update
    Erase = 0xE0,      // erases the bank at the address
    Checksum = 0xE2,   // the bank's checksum, answered in the marker file
    Write = 0xE4,      // count data bytes from byte kWriteDataOffset to the address
    Restart = 0xFF,
};

// A boot loader write carries at most this many bytes, from this offset.
constexpr uint32_t kWriteChunk = 256;
constexpr size_t kWriteDataOffset = 12;
// The answer to Checksum: two bytes, low first, at this offset of the marker file.
constexpr int32_t kChecksumAnswerOffset = 0;

// The firmware tag at the start of an identity block: up to its first NUL,
// at most kTagBytes.
std::string tag_text(const uint8_t *identity);

// The fields of a command block.
struct Command {
    uint8_t commandClass = 0;
    uint8_t code = 0;
    uint32_t address = 0;
    uint16_t count = 0;
    uint16_t value = 0;

    bool is(CartridgeCode c) const
    {
        return commandClass == uint8_t(CommandClass::Cartridge) && code == uint8_t(c);
    }
    bool is(BootCode c) const
    {
        return commandClass == uint8_t(CommandClass::BootLoader) && code == uint8_t(c);
    }
};

Command cartridge_command(CartridgeCode code, uint32_t address = 0, uint16_t count = 0, uint16_t value = 0);
Command boot_command(BootCode code, uint32_t address = 0, uint16_t count = 0);
// SetFlag with `flag` in the address's second byte.
Command boot_flag_command(uint8_t flag);
// The flag a SetFlag command carries.
inline uint8_t boot_flag_of(const Command &command) { return uint8_t(command.address >> 8); }

// Writes the fields into bytes 1 to 10 of a block of kBlockBytes; the lead
// byte and the CRC are stamped when the block is sent (stamp_blocks).
void encode(const Command &command, uint8_t *block);
// The fields of a block of kBlockBytes.
Command decode(const uint8_t *block);

// The CRC-16/XMODEM a block of `blockLength` bytes carries in its last two:
// over every byte before them.
uint16_t block_crc(const uint8_t *block, int blockLength);
// Frames every block in place: lead byte, CRC. False (nothing stamped) unless
// `length` is a non-zero multiple of kBlockBytes.
bool stamp_blocks(uint8_t *blocks, uint32_t length);
// Whether a block of kBlockBytes has the lead byte and a matching CRC.
bool well_formed(const uint8_t *block);

} // namespace protocol
