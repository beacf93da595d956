#pragma once
// The command line of mdreader-cli: one subcommand and its options, parsed
// and checked before anything touches a reader.

#include "cart/options.h"
#include "cart/save_layout.h"
#include "cli/option_table.h"

#include <QString>
#include <QStringList>

struct CliRequest {
    CliCommand command = CliCommand::None;
    QString simulate;            // a cartridge string; empty: no simulated reader
    QString trace;               // the device trace's file; empty: none (or MDREADER_TRACE)
    QStringList readers;         // mount points to look at instead of the usual ones
    QStringList dats;            // DAT files read after the database's folders
    const OptionItem *mapper = nullptr;   // row of mmc_types, or none given
    uint32_t romSize = 0;                 // bytes; 0: none given
    uint32_t saveSize = 0;                // bytes; 0: none given
    SaveLayout saveLayout = SaveLayout::Bus;
    bool saveLayoutGiven = false;
    QString output;                       // empty: a name of the cartridge's own; "-": stdout
    QString folder;                       // where a name of the cartridge's own goes; empty: the current folder
    bool force = false;                   // a name of the cartridge's own may replace a file
    bool noReport = false;                // no report of the dump at all
    QString report;                       // the report's file; empty: beside the dump
    QString script;              // a mapper script of the user's own
    QString input;               // write-save: the save file to write; convert-save: IN
    QString convertedOutput;     // convert-save: OUT
    SaveLayout convertTo = SaveLayout::Bus; // convert-save: the layout OUT gets
    SaveKind saveKind = SaveKind::None;     // convert-save: the save RAM the file is from
    bool quiet = false;
    bool json = false;
    bool details = false;                 // a script error's call stack and locals too
    bool verifyRead = false;
    bool each = false;                    // dump-rom, dump-save: one cartridge after another
    bool failUnverified = false;          // exit 1 for a dump that is neither verified nor consistent
    bool yes = false;                     // update: without asking first
    bool dryRun = false;                  // update: say what would be done, send nothing
    bool help = false;
    bool version = false;
};

struct CliParse {
    bool ok = false;
    QString error;                          // one line, when not ok
    CliCommand command = CliCommand::None;  // as far as it was recognised, for the help hint
    CliRequest request;
};

// `arguments` without the program name, GNU style: options before or after
// the subcommand, "--name value", "--name=value", an unambiguous prefix of a
// long name, bundled short options ("-qo FILE", "-oFILE"), and "--" ending
// the options.
CliParse parse_command_line(const QStringList &arguments);

// "Try 'mdreader-cli dump-rom --help'." for the command a usage error is about.
QString help_hint(CliCommand command);
// Writes "mdreader-cli: <message>" and the help hint to stderr; returns 2,
// the exit status of bad usage. `message` holds the outside text it names
// (arguments, file names) as it is; it is written out here.
int usage_error(const QString &message, CliCommand command);
// The same for a message whose outside text is already written out
// (visible_text): an argument whose bytes are no text, say.
int shown_usage_error(const QString &shown, CliCommand command);
