#pragma once
// The cartridge information report behind the Info button: finds the reader,
// tells what it says about itself, reads the cartridge's first 8 KiB, names
// the cartridge and works out which ROM size and mapper type a dump needs.
// The window and the command-line front end both run it; it writes its
// messages through a sink and leaves applying the presets to the caller.

#include "cart/identify.h"
#include "cart/nointro.h"

#include <QString>
#include <QVector>

#include <functional>

struct InfoReport {
    enum Outcome { NoDevice, InitFailed, ReadFailed, NotIdentified, Identified };
    Outcome outcome = NoDevice;
    QString volumeLabel;
    QString firmwareTag;
    CartInfo cart;             // valid when Identified
    bool fromHeader = false;   // neither built-in table knew the checksum
    QString headerSerial;
    QVector<NoIntroEntry> databaseMatches; // entries sharing the header's serial
    // What the settings panel is to select: the ROM size (selected only when
    // the list offers it) and the mapper type; -1 leaves a choice as it is.
    int32_t romSizePreset = -1;
    int mapperPreset = -1;
    bool romSizeFromDatabase = false;
};

// One console message: plain text, or the closing rule "<hr><br>".
using InfoSink = std::function<void(const QString &message)>;

extern const char *const kClosingRule;

// Runs the report on the calling thread. `database` may be null (no lookup
// by serial).
InfoReport run_info_report(const InfoSink &sink, const NoIntroDatabase *database);
