#pragma once
// Which database entry a cartridge holds, as far as its header tells. The
// serial's product code finds the game, but its revisions, regional
// versions, betas and re-releases share the code. The header tells them
// apart where it can: the entry the board table names for its serial and
// checksum (cartridges that share a generic serial), its whole serial with
// the revision, its region field; and a cartridge is no digital re-release.
// Where more entries than one are left, or a placeholder serial leaves none
// to go by, only the ROM tells: the entry whose bytes it holds.

#include "cart/nointro.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

// Where the header keeps its region field: three letters (J, U, E) or,
// in later headers, one hexadecimal digit of market bits.
constexpr int kHeaderRegionOffset = 0x1F0;
constexpr int kHeaderRegionLength = 3;

// The markets a region field or an entry's regions name.
enum Market : unsigned {
    MarketJapan = 1,    // Japan and the NTSC markets of Asia
    MarketAmericas = 2, // the USA, Canada, Brazil and Latin America
    MarketEurope = 4,   // Europe, Australia and the PAL markets
};
constexpr unsigned kEveryMarket = MarketJapan | MarketAmericas | MarketEurope;

// The markets of a header's region field; 0 when it names none.
unsigned region_field_markets(const QString &field);
// The markets of an entry's regions (its name's first group, "(USA, Europe)",
// and its DAT region); 0 when none is known.
unsigned entry_markets(const NoIntroEntry &entry);

struct HeaderKeys {
    QString serial;      // the header's serial (0x180), as header_serial gives it
    QString regionField; // the header's region field (0x1F0), blanks trimmed
    uint16_t checksum = 0;
};

// The keys of a cartridge's first bytes (`size` of them, the header within).
HeaderKeys header_keys(const uint8_t *data, int size);

struct EntryChoice {
    // The entries the header leaves, from those of the serial's product code.
    QVector<NoIntroEntry> candidates;
    // What of the header told them apart ("its serial T-50086-02", ...).
    QStringList clues;
    // The header's serial names no product (a placeholder, or none).
    bool placeholderSerial = false;
    // The entry the header names: the one left, unless that one is a
    // digital re-release, which no cartridge is.
    const NoIntroEntry *entry() const;
    // Only the ROM tells which entry the cartridge holds: more than one is
    // left, the one left is a re-release, or a placeholder serial gave none.
    bool romTells() const;
};

// The choice among `serialEntries` (the database's entries of the header's
// product code) by the header's `keys`; `boardEntry` is the entry the board
// table names for the header's serial and checksum (null for none), which
// decides alone.
EntryChoice choose_entry(const QVector<NoIntroEntry> &serialEntries, const HeaderKeys &keys,
                         const NoIntroEntry *boardEntry);

// The Info report's line on the choice: which entry the header names and by
// what, or that the ROM tells; empty where the serial had one entry or none.
QString entry_choice_line(const EntryChoice &choice, int serialEntryCount);
