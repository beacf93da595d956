#pragma once
// What is on the board of a cartridge that needs more than a plain read, by
// its header's serial: data/boards.tsv beside the program (facts with their
// sources) and the user's $XDG_DATA_HOME/mdreader/boards.tsv, whose rows win.
// A row may also give the save memory a header lacks or misstates.

#include "cart/save_info.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>

enum class Board {
    Plain,
    Ssf2,
    LockOn,
    Realtec,
    Svp,
    PierSolar,
    EepromSega,
    EepromEa,
    EepromAcclaim16M,
    EepromAcclaim32M,
    EepromCodemasters,
    Hardball95,
    Sf001,
    Sf001Early,
    Sf002,
};

// The table's spelling ("eeprom-ea"), and the words a console line uses.
const char *board_key(Board board);
QString board_description(Board board);
bool board_has_eeprom(Board board);
// The board clocks its save chip with byte writes only, which this reader
// cannot make (it writes 16-bit words): Acclaim 32M, whose 16-bit writes are
// the switch between ROM and EEPROM (Genesis Plus GX, eeprom_i2c.c).
bool board_save_needs_byte_writes(Board board);
// The mapper script of the board ("lock-on.nut", "eeprom-sega.nut", ...), or
// empty where the mapper type's script reads it (plain, SSF2, SVP, and Pier
// Solar, whose own mapper no script drives).
QString board_script_file(Board board);

// Where a board keeps its save RAM's bus image: from 0x200000 on the Sega
// boards, elsewhere on a few (HardBall '95 0x300000, Super Fighter Team's
// SF-001 and SF-002 0x3C0000 or 0x400000). The board's script reads it there.
uint32_t board_save_base(Board board);

// How a board switches its save RAM onto the bus: a 16-bit write of `on` to
// `control` shows it, one of `off` hides it again (the ROM or the empty bus
// answer there then). `exists` is false on a board whose save RAM is always
// on the bus: nothing can hide it to show that a read came from it.
struct SaveSwitch {
    bool exists = true;
    uint32_t control = md_bus::kSaveControl;
    int32_t on = md_bus::kSaveOn;
    int32_t off = 0;
};
SaveSwitch board_save_switch(Board board);

// Realtec's boards carry no serial a table row could match: Funny World's
// (No-Intro's "WISEGAME-11-03-1993") is longer than the header's 14-byte
// field, and the other three have none (Genesis Plus GX knows all four by
// checksums of the whole ROM). What the bus shows at power-on tells them
// instead: their 8 KiB boot block repeats over the whole ROM area (Genesis
// Plus GX md_cart.c md_cart_reset; MAME and BlastEm alike), with a header of
// its own at 0x100 beginning "SEGA" (what BlastEm's realtec_detect looks for
// at the boot block's 0x100). No ROM of more than 8 KiB shows its first 8
// KiB again 8 KiB on and near the top of both 2 MiB halves.
constexpr uint32_t kBootBlockBytes = 0x2000;
// What is compared at each place: the vectors and the header.
constexpr int kBootBlockProbeBytes = 0x200;
// Where the boot block is looked for again, in the order read.
constexpr uint32_t kBootBlockRepeats[] = {kBootBlockBytes, 0x1FE000, 0x3FE000};

// Reads `length` bytes of the bus from `address`; false when the reader
// delivered fewer.
using BusRead = std::function<bool(uint32_t address, uint8_t *out, int length)>;

// `start` holds the bus from 0 for `length` bytes (kBootBlockProbeBytes at
// least); a repeat that lies inside it is taken from there, the others
// are read through `read`, stopping at the first that differs.
bool bus_shows_realtec_boot_block(const uint8_t *start, int length, const BusRead &read);

struct BoardFacts {
    QString serial;        // as the table writes it, without a checksum
    bool hasChecksum = false; // "SERIAL@XXXX": the row is for the header checksum XXXX only
    uint16_t checksum = 0;
    // "SERIAL@XXXX/YYYYYYYY": and for a ROM whose first long word (the initial
    // stack pointer) is YYYYYYYY, where cartridges share a checksum too
    bool hasFirstLong = false;
    uint32_t firstLong = 0;
    Board board = Board::Plain;
    bool saveGiven = false; // the row gives the save memory
    SaveInfo save;         // then: its kind and range (SRAM), or Eeprom
    bool fram = false;
    QString chip;          // "X24C01", "24C65", ...
    uint32_t saveBytes = 0;
    QString title;
    QString source;
};

class BoardTable {
public:
    // The rows of `files` in order; a later file's row for a serial wins.
    explicit BoardTable(const QStringList &files);
    // The program's table: data/boards.tsv and the user's, read at first use.
    static const BoardTable &shared();
    // shared() once something has used it, else nullptr: for the lines a
    // run repeats at its end, which only a table that was read has.
    static const BoardTable *sharedIfRead();
    // $XDG_DATA_HOME/mdreader/boards.tsv; empty when the environment names
    // no such folder (user_base_dir).
    static QString userFile();
    // The user's table as a line that asks for a row names it: userFile(),
    // or where it would be and why there is none.
    static QString userFileNamed();

    // The row of a header serial (matched by product code), or nullptr. Where
    // cartridges share a serial (Codemasters' generic 00000000), a row that
    // also names the header checksum is taken over one that does not, and one
    // that names the ROM's first long word as well over both.
    const BoardFacts *find(const QString &headerSerial, uint16_t headerChecksum, uint32_t firstLong) const;
    int size() const { return m_rows.size(); }
    // "<file>:<line>: <what>" for each row that was skipped (the first 20
    // of a file, then "<file>: N more rows"), "<file>: <what>" for a file
    // that was (not a regular file, larger than 1 MiB, unreadable).
    QStringList errors() const { return m_errors; }
    // The lines the Info report shows, and the command line repeats on
    // stderr, as the DATs' are: "Board table: skipped <error>" for each
    // error, then, of the shared table, a line when the user's own rows
    // could not be looked for (no user data folder).
    QStringList reportLines() const;

private:
    void read(const QString &file);

    QVector<BoardFacts> m_rows;
    // Each row's index by its key: the serial's, and the checksum it names.
    QHash<QString, int> m_index;
    QStringList m_errors;
    QStringList m_notes;
};
