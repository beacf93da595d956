#pragma once
// The command line of mdreader-cli: one subcommand and its options, parsed
// and checked before anything touches a reader.

#include "cart/options.h"

#include <QString>
#include <QStringList>

enum class CliCommand { None, Info, DumpRom, DumpSave, Update };

struct CliRequest {
    CliCommand command = CliCommand::None;
    QString simulate;            // a cartridge string; empty: no simulated reader
    const OptionItem *mapper = nullptr;   // row of mmc_types, or none given
    const OptionItem *romSize = nullptr;  // row of rom_sizes, or none given
    const OptionItem *saveSize = nullptr; // row of sav_sizes, or none given
    QString output;
    QString script;              // a mapper script of the user's own
    bool quiet = false;
    bool json = false;
    bool verifyRead = false;
    bool help = false;
    bool version = false;
};

struct CliParse {
    bool ok = false;
    QString error; // one line, when not ok
    CliRequest request;
};

// `arguments` without the program name. Options may stand before or after
// the subcommand, as "--name value" or "--name=value".
CliParse parse_command_line(const QStringList &arguments);

// The subcommand's name as typed ("dump-rom"), empty for None.
QString command_name(CliCommand command);

// The help text of the program (None) or of one subcommand.
QString usage_text(CliCommand command);
