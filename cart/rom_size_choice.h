#pragma once
// How long a ROM dump is, when the cartridge's identification decides it.
// Headers misstate sizes (Shining Force says 1.5 MiB and is 2 MiB; NHL 98
// says 512 KiB and is 2 MiB), and serials are shared by betas, re-releases
// and revisions of other sizes. So the dump reads the largest size any
// cartridge entry of the serial has (the header's at least), keeps the
// CRC-32 of every prefix whose length the database lists, and ends at the
// prefix the database knows. A header is never cut short on the serial
// alone; a cartridge the database does not know is looked at once past its
// header's end. A header whose size cannot be trusted (a placeholder serial,
// or a ROM range no ROM has) is sized by the bus and the database's lengths.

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
    uint32_t headerSize = 0;   // the size the header (or the built-in table) gives; 0: none a ROM can have
    QVector<uint32_t> cuts;    // the prefix lengths worth a CRC-32, ascending, headerSize among them
    bool probe = false;        // readSize goes kBeyondHeaderProbe past the header to look
    // The header's size is not taken on trust (its serial names no product,
    // or its ROM range is no size a ROM has): unless the database knows a
    // cut, the bus tells where the ROM ends.
    bool fromBus = false;
};

// The read for a header size and the database's entries under the header's
// serial. `saveStart` is where the header puts save memory (0 for none): the
// look past the header never reaches into it, nor past 4 MiB. A header size
// of 0 (none a ROM can have) reads the entries' largest, from the bus.
RomSizePlan plan_rom_size(uint32_t headerSize, const QVector<NoIntroEntry> &serialEntries, uint32_t saveStart);

// The read for a header whose size is not to be trusted (see fromBus).
// `headerSize` is the header's, 0 when it is none a ROM can have;
// `databaseSizes` every length the database lists, ascending; `largestListed`
// the largest the database lists under the header's whole serial (placeholders
// such as 00000000-00 included). The bus tells: the read covers the
// cartridge's linear space (4 MiB, or up to `saveStart`, where save RAM may
// answer), the header's size at least; where that claims exactly the linear
// space, a mapper's ROM may go on past it, as far as `largestListed`. The
// cuts are the database's lengths within the read.
RomSizePlan plan_rom_size_by_bus(uint32_t headerSize, const QVector<uint32_t> &databaseSizes, uint32_t largestListed,
                                 uint32_t saveStart);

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
// the dump keeps the header's size. A size from the bus (fromBus) ends where
// the data does: at the first of its end, the ROM sizes that hold it and the
// header's size over which the header checksum is right, else at the
// header's size where that holds the data, else at the smallest ROM size that
// does. The lines name the sources that disagree and which won.
// `prefixCrcs` pairs each cut with the CRC-32 of that many bytes; `image`
// holds plan.readSize bytes.
RomCut decide_rom_cut(const RomSizePlan &plan, const QVector<std::pair<uint32_t, uint32_t>> &prefixCrcs,
                      const NoIntroDatabase &database, const uint8_t *image);
