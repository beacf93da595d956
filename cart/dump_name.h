#pragma once
// The name of a dump written without a file given: the No-Intro name with
// the database's own extension, else the header's overseas name, else
// "cartridge"; made safe as a file name. A save is named like the ROM of the
// same cartridge, so that emulators pair the two.

#include "cart/nointro.h"
#include "cart/save_info.h"

#include <QString>

// `text` as a file name: no folder separators, control characters, line or
// paragraph separators or characters that shells and other systems choke on
// (each a blank), no format characters (bidi controls, zero-width ones:
// left out), blanks made one, no leading dot or hyphen, at most 120
// characters and 200 bytes of UTF-8; empty when nothing is left.
QString clean_file_name(const QString &text);

struct OutputName {
    QString name;   // with the suffix
    QString source; // "the No-Intro database", "the cartridge's header" or "the default"
};

// `suffix` is the file's suffix with its dot (".md", ".srm").
OutputName choose_output_name(const QString &noIntroName, const QString &headerName, const QString &suffix);

// The suffix of a ROM that the database lists as `entry`: the extension of
// its ROM's file name in the DAT (".32x" for a 32X game), ".md" when it has
// none that a file name can keep.
QString rom_suffix(const NoIntroEntry &entry);

// The name of a ROM dump: after `entry` when the database knows the dump
// (null when it does not), else after the header's overseas name.
OutputName rom_dump_name(const NoIntroEntry *entry, const QString &headerName);

// The suffix of a save of `kind`: ".eep" for a serial EEPROM, ".srm" else.
QString save_suffix(SaveKind kind);

// The name of a save dump: the ROM's name (`entry` is the database's one
// entry for the cartridge, when it has exactly one) with the save's suffix.
OutputName save_dump_name(const NoIntroEntry *entry, const QString &headerName, SaveKind kind);

// The header's overseas name (0x150, 48 bytes) of the cartridge's first
// bytes; empty when `data` is shorter.
QString header_overseas_name(const QByteArray &data);
