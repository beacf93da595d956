#pragma once
// The simulated reader's flash as memory: the boot loader's banks, which can
// be read and checksummed but never changed, and the application's 25 banks,
// which can be erased bank by bank and written like NOR flash (a write only
// clears bits). Who may erase and write is the reader's business.

#include "device/reader_flash.h"

#include <cstdint>
#include <vector>

namespace sim {

class FlashMemory {
public:
    // `application`: reader_flash::kAppSize bytes for the application banks.
    explicit FlashMemory(const std::vector<uint8_t> &application);

    static bool in_application(uint32_t address);

    // Erases the application bank holding `address`; false outside the
    // application.
    bool erase_bank(uint32_t address);
    // Writes `count` bytes (1 to protocol::kWriteChunk) from `address` on;
    // false, and nothing written, when they are not all in the application.
    // The bytes of application bank `failingBank` never change.
    bool write(uint32_t address, const uint8_t *data, uint32_t count, int failingBank);
    // The checksum of the bank holding `address`, 0 outside the flash.
    uint16_t checksum(uint32_t address) const;
    // Up to `length` bytes from `address` on, fewer at the flash's end.
    std::vector<uint8_t> read(uint32_t address, uint32_t length) const;
    // The 16 bytes where the application keeps its tag.
    const uint8_t *application_tag() const;

private:
    std::vector<uint8_t> bytes;
};

} // namespace sim
