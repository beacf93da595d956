#pragma once
// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection), the
// checksum of the reader's command blocks and of its flash banks.

#include <cstddef>
#include <cstdint>

uint16_t crc16_xmodem(const uint8_t *data, size_t length);
