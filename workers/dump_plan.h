#pragma once
// What a dump is to do, worked out once for every front end: the settings
// the user gave, the rest taken from the cartridge's identification (ROM
// size, mapper type, save kind and size), and the name a file of the
// cartridge's own gets. What the user set wins; the plan says what it took
// from where.

#include "cart/dump_name.h"
#include "cart/options.h"
#include "cart/save_layout.h"
#include "cart/rom_size_choice.h"
#include "workers/info_report.h"

#include <QString>
#include <QStringList>

#include <cstdint>

enum class Operation {
    RomDump,
    SaveDump,
    SaveWrite, // a save file written to the cartridge: backup, write, read back
};

// The operation a number from outside names, in the numbering operations
// had before they were named: 0 a ROM dump, 2 a save dump, 3 a save write.
// False for a number that names none, with the console's line for it in
// *problem.
bool operation_from_number(int number, Operation *operation, QString *problem);

// What a front end asks for. A choice left at its "none" value is taken from
// the cartridge's identification.
struct DumpSettings {
    Operation operation = Operation::RomDump;
    int mapper = -1;            // a mapper type of the settings panel; -1: none given
    uint32_t romSize = 0;       // bytes; 0: none given
    uint32_t saveSize = 0;      // bytes; 0: none given
    QString script;             // a mapper script of the user's own; empty: the mapper type's
    SaveLayout saveLayout = SaveLayout::Bus;
    // SaveWrite: saveLayout is the input file's, given by the user; without
    // it the file's size and content tell.
    bool saveLayoutGiven = false;
    bool readTwice = false;     // read the cartridge twice and keep the file only when both agree
    QString output;             // the file; empty: a name of the cartridge's own in `folder`
    QString input;              // SaveWrite: the save file to write
    QString folder;             // where such a name goes; empty: the current folder
    bool replace = false;       // a name of the cartridge's own may replace a file
    // A dump's report (dump_report.h), once its file is complete and named:
    // into `reportFile` when that is set, else, with `report`, beside the
    // file (a dump to a stream has no place beside it).
    bool report = false;
    QString reportFile;
    // The choices come from the window's settings panel: a plan that needs
    // one the cartridge cannot give asks for it there, not for an option.
    // What the panel shows but the user did not choose for this cartridge
    // (a value kept from an earlier session) is never taken.
    bool choicesInPanel = false;
};

struct DumpPlan {
    bool ok = false;
    QString problem;            // why the dump cannot be set up, when not ok
    Operation operation = Operation::RomDump;
    const OptionItem *mapper = nullptr; // null for a script of the user's own that needed none
    uint32_t size = 0;          // bytes the script reads
    // When the identification sized a ROM dump: where it may end (the cut is
    // decided once it is read, rom_size_choice.h). Empty cuts: it ends at size.
    RomSizePlan romSize;
    QString script;             // the script's full path
    SaveLayout saveLayout = SaveLayout::Bus; // the layout the save file gets
    SaveKind saveKind = SaveKind::None; // what the header declares, when it was read
    // Where the save's bus image starts, and how the board switches it onto
    // the bus (cart/boards.h), for the evidence that a read came from it.
    uint32_t saveBase = md_bus::kSaveBase;
    SaveSwitch saveSwitch;
    // A save size given for a cartridge whose header declares no save
    // memory: the window asks before reading.
    bool readsUndeclaredSave = false;
    OutputName name;            // the name of the cartridge's own, as far as known before reading
    // A save dump whose name only the ROM tells (entry_choice.h): the job
    // reads the ROM as a ROM dump would, and names the save as that dump
    // would be named, before it reads the save.
    bool nameReadsRom = false;
    // SaveWrite: the bus image (an EEPROM's bytes) to write, the layout the
    // input was in, and the backup taken first, in backups/ beside the input.
    QByteArray writeImage;
    SaveLayout inputLayout = SaveLayout::Bus;
    QString backup;
    QStringList notes;          // what was taken from where
};

// The name a save dump of the cartridge `report` identified is planned to
// get before anything is read: its ROM's name, with .srm (.eep for a serial
// EEPROM); "cartridge.srm" when it was not identified.
OutputName planned_save_name(const InfoReport &report);

// Whether the settings leave something that only the identification can
// tell: a size, the mapper type, the save kind for a layout, or a name.
bool plan_needs_identification(const DumpSettings &settings);

// The plan for `settings` with the identification `report` (null when none
// ran). `programDir` holds the mapper folder; `input` is SaveWrite's file,
// read by read_save_input.
DumpPlan plan_dump(const DumpSettings &settings, const InfoReport *report, const QString &programDir,
                   const QByteArray &input = QByteArray());

// The largest file write-save reads: twice the largest save memory's bus image.
constexpr qint64 kLargestSaveInput = 4 << 20;

// SaveWrite's file read whole, before anything else: a regular file (opened
// without blocking, so a FIFO cannot hang it) of at most kLargestSaveInput
// bytes. false, with the line saying why in *problem.
bool read_save_input(const QString &path, QByteArray *content, QString *problem);
// The same read, for any use of a save file: false with *whyNot ("no such
// file", "it is a folder", ...).
bool read_save_file(const QString &path, QByteArray *content, QString *whyNot);
