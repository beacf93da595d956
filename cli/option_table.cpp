/*
 * Holds the command line's options and commands as two constant tables, with the few lookups that
 * turn a command's enum value or typed name into its row or its spelling. The two tables meet in
 * the command bits: an option row carries a mask of the commands it applies to, and a command row
 * carries its own single bit. The lookups walk the command table from the top and return pointers
 * into it, so a row stays valid for the whole run and nobody frees it. Nothing here changes after
 * start-up, and the lookups may be called in any order.
 */
#include "cli/option_table.h"

// "\xA0" keeps two words on one line of the help; it is printed as a blank.
const CliOptionEntry kCliOptions[] = {
    {"output", 'o', "FILE", DumpCommands, false, false,
     "the file to write, - for stdout (the transcript then goes to stderr), or a folder (DIR/) for a file named "
     "after the cartridge in it; without it, a file named after the cartridge in the current folder"},
    {"each", 0, nullptr, DumpCommands, false, false,
     "dump one cartridge after another: after each dump, wait for the next cartridge (another one in the slot) "
     "and dump it, until Ctrl-C; each file is named after its cartridge"},
    {"rom-dir", 0, "DIR", DumpRomBit, false, false,
     "without -o, the folder a ROM dump named after the cartridge goes into (the library's ROM folder), "
     "instead of the current folder"},
    {"save-dir", 0, "DIR", DumpSaveBit, false, false,
     "without -o, the folder a save dump named after the cartridge goes into (the library's save folder), "
     "instead of the current folder"},
    {"force", 'f', nullptr, DumpCommands | ConvertSaveBit, false, false,
     "let a file named after the cartridge (for convert-save, OUT) replace one that exists"},
    {"rom-size", 0, "SIZE", DumpRomBit, false, false,
     "from 1 KiB to 32 MiB: {rom-sizes}, bytes (3000000, 0x1C0000), or N\xA0" "Mbit, N\xA0" "MiB, "
     "N\xA0" "KiB"},
    {"save-size", 0, "SIZE", SaveCommands | ConvertSaveBit, false, false,
     "from 1 KiB to 2 MiB: {save-sizes}, bytes, or N\xA0" "KiB; without it, the size the cartridge's header "
     "declares"},
    {"save-layout", 0, "LAYOUT", SaveCommands | ConvertSaveBit, false, false,
     "bus (the bus image, the default), compact (the RAM bytes only), doubled (each RAM byte twice) or padded "
     "(doubled, filled up to 64 KiB); for write-save, the layout FILE is in, where its size and content do not "
     "tell (for convert-save, the layout IN is in)"},
    {"to", 0, "LAYOUT", ConvertSaveBit, false, false,
     "the layout to write: bus, compact, doubled or padded, or the emulator that keeps it (mednafen and "
     "genesis-plus-gx bus, blastem compact, kega-fusion doubled)"},
    {"save-type", 0, "TYPE", ConvertSaveBit, false, false,
     "the save RAM the file is from: odd (8-bit RAM on the odd bytes), even (on the even bytes) or both (16-bit "
     "RAM), as the cartridge's header declares it"},
    {"mapper", 0, "TYPE", CartridgeCommands, false, false, "{mappers}; above 4 MiB SSF2 is taken unless given"},
    {"script", 0, "FILE", CartridgeCommands, false, false, "a mapper script of your own instead of the mapper's (it runs sandboxed: it may read files beside it, and write none)"},
    {"verify-read", 0, nullptr, DumpCommands, false, false,
     "read the cartridge twice; fail when the reads differ"},
    {"report", 0, "FILE", DumpCommands, false, false,
     "write the dump's report (its file's name, size and hashes, the cartridge's header, the verdict, the reader, "
     "the program and the date, as plain text) to FILE instead of beside the dump"},
    {"no-report", 0, nullptr, DumpCommands, false, false,
     "write no report; without it a dump's report goes beside its file, as the file's name with .txt appended "
     "(game.md.txt)"},
    {"fail-unverified", 0, nullptr, DumpCommands, false, false,
     "exit with status 1 when the dump is unverified (unknown to the database, header checksum wrong, read "
     "once); the file is written all the same"},
    {"yes", 'y', nullptr, UpdateBit, false, false,
     "update without asking first; needed when standard input is not a terminal"},
    {"dry-run", 'n', nullptr, UpdateBit, false, false,
     "say what the update would do, and send nothing to the reader"},
    {"dat", 0, "FILE", InfoBit | CartridgeCommands, true, true,
     "read the No-Intro DAT FILE (clrmamepro or Logiqx XML) too, after the shipped ones and those in "
     "~/.local/share/mdreader/nointro; repeat it for several"},
    {"simulate", 0, "CART", ReaderCommands, true, false,
     "use a simulated reader holding CART: a ROM file, or KIND:SIZE[:SEED] with KIND plain, sram or ssf2 "
     "(plain:1M, sram:2M, ssf2:5M), or none for an empty slot"},
    {"trace", 0, "FILE", ReaderCommands, true, false,
     "append a line for every access of the reader's files to FILE, for a bug report (no cartridge data; "
     "the same as MDREADER_TRACE=FILE)"},
    {"reader", 0, "DIR", ReaderCommands, true, true,
     "look for the reader at the mount point DIR only; repeat it to name several (as MDREADER_VOLUMES=DIR does)"},
    {"details", 0, nullptr, CartridgeCommands, false, false,
     "show what stands behind a mapper script's error too: its call stack and the local variables of each "
     "frame"},
    {"quiet", 'q', nullptr, AllCommands, true, false,
     "print nothing on stdout; a failure's reason still goes to stderr"},
    {"json", 0, nullptr, AllCommands, true, false,
     "print one JSON object with the result instead of the console"},
    {"help", 'h', nullptr, AllCommands, true, false, "show this help"},
    {"version", 0, nullptr, AllCommands, true, false, "show the program's version"},
};
// Computed here because the header declares the array without a bound, so code elsewhere can
// neither take its sizeof nor loop over it with a range-for. A row added to the table is counted
// without further work. The array needs no end marker for the same reason: a loop outside this
// file has to stop at this count.
const int kCliOptionCount = int(sizeof kCliOptions / sizeof kCliOptions[0]);

// Each row pairs an enum value with its bit, and the two must name the same command, since the
// option masks know only the bits. For example, --force has DumpCommands | ConvertSaveBit, which
// is 2 + 4 + 32 = 38: it contains dump-save's bit 4 but not write-save's bit 16. A new command
// needs a CliCommand value, an unused bit, a row here, and its bit in the group masks whose
// options it shares. The texts state defaults, limits and refusals as plain prose that nothing in
// the table checks, so they have to be edited together with the behaviour they describe.
const CliCommandEntry kCliCommands[] = {
    {CliCommand::Info, "info", InfoBit, "[options]", "identify the reader and the inserted cartridge",
     "Shows what the reader says about itself and names the inserted cartridge, with the ROM size and mapper "
     "type a dump of it would use. Fails when no reader is found or the cartridge cannot be identified."},
    {CliCommand::DumpRom, "dump-rom", DumpRomBit, "[-o FILE] [options]", "dump the cartridge's ROM into a file",
     "Dumps the cartridge's ROM into FILE (exactly the ROM size) and checks the dump: size, CRC-32, MD5, SHA-1, "
     "SHA-256, header checksum and the No-Intro database. Without --rom-size or --mapper the cartridge is identified first "
     "and the missing ones are taken from that.\n\n"
     "Without -o the file goes into the current folder as NAME.md, NAME being the No-Intro name of a verified "
     "dump (with the database's extension, .32x for a 32X game), else the header's overseas name, else "
     "\"cartridge\"; an existing file is kept unless --force.\n\n"
     "The dump ends with its verdict: verified (the database knows the bytes), consistent (unknown to it, but "
     "the header checksum is right or two reads agree) or unverified."},
    {CliCommand::DumpSave, "dump-save", DumpSaveBit, "[-o FILE] [options]",
     "dump the cartridge's save memory into a file",
     "Dumps the cartridge's save memory into FILE. Without --save-size the cartridge's header is read and the "
     "save size it declares is used (or the board table's, where it knows better); a cartridge whose header "
     "declares no save memory is refused. Without --mapper the identification's mapper is used, or the "
     "script of the board the board table names (a serial EEPROM's, say), or NORMAL when nothing is "
     "identified.\n\n"
     "Without -o the file goes into the current folder as NAME.srm (NAME.eep for a serial EEPROM, its bytes "
     "in address order), NAME being the one dump-rom gives the cartridge: the No-Intro name of the entry the "
     "header names (by its serial with the revision, its region field, or the board table's entry for its "
     "checksum); where it names none of several, or its serial is a placeholder, the ROM is read first and "
     "the entry its bytes are gives the name; else the header's overseas name, else \"cartridge\". An "
     "existing file is kept unless --force."},
    {CliCommand::WriteSave, "write-save", WriteSaveBit, "FILE [options]",
     "write a save file to the cartridge's save memory",
     "Writes the save in FILE to the cartridge's save memory (save RAM or FRAM on either byte lane, or a "
     "serial EEPROM). FILE may be in any of the save layouts (bus, compact, doubled, padded; an EEPROM's bytes "
     "as they are); its size and its whole content tell which: a bus image's other byte lane is one filler "
     "value, a doubled file equal pairs, a padded one 0xFF after the doubled save. A file that fits no layout, "
     "fits one only in part, or fits two that hold different saves is refused before anything is written, "
     "unless --save-layout says which it is.\n\n"
     "The save that is there is read twice first and kept in the folder backups beside FILE (made when needed) "
     "as NAME.backup-<UTC time>.srm (.eep for "
     "an EEPROM), whose name is printed before writing starts; without that backup nothing is written: the two "
     "reads must agree, and the bus at the save's addresses must read differently with save RAM switched off "
     "(else one byte is changed, read back and put back, to show the save memory answers). The save "
     "is then written and read back: a difference fails with its first address and the backup to restore "
     "from. However it ends (a failure, Ctrl-C, a script that died), save RAM is switched off at the end, and "
     "the reason on stderr names the backup."},
    {CliCommand::Update, "update", UpdateBit, "[options]", "update the reader's firmware",
     "Updates the reader's firmware from the package built into the program, through the reader's boot "
     "loader. Do not unplug the reader meanwhile; if an update is interrupted, run it again to finish it.\n\n"
     "The reader's firmware and the package's are printed first, and on a terminal the update asks before "
     "anything is sent to the reader; --yes updates without asking (and is needed when standard input is "
     "not a terminal), --dry-run only says what would be done. A reader whose boot loader the package cannot "
     "update is only restarted into its application firmware, and nothing is written."},
    {CliCommand::ConvertSave, "convert-save", ConvertSaveBit, "IN OUT --to LAYOUT --save-type TYPE [options]",
     "write a save file in another save layout",
     "Reads the save in IN as write-save reads a save (its layout told by its size and whole content, or given "
     "by --save-layout) and writes it to OUT in the layout --to names, for another emulator, a flash cart or "
     "the cartridge. --save-type says which save RAM it is from; --save-size gives the size of its bus image "
     "where the file's size leaves two open. A file that fits no layout is refused, and OUT is not written; "
     "an existing OUT is kept unless --force. No reader is used."},
};
// The same calculation as for the options, six rows at present. The cast turns the size_t that
// sizeof yields into the int the header declares.
const int kCliCommandCount = int(sizeof kCliCommands / sizeof kCliCommands[0]);

// Finds a command's row by its enum value. The result points into the table itself, so callers may
// keep it but not change or delete it. The row's position plays no part, so rows can be reordered
// without touching the enum.
const CliCommandEntry *find_command_entry(CliCommand command)
{
    // The loop variable has to be a reference: with a copy, the address returned below would point
    // at a local that is gone once the function returns.
    for (const CliCommandEntry &entry : kCliCommands) {
        if (entry.command == command)
            return &entry;
    }
    // CliCommand::None has no row and ends up here, as would an enum value added without one, so
    // callers must be ready for a null pointer.
    return nullptr;
}

// The same search by the name as typed; the argument's type picks the overload. The comparison is
// exact and respects case, so "dump-rom" finds its row while "Dump-ROM" and the shortened "dump"
// do not.
const CliCommandEntry *find_command_entry(const QString &name)
{
    for (const CliCommandEntry &entry : kCliCommands) {
        // QLatin1String wraps the table's char pointer without copying it, which works because the
        // command names are plain ASCII. The first row that matches wins, so two commands must not
        // share a name.
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    // An empty name also ends here, because no row has one.
    return nullptr;
}

// Takes the name from the same row the search by name uses, so the two agree:
// command_name(CliCommand::DumpSave) gives "dump-save", and looking that text up leads back to the
// DumpSave row.
QString command_name(CliCommand command)
{
    const CliCommandEntry *entry = find_command_entry(command);
    // The check keeps a command without a row from being dereferenced. Its empty result can be
    // told from a real name, since every row has one.
    return entry ? QString::fromLatin1(entry->name) : QString();
}

// Gives the long form alone: the row for "output" becomes "--output", without its short letter or
// its value name.
QString long_spelling(const CliOptionEntry &entry)
{
    // The dashes are added here because the table stores names without them. A name entered in the
    // table with dashes would come out with four.
    return QStringLiteral("--") + QLatin1String(entry.name);
}
