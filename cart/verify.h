#pragma once
// Checking a ROM dump: its CRC-32 and SHA-1, the checksum word of its header,
// and what the No-Intro database says about it. The results go into a
// VerifyReport, which the operation worker prints line by line and the
// command-line front end writes out as it likes.

#include "cart/nointro.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

// Where the header keeps what verification reads.
constexpr int kHeaderSerialOffset = 0x180;
constexpr int kHeaderSerialLength = 14;
constexpr int kHeaderChecksumOffset = 0x18E;
constexpr int kChecksumStart = 0x200;

QByteArray rom_sha1(const uint8_t *data, int size);

// The 16-bit sum of the big-endian words from 0x200 to the end of the ROM;
// an odd size counts its last byte as the high byte of a word. 0 for a ROM
// of 0x200 bytes or fewer.
uint16_t header_checksum(const uint8_t *data, int size);

// The checksum word stored at 0x18E; false when the ROM is too short to hold it.
bool stored_header_checksum(const uint8_t *data, int size, uint16_t *value);

// The header's serial (14 bytes at 0x180) with its blanks trimmed and runs of
// blanks made one; empty when the ROM is too short or the field is blank.
QString header_serial(const uint8_t *data, int size);

struct VerifyReport {
    uint32_t crc32 = 0;
    QByteArray sha1; // raw, 20 bytes
    bool hasHeader = false; // the ROM is long enough to hold a checksum word
    uint16_t storedChecksum = 0;
    uint16_t computedChecksum = 0;
    QString databaseDirectory;
    bool databaseAvailable = false; // the database holds any entry at all
    bool verified = false;
    NoIntroEntry match;             // valid when verified
    QString headerSerial;
    QVector<NoIntroEntry> expected; // the database's entries for headerSerial

    bool checksumOk() const { return hasHeader && storedChecksum == computedChecksum; }
};

VerifyReport verify_dump(const uint8_t *data, int size, const NoIntroDatabase &database);

// The console lines of a report, one message each.
QStringList verify_report_lines(const VerifyReport &report);

// The Info report's extra line for the entries that share the cartridge's
// serial: "Database: <name> (<size>KB)" for one, "Database candidates: ..."
// for several, empty for none.
QString database_info_line(const QVector<const NoIntroEntry *> &candidates);

// The ROM size to preset from the entries that share the cartridge's serial:
// their one common size when the settings panel's list offers it, otherwise
// 0 (none).
int32_t preset_rom_size(const QVector<const NoIntroEntry *> &candidates);
