#pragma once
// How long a ROM dump is, when the cartridge's identification decides it.
// Headers misstate sizes (Shining Force says 1.5 MiB and is 2 MiB; NHL 98
// says 512 KiB and is 2 MiB), and serials are shared by betas, re-releases
// and revisions of other sizes. So the dump reads the largest size any
// cartridge entry of the serial has (the header's at least), keeps the
// CRC-32 of every prefix whose length the database lists, and ends at the
// prefix the database knows. A header is never cut short on the serial
// alone; a cartridge the database does not know is looked at once past its
// header's end.

#include "cart/nointro.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <utility>

// What an entry of the database is, by the flags of its name.
enum class EntryOrigin {
    Retail,
    Unlicensed,  // (Unl)
    Pirate,      // (Pirate)
    Homebrew,    // (Aftermarket), (Homebrew)
    Prerelease,  // (Beta), (Proto), (Demo), (Sample): no cartridge to dump, mostly
    Digital,     // re-releases in a collection, on a console or a shop: no cartridge
};

EntryOrigin entry_origin(const QString &name);
// Retail, unlicensed, pirate or homebrew: a cartridge someone may hold.
bool is_cartridge_origin(EntryOrigin origin);

// The bytes looked at past a header's end when the database knows nothing.
constexpr uint32_t kBeyondHeaderProbe = 64 * 1024;

struct RomSizePlan {
    uint32_t readSize = 0;     // what the dump reads
    uint32_t headerSize = 0;   // the size the header (or the built-in table) gives
    QVector<uint32_t> cuts;    // the prefix lengths worth a CRC-32, ascending, headerSize among them
    bool probe = false;        // readSize goes kBeyondHeaderProbe past the header to look
};

// The read for a header size and the database's entries under the header's
// serial. `saveStart` is where the header puts save memory (0 for none): the
// look past the header never reaches into it, nor past 4 MiB.
RomSizePlan plan_rom_size(uint32_t headerSize, const QVector<NoIntroEntry> &serialEntries, uint32_t saveStart);

// The block by which data_end looks at a read.
constexpr uint32_t kDataBlock = 64 * 1024;

// Where the cartridge's data ends in `size` bytes read from address 0: past
// it, block by block, the bus shows only an empty bus (one byte value
// throughout) or a mirror (a block equal to one before it). `size` when the
// last block is data.
uint32_t data_end(const uint8_t *image, uint32_t size);

struct RomCut {
    uint32_t size = 0;
    // Lines that say what was decided, when it is not the plain header size.
    QStringList lines;
    bool warning = false;  // the lines are a warning
};

// Where the dump of `plan` ends, given the CRC-32 of each of its cuts (as
// read) and the read bytes themselves, over all the evidence: a cut whose
// CRC-32 and length the database knows wins, a retail entry before any
// other, unless the header checksum is right over a longer cut with data
// that the database does not list; a header that claims more than the bus
// shows data for ends at the smallest ROM size holding the data; data past
// the header's end that the database does not explain is kept; otherwise
// the dump keeps the header's size. The lines name the sources that
// disagree and which won.
// `prefixCrcs` pairs each cut with the CRC-32 of that many bytes; `image`
// holds plan.readSize bytes.
RomCut decide_rom_cut(const RomSizePlan &plan, const QVector<std::pair<uint32_t, uint32_t>> &prefixCrcs,
                      const NoIntroDatabase &database, const uint8_t *image);
