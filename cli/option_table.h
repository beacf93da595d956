#pragma once
// The one table of mdreader-cli's commands and options: the parser, the help
// texts and the tests all read it.

#include <QString>

enum class CliCommand { None, Info, DumpRom, DumpSave, WriteSave, Update, ConvertSave };

// Where an option applies, as a set of these bits.
enum CommandBit : unsigned {
    InfoBit = 1u << 0,
    DumpRomBit = 1u << 1,
    DumpSaveBit = 1u << 2,
    UpdateBit = 1u << 3,
    WriteSaveBit = 1u << 4,
    ConvertSaveBit = 1u << 5,
    // The commands that work on a reader.
    ReaderCommands = InfoBit | DumpRomBit | DumpSaveBit | UpdateBit | WriteSaveBit,
    AllCommands = ReaderCommands | ConvertSaveBit,
    DumpCommands = DumpRomBit | DumpSaveBit,
    SaveCommands = DumpSaveBit | WriteSaveBit,
    CartridgeCommands = DumpRomBit | DumpSaveBit | WriteSaveBit,
};

struct CliOptionEntry {
    const char *name;      // long name, without the dashes
    char shortName;        // 0 when there is none
    const char *valueName; // "FILE"; nullptr for a flag
    unsigned commands;     // where the option applies
    bool common;           // also before the command; listed under "Common options"
    bool repeatable;       // every value counts; otherwise the last one wins
    // One sentence or two; "{rom-sizes}", "{save-sizes}" and "{mappers}"
    // stand for the settings panel's lists.
    const char *help;
};

struct CliCommandEntry {
    CliCommand command;
    const char *name;
    unsigned bit;
    const char *synopsis;    // after "mdreader-cli [--simulate CART] <name> "
    const char *summary;     // one line for the program's help
    const char *description; // paragraphs separated by "\n\n"
};

extern const CliOptionEntry kCliOptions[];
extern const int kCliOptionCount;
extern const CliCommandEntry kCliCommands[];
extern const int kCliCommandCount;

const CliCommandEntry *find_command_entry(CliCommand command);
// By its exact name; nullptr for none.
const CliCommandEntry *find_command_entry(const QString &name);

// The subcommand's name as typed ("dump-rom"), empty for None.
QString command_name(CliCommand command);

// "--output", "-o, --output FILE" and the like.
QString long_spelling(const CliOptionEntry &entry);
