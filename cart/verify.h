#pragma once
// Checking a ROM dump: its hashes, the checksum word of its header,
// and what the No-Intro database says about it. The results go into a
// VerifyReport, which the operation worker prints line by line and the
// command-line front end writes out as it likes.

#include "cart/nointro.h"
#include "cart/rom_digest.h"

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
constexpr int kHeaderRomStartOffset = 0x1A0;
constexpr int kHeaderRomEndOffset = 0x1A4;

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

// The ROM size the header declares (end address + 1), when its start address
// is 0 and its end address 1 to 0x7FFFFFFF; false otherwise.
bool header_rom_size(const uint8_t *data, int size, uint32_t *value);

struct VerifyReport {
    uint32_t crc32 = 0;
    QByteArray sha1; // raw, 20 bytes
    QByteArray md5;    // raw, 16 bytes
    QByteArray sha256; // raw, 32 bytes
    int blankByte = -1; // 0x00 or 0xFF when every byte of the image is that
    bool hasHeader = false; // the ROM is long enough to hold a checksum word
    uint16_t storedChecksum = 0;
    uint16_t computedChecksum = 0;
    uint32_t dumpSize = 0;
    bool hasHeaderRomSize = false;
    uint32_t headerRomSize = 0;
    QString databaseDirectory;     // the first folder read
    QStringList databaseDirectories;
    QStringList databaseErrors;    // the DATs that were skipped, one message each
    QStringList databaseNotes;     // the user's folders it could not use (folderNotes)
    bool databaseAvailable = false; // the database holds any entry at all
    bool verified = false;
    NoIntroEntry match;             // valid when verified
    MatchHash matchedBy = MatchHash::Crc32; // what matched it, when verified
    QString headerSerial;
    QVector<NoIntroEntry> expected; // the database's entries for headerSerial

    // A blank image holds no header: its checksum is never OK.
    bool checksumOk() const { return hasHeader && blankByte < 0 && storedChecksum == computedChecksum; }
    bool sizeDiffersFromHeader() const { return hasHeaderRomSize && headerRomSize != dumpSize; }
    FileHashes hashes() const { return {dumpSize, crc32, md5, sha1, sha256}; }
    // Something in the image itself or in the database points at a bad dump.
    bool pointsAtBadDump() const
    {
        return blankByte >= 0 || (hasHeader && !checksumOk()) || sizeDiffersFromHeader() || !expected.isEmpty();
    }
};

// Checks `size` bytes of `data`, computing their digests.
VerifyReport verify_dump(const uint8_t *data, int size, const NoIntroDatabase &database);
// The same with the digests already computed while the image was read.
VerifyReport verify_dump(const uint8_t *data, int size, const RomDigests &digests, const NoIntroDatabase &database);

// One console line of a report; a warning points at a bad dump or a DAT
// that was left out.
struct VerifyLine {
    bool warning = false;
    QString text;
};

// The console lines of a report, one message each; without the lines of the
// DATs the database skipped unless `databaseErrors` (a report the user saw
// them in already).
QVector<VerifyLine> verify_report_messages(const VerifyReport &report, bool databaseErrors = true);
// Their texts alone.
QStringList verify_report_lines(const VerifyReport &report);

// One line for each DAT the database skipped, naming its file and line,
// then the database's `notes` (NoIntroDatabase::folderNotes) as they are.
QStringList database_error_lines(const QStringList &errors, const QStringList &notes = {});

// The Info report's extra line for the entries that share the cartridge's
// serial: "Database: <name> (<size>KB)" for one, "Database candidates: ..."
// for several, empty for none.
QString database_info_line(const QVector<const NoIntroEntry *> &candidates);

