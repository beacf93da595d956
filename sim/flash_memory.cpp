/*
 * Keeps the flash as one byte vector starting at kFlashBase, so the methods turn an address into
 * an index by subtracting that base. The constructor lays down the boot loader and the
 * application; after that only erase_bank and write change bytes, and only in the application.
 * Writing can clear bits but not set them, so a bank has to be erased before it can take arbitrary
 * new content.
 */
#include "sim/flash_memory.h"

#include "device/protocol.h"

#include <algorithm>

namespace sim {

namespace {

// The boot loader owns everything below the application; only its first
// reader_flash::kBootBanks banks have known content, the rest reads erased.
constexpr uint32_t kAppOffset = reader_flash::kAppBase - reader_flash::kFlashBase;
constexpr uint32_t kFlashSize = kAppOffset + reader_flash::kAppSize;

} // namespace

FlashMemory::FlashMemory(const std::vector<uint8_t> &application)
    : bytes(kFlashSize, 0xFF)
{
    for (int bank = 0; bank < reader_flash::kBootBanks; ++bank)
        reader_flash::bootloader_bank(bank, bytes.data() + bank * reader_flash::kBankSize);
    // A shorter image leaves the rest erased at 0xFF; a longer one is cut.
    std::copy_n(application.begin(), std::min<size_t>(application.size(), reader_flash::kAppSize), bytes.begin() + kAppOffset);
}

bool FlashMemory::in_application(uint32_t address)
{
    return address >= reader_flash::kAppBase && address < reader_flash::kAppBase + reader_flash::kAppSize;
}

bool FlashMemory::erase_bank(uint32_t address)
{
    if (!in_application(address))
        return false;
    // Dividing and multiplying by the bank size rounds the offset down to the start of its bank.
    std::fill_n(bytes.begin() + (address - reader_flash::kFlashBase) / reader_flash::kBankSize * reader_flash::kBankSize, reader_flash::kBankSize, 0xFF);
    return true;
}

bool FlashMemory::write(uint32_t address, const uint8_t *data, uint32_t count, int failingBank)
{
    // The sum is taken in 64 bits so that it cannot wrap past the end check.
    if (count < 1 || count > protocol::kWriteChunk || !in_application(address)
        || static_cast<uint64_t>(address) + count > reader_flash::kAppBase + reader_flash::kAppSize)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Worked out per byte because a write may cross into the next bank; bytes for failingBank
        // are dropped while the call still succeeds.
        const int appBank = static_cast<int>((address + i - reader_flash::kAppBase) / reader_flash::kBankSize);
        // Writing 0x3C over 0xF0 leaves 0x30.
        if (appBank != failingBank)
            bytes[address + i - reader_flash::kFlashBase] &= data[i];
    }
    return true;
}

uint16_t FlashMemory::checksum(uint32_t address) const
{
    if (address < reader_flash::kFlashBase || address >= reader_flash::kFlashBase + kFlashSize)
        return 0;
    const uint32_t bank = (address - reader_flash::kFlashBase) / reader_flash::kBankSize;
    return reader_flash::bank_checksum(bytes.data() + bank * reader_flash::kBankSize, reader_flash::kBankSize);
}

std::vector<uint8_t> FlashMemory::read(uint32_t address, uint32_t length) const
{
    if (address < reader_flash::kFlashBase || address >= reader_flash::kFlashBase + kFlashSize)
        return {};
    const uint32_t start = address - reader_flash::kFlashBase;
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(length, kFlashSize - start));
    return std::vector<uint8_t>(bytes.begin() + start, bytes.begin() + start + count);
}

const uint8_t *FlashMemory::application_tag() const
{
    return bytes.data() + kAppOffset + reader_flash::kAppTagOffset;
}

} // namespace sim
