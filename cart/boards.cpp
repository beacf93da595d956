#include "cart/boards.h"

#include "cart/data_dir.h"
#include "cart/nointro.h"
#include "cart/user_file.h"

#include <atomic>

#include <cstring>

namespace {

struct BoardName {
    Board board;
    const char *key;
    const char *description;
};

const BoardName kBoards[] = {
    {Board::Plain, "plain", "plain ROM"},
    {Board::Ssf2, "ssf2", "SSF2 mapper"},
    {Board::LockOn, "lock-on", "Sonic & Knuckles lock-on"},
    {Board::Realtec, "realtec", "Realtec mapper"},
    {Board::Svp, "svp", "SVP chip (the ROM reads as plain ROM)"},
    {Board::PierSolar, "pier-solar", "Pier Solar mapper with SPI EEPROM"},
    {Board::EepromSega, "eeprom-sega", "serial EEPROM, Sega wiring"},
    {Board::EepromEa, "eeprom-ea", "serial EEPROM, EA wiring"},
    {Board::EepromAcclaim16M, "eeprom-acclaim-16m", "serial EEPROM, Acclaim 16M wiring"},
    {Board::EepromAcclaim32M, "eeprom-acclaim-32m", "serial EEPROM, Acclaim 32M wiring"},
    {Board::EepromCodemasters, "eeprom-codemasters", "serial EEPROM, Codemasters wiring"},
    {Board::Hardball95, "hardball95", "save RAM at 0x300001, always on"},
    {Board::Sf001, "sf-001", "Super Fighter Team SF-001 mapper, save RAM at 0x3C0001 behind its register"},
    {Board::Sf001Early, "sf-001-early", "Super Fighter Team SF-001 mapper, save RAM at 0x400001, always on"},
    {Board::Sf002, "sf-002", "Super Fighter Team SF-002 mapper, save RAM at 0x3C0001, always on"},
};

// SF-001's register: a word written to 0x000E00 (any address of 0x000000 to
// 0x00FFFF whose bits 8-11 are 0xE) with bit 7 set shows the save RAM at
// 0x3C0000-0x3FFFFF, with bits 5-7 clear the ROM again; bit 5 would lock the
// register until power-off and is never set (Genesis Plus GX md_cart.c,
// mapper_sf001_w).
constexpr uint32_t kSf001Register = 0x000E00;
constexpr int32_t kSf001SaveOn = 0x80;

// The shipped table is 7 KiB for 74 rows, and a user's holds a few rows of
// their own. 1 MiB, some 145 times the shipped table, is room for any table
// of real boards (over 10,000 rows) and small enough to read at once.
constexpr qint64 kMaxTableBytes = 1 << 20;
// Skipped rows named one by one per file; more are counted in one line, so
// that a file of garbage does not bury the report.
constexpr int kNamedErrorsPerFile = 20;

std::atomic<bool> sharedRead{false};

// The 0x prefix is required: "0x200001" is read as hexadecimal, while "200001" fails instead of
// being taken for a number in either base. On failure the value is 0.
bool parse_hex(const QString &text, uint32_t &value)
{
    bool ok = false;
    value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16) : 0;
    return ok;
}

// What a row and a header serial are matched by: the product code, or, for a
// serial that has none (the generic 00000000-00), its characters without the
// header's type, blanks and hyphens; such rows must name the checksum too.
QString serial_key(const QString &serial, bool generic)
{
    const QString code = serial_product_code(serial);
    if (!code.isEmpty() || !generic)
        return code;
    // For a serial without a product code, "GM 00000000-00" loses its first three characters, then
    // the hyphen, and gives "0000000000". The type is cut off just when two letters and a blank
    // open the text, so a serial written without it gives the same key.
    QString text = serial.trimmed().toUpper();
    if (text.size() >= 3 && text[0].isLetter() && text[1].isLetter() && text[2].isSpace())
        text.remove(0, 3);
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('-'));
    return text;
}

// The key a row is merged and found by: the serial's key, and the checksum
// for a row that names one (a serial key never holds '@').
// The key of a row in the index: its serial, and its checksum and first
// long word when it names them.
QString row_key(const QString &serialKey, bool hasChecksum, uint16_t checksum, bool hasFirstLong = false,
                uint32_t firstLong = 0)
{
    QString key = hasChecksum ? serialKey + QLatin1Char('@') + QString::number(checksum, 16) : serialKey;
    if (hasChecksum && hasFirstLong)
        key += QLatin1Char('/') + QString::number(firstLong, 16);
    return key;
}

} // namespace

const char *board_key(Board board)
{
    for (const BoardName &name : kBoards) {
        if (name.board == board)
            return name.key;
    }
    return "plain";
}

QString board_description(Board board)
{
    for (const BoardName &name : kBoards) {
        if (name.board == board)
            return QString::fromLatin1(name.description);
    }
    return QString();
}

QString board_script_file(Board board)
{
    switch (board) {
    case Board::LockOn:
    case Board::Realtec:
    case Board::EepromSega:
    case Board::EepromEa:
    case Board::EepromAcclaim16M:
    case Board::EepromAcclaim32M:
    case Board::EepromCodemasters:
    case Board::Hardball95:
    case Board::Sf001:
    case Board::Sf001Early:
    case Board::Sf002:
        return QLatin1String(board_key(board)) + QStringLiteral(".nut");
    default:
        return QString();
    }
}

uint32_t board_save_base(Board board)
{
    switch (board) {
    case Board::Hardball95: return 0x300000;
    case Board::Sf001:
    case Board::Sf002: return 0x3C0000;
    case Board::Sf001Early: return 0x400000;
    default: return md_bus::kSaveBase;
    }
}

SaveSwitch board_save_switch(Board board)
{
    SaveSwitch saveSwitch;
    switch (board) {
    case Board::Hardball95:
    case Board::Sf001Early:
    case Board::Sf002:
        saveSwitch.exists = false;
        break;
    case Board::Sf001:
        saveSwitch.control = kSf001Register;
        saveSwitch.on = kSf001SaveOn;
        break;
    default:
        break;
    }
    return saveSwitch;
}

bool board_has_eeprom(Board board)
{
    switch (board) {
    // Has an EEPROM although board_script_file() names no script for it, so the two switches
    // cannot be derived from each other.
    case Board::PierSolar:
    case Board::EepromSega:
    case Board::EepromEa:
    case Board::EepromAcclaim16M:
    case Board::EepromAcclaim32M:
    case Board::EepromCodemasters:
        return true;
    default:
        return false;
    }
}

bool board_save_needs_byte_writes(Board board)
{
    return board == Board::EepromAcclaim32M;
}

bool bus_shows_realtec_boot_block(const uint8_t *start, int length, const BusRead &read)
{
    constexpr int kHeader = 0x100;
    if (length < kBootBlockProbeBytes || std::memcmp(start + kHeader, "SEGA", 4) != 0)
        return false;
    for (const uint32_t at : kBootBlockRepeats) {
        uint8_t probe[kBootBlockProbeBytes];
        const uint8_t *shown = probe;
        if (uint64_t(at) + kBootBlockProbeBytes <= uint64_t(length))
            shown = start + at;
        else if (!read(at, probe, kBootBlockProbeBytes))
            return false;
        if (std::memcmp(shown, start, kBootBlockProbeBytes) != 0)
            return false;
    }
    return true;
}

BoardTable::BoardTable(const QStringList &files)
{
    for (const QString &file : files)
        read(file);
}

const BoardTable &BoardTable::shared()
{
    static const BoardTable table = [] {
        BoardTable made({program_data_dir() + QStringLiteral("/data/boards.tsv"), userFile()});
        if (userFile().isEmpty())
            made.m_notes << QStringLiteral("Board table: no rows of your own are read: %1")
                                .arg(user_base_missing(UserBase::Data));
        return made;
    }();
    sharedRead = true;
    return table;
}

const BoardTable *BoardTable::sharedIfRead()
{
    return sharedRead ? &shared() : nullptr;
}

QStringList BoardTable::reportLines() const
{
    QStringList lines;
    for (const QString &error : m_errors)
        lines << QStringLiteral("Board table: skipped %1").arg(error);
    return lines + m_notes;
}

QString BoardTable::userFile()
{
    const QString base = user_base_dir(UserBase::Data);
    return base.isEmpty() ? QString() : base + QStringLiteral("/mdreader/boards.tsv");
}

QString BoardTable::userFileNamed()
{
    const QString file = userFile();
    return file.isEmpty() ? QStringLiteral("$XDG_DATA_HOME/mdreader/boards.tsv (%1 now)")
                                .arg(user_base_missing(UserBase::Data))
                          : file;
}

void BoardTable::read(const QString &path)
{
    if (path.isEmpty())
        return;
    QByteArray text;
    QString reason;
    switch (read_user_file(path, kMaxTableBytes, &text, &reason)) {
    case UserFileRead::Missing:
        return;
    case UserFileRead::Refused:
        m_errors << QStringLiteral("%1: %2").arg(path, reason);
        return;
    case UserFileRead::Read:
        break;
    }
    int skipped = 0;
    const QList<QByteArray> lines = text.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = QString::fromUtf8(lines[n]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        const auto error = [&](const QString &what) {
            if (++skipped <= kNamedErrorsPerFile)
                m_errors << QStringLiteral("%1:%2: %3").arg(path).arg(n + 1).arg(what);
        };
        if (fields.size() < 9) {
            error(QStringLiteral("%1 columns, not 9").arg(fields.size()));
            continue;
        }
        BoardFacts row;
        row.serial = fields[0].trimmed();
        const int at = row.serial.indexOf(QLatin1Char('@'));
        if (at >= 0) {
            bool ok = false;
            QString checksum = row.serial.mid(at + 1);
            const int slash = checksum.indexOf(QLatin1Char('/'));
            if (slash >= 0) {
                const QString firstLong = checksum.mid(slash + 1);
                row.firstLong = firstLong.toUInt(&ok, 16);
                if (!ok || firstLong.size() != 8) {
                    error(QStringLiteral("the first long word after '/' is not eight hex digits"));
                    continue;
                }
                row.hasFirstLong = true;
                checksum.truncate(slash);
            }
            row.checksum = uint16_t(checksum.toUInt(&ok, 16));
            if (!ok || checksum.size() != 4) {
                error(QStringLiteral("the checksum after '@' is not four hex digits"));
                continue;
            }
            row.hasChecksum = true;
            row.serial.truncate(at);
        }
        bool known = false;
        for (const BoardName &name : kBoards) {
            if (fields[1] == QLatin1String(name.key)) {
                row.board = name.board;
                known = true;
            }
        }
        if (serial_key(row.serial, row.hasChecksum).isEmpty() || !known) {
            error(known ? QStringLiteral("no serial") : QStringLiteral("unknown board '%1'").arg(fields[1].left(40)));
            continue;
        }
        const QString save = fields[2];
        row.chip = fields[5];
        row.saveBytes = fields[6].toUInt();
        row.title = fields[7];
        row.source = fields[8];
        if (save == QLatin1String("eeprom")) {
            row.saveGiven = true;
            row.save.kind = SaveKind::Eeprom;
        } else if (!save.isEmpty()) {
            const SaveKind kind = save == QLatin1String("sram-odd") || save == QLatin1String("fram") ? SaveKind::SramOdd
                : save == QLatin1String("sram-even")                                              ? SaveKind::SramEven
                : save == QLatin1String("sram-both")                                              ? SaveKind::SramBoth
                                                                                                  : SaveKind::Unknown;
            uint32_t start = 0;
            uint32_t end = 0;
            if (kind == SaveKind::Unknown || !parse_hex(fields[3], start) || !parse_hex(fields[4], end)) {
                error(QStringLiteral("save '%1' from '%2' to '%3' is no save memory").arg(save.left(20), fields[3].left(20), fields[4].left(20)));
                continue;
            }
            // The board decides where the save's bus image starts; past the
            // ROM area only a board of its own puts save RAM.
            const uint32_t base = board_save_base(row.board);
            row.save = save_info_of_range(kind, start, end, base,
                                          base == md_bus::kSaveBase ? md_bus::kCartAreaEnd : md_bus::kBoardAreaEnd);
            if (row.save.kind == SaveKind::Unknown) {
                error(row.save.reason);
                continue;
            }
            row.saveGiven = true;
            row.fram = save == QLatin1String("fram");
        }
        // The header's save RAM lies from 0x200000; a board that keeps it
        // elsewhere has its script read it there, so its row says where.
        if (board_save_base(row.board) != md_bus::kSaveBase && !(row.saveGiven && is_sram(row.save.kind))) {
            error(QStringLiteral("a %1 board's row gives its save RAM's range").arg(QLatin1String(board_key(row.board))));
            continue;
        }
        // A later row for the same serial (and checksum) replaces the earlier one.
        const QString key = row_key(serial_key(row.serial, row.hasChecksum), row.hasChecksum, row.checksum,
                                    row.hasFirstLong, row.firstLong);
        const auto existing = m_index.constFind(key);
        if (existing != m_index.constEnd()) {
            m_rows[*existing] = row;
        } else {
            m_index.insert(key, m_rows.size());
            m_rows.append(row);
        }
    }
    if (skipped > kNamedErrorsPerFile)
        m_errors << QStringLiteral("%1: %2 more rows").arg(path).arg(skipped - kNamedErrorsPerFile);
}

const BoardFacts *BoardTable::find(const QString &headerSerial, uint16_t headerChecksum, uint32_t firstLong) const
{
    const QString code = serial_key(headerSerial, false);
    const QString generic = serial_key(headerSerial, true);
    if (generic.isEmpty())
        return nullptr;
    // A row that names the first long word too wins over one of the
    // checksum alone, which wins over one of the serial alone.
    auto found = m_index.constFind(row_key(generic, true, headerChecksum, true, firstLong));
    if (found == m_index.constEnd())
        found = m_index.constFind(row_key(generic, true, headerChecksum));
    if (found == m_index.constEnd() && !code.isEmpty())
        found = m_index.constFind(row_key(code, false, 0));
    return found == m_index.constEnd() ? nullptr : &m_rows[*found];
}
