#pragma once
// The cartridge information report behind the Info button: finds the reader,
// tells what it says about itself, reads the cartridge's first 8 KiB, names
// the cartridge and works out which ROM size and mapper type a dump needs.
// The window and the command-line front end both run it; it writes its
// messages through a sink and leaves applying the presets to the caller.

#include "cart/boards.h"
#include "cart/entry_choice.h"
#include "cart/identify.h"
#include "cart/nointro.h"
#include "cart/rom_size_choice.h"
#include "cart/save_info.h"
#include "device/reader_binding.h"
#include "workers/message.h"

#include <QString>
#include <QVector>

#include <functional>

struct InfoReport {
    enum Outcome { NoDevice, InitFailed, ReadFailed, NotIdentified, Identified, ReaderBusy };
    Outcome outcome = NoDevice;
    QString volumeLabel;
    QString firmwareTag;
    CartInfo cart;             // valid when Identified
    bool fromHeader = false;   // neither built-in table knew the checksum
    QString headerSerial;
    uint16_t headerChecksum = 0; // the header's checksum field (0x18E)
    QVector<NoIntroEntry> databaseMatches; // entries sharing the header's serial
    // Which of them the header names, if it can (entry_choice.h), when Identified.
    EntryChoice entryChoice;
    SaveInfo save;             // the save memory (the header's, or the board table's), when Identified
    bool hasBoard = false;     // the board table has a row for the header's serial, or the bus told
    bool boardOnBus = false;   // the board was recognised by what the bus shows (a Realtec boot block)
    BoardFacts board;
    QString overseasName;      // the header's overseas name field as read, when Identified
    // The first 512 bytes of the slot as the report read them (vectors and
    // header), when it read them: what a later operation compares the slot
    // with before it plans from this report.
    QByteArray slotHeader;
    // What a dump is to use: the ROM size in bytes, any size from 1 KiB to
    // 32 MiB (none for a claim outside, such as a hostile header); the mapper type
    // that size needs (SSF2 above 4 MiB); the save type and the panel save
    // size that holds the header's save RAM. -1 leaves a choice as it is. The
    // window's panel selects a ROM size only when its list offers it.
    int32_t romSizePreset = -1;
    int mapperPreset = -1;
    // How a dump of the identified cartridge reads and ends (rom_size_choice.h):
    // romSizePreset is its read size, or the header's when it only looks past it.
    RomSizePlan romSizePlan;
    int savTypePreset = -1;
    int32_t savSizePreset = -1;
    // The reader the report read, when it found one: a dump sized by this
    // report reads this reader or nothing.
    ReaderBinding reader;
};

// Where the report's events go: each console message of its kind, as plain
// text, and the break that closes the report's section, which every front
// end draws its own way.
struct InfoSink {
    std::function<void(MessageKind kind, const QString &message)> message;
    std::function<void()> sectionBreak;

    void operator()(MessageKind kind, const QString &text) const { message(kind, text); }
};

// The bytes of the slot an operation reads again to know the cartridge is
// the one a report identified: the vectors and the header.
constexpr int kSlotHeaderBytes = 0x200;

class ReaderLink;
class ReaderSession;

// Runs the report on the calling thread, on the reader of `link`: the one it
// found already, else the one its search finds now (in `session`, when
// given, which keeps the reader locked for the operations of the same
// command). The link keeps the reader until its owner lets go of it.
// `database` may be null (no lookup by serial).
InfoReport run_info_report(const InfoSink &sink, const NoIntroDatabase *database, ReaderLink &link,
                           ReaderSession *session = nullptr);
