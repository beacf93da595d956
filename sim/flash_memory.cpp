#include "sim/flash_memory.h"

#include <algorithm>

namespace sim {

namespace {

// The boot loader owns everything below the application; only its first
// kBootBanks banks have known content, the rest reads erased.
constexpr uint32_t kAppOffset = kAppBase - kFlashBase;
constexpr uint32_t kFlashSize = kAppOffset + kAppSize;

} // namespace

FlashMemory::FlashMemory(const std::vector<uint8_t> &application)
    : bytes(kFlashSize, 0xFF)
{
    for (int bank = 0; bank < kBootBanks; ++bank)
        bootloader_bank(bank, bytes.data() + bank * kBankSize);
    std::copy_n(application.begin(), std::min<size_t>(application.size(), kAppSize), bytes.begin() + kAppOffset);
}

bool FlashMemory::in_application(uint32_t address)
{
    return address >= kAppBase && address < kAppBase + kAppSize;
}

bool FlashMemory::erase_bank(uint32_t address)
{
    if (!in_application(address))
        return false;
    std::fill_n(bytes.begin() + (address - kFlashBase) / kBankSize * kBankSize, kBankSize, 0xFF);
    return true;
}

bool FlashMemory::write(uint32_t address, const uint8_t *data, uint32_t count, int failingBank)
{
    if (count < 1 || count > 256 || !in_application(address)
        || static_cast<uint64_t>(address) + count > kAppBase + kAppSize)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const int appBank = static_cast<int>((address + i - kAppBase) / kBankSize);
        if (appBank != failingBank)
            bytes[address + i - kFlashBase] &= data[i];
    }
    return true;
}

uint16_t FlashMemory::checksum(uint32_t address) const
{
    if (address < kFlashBase || address >= kFlashBase + kFlashSize)
        return 0;
    const uint32_t bank = (address - kFlashBase) / kBankSize;
    return bank_checksum(bytes.data() + bank * kBankSize, kBankSize);
}

std::vector<uint8_t> FlashMemory::read(uint32_t address, uint32_t length) const
{
    if (address < kFlashBase || address >= kFlashBase + kFlashSize)
        return {};
    const uint32_t start = address - kFlashBase;
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(length, kFlashSize - start));
    return std::vector<uint8_t>(bytes.begin() + start, bytes.begin() + start + count);
}

const uint8_t *FlashMemory::application_tag() const
{
    return bytes.data() + kAppOffset + kAppTagOffset;
}

} // namespace sim
