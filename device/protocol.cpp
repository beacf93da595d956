/*
 * Converts commands to and from fixed byte positions in a block, and frames blocks with a lead
 * byte and a checksum. Command fields are little-endian, while the checksum is stored high byte
 * first. Call encode before stamp_blocks, because the checksum covers the command bytes; decode
 * checks nothing, so well_formed has to be asked separately.
 */
#include "device/protocol.h"

#include "device/crc16.h"

namespace protocol {

namespace {

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would overflow
// at << 24.
uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

} // namespace

// A tag that fills all kTagBytes needs no terminating zero.
std::string tag_text(const uint8_t *identity)
{
    size_t n = 0;
    while (n < kTagBytes && identity[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char *>(identity), n);
}

Command cartridge_command(CartridgeCode code, uint32_t address, uint16_t count, uint16_t value)
{
    return Command{uint8_t(CommandClass::Cartridge), uint8_t(code), address, count, value};
}

Command boot_command(BootCode code, uint32_t address, uint16_t count)
{
    return Command{uint8_t(CommandClass::BootLoader), uint8_t(code), address, count, 0};
}

// The flag travels in the address's second byte: flag 2 gives address 0x200, which encode stores
// as block[3] = 0, block[4] = 2.
Command boot_flag_command(uint8_t flag)
{
    return boot_command(BootCode::SetFlag, uint32_t(flag) << 8);
}

void encode(const Command &command, uint8_t *block)
{
    block[1] = command.commandClass;
    block[2] = command.code;
    block[3] = uint8_t(command.address);
    block[4] = uint8_t(command.address >> 8);
    block[5] = uint8_t(command.address >> 16);
    block[6] = uint8_t(command.address >> 24);
    block[7] = uint8_t(command.count);
    block[8] = uint8_t(command.count >> 8);
    block[9] = uint8_t(command.value);
    block[10] = uint8_t(command.value >> 8);
}

Command decode(const uint8_t *block)
{
    return Command{block[1], block[2], le32(block + 3), le16(block + 7), le16(block + 9)};
}

// The last two bytes hold the checksum itself and are left out; a length of 2 or less yields 0.
uint16_t block_crc(const uint8_t *block, int blockLength)
{
    return blockLength > 2 ? crc16_xmodem(block, size_t(blockLength - 2)) : 0;
}

bool stamp_blocks(uint8_t *blocks, uint32_t length)
{
    // Only whole blocks can be framed: a partial one would have its checksum
    // stamped past the end of the buffer.
    if (!blocks || length == 0 || length % kBlockBytes != 0)
        return false;
    for (uint32_t offset = 0; offset < length; offset += kBlockBytes) {
        uint8_t *block = blocks + offset;
        // Set before the checksum is computed, which covers this byte too.
        block[0] = kLeadByte;
        const uint16_t crc = block_crc(block, kBlockBytes);
        block[kBlockBytes - 2] = uint8_t(crc >> 8);
        block[kBlockBytes - 1] = uint8_t(crc);
    }
    return true;
}

bool well_formed(const uint8_t *block)
{
    const uint16_t crc = block_crc(block, kBlockBytes);
    return block[0] == kLeadByte && block[kBlockBytes - 2] == uint8_t(crc >> 8)
        && block[kBlockBytes - 1] == uint8_t(crc);
}

} // namespace protocol
