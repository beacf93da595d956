#pragma once
// A save file from one layout into another (save_layout.h), for moving a
// save between emulators, flash carts and the cartridge: the file is read as
// write-save reads it (its layout told by its size and content, or given),
// and made anew in the layout asked for.

#include "cart/save_layout.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

struct SaveConversion {
    QByteArray file;              // in the layout asked for
    SaveLayout from = SaveLayout::Bus; // the layout the input was read as
    uint32_t busBytes = 0;        // the save's bus image, as a dump reads it
};

// Layout names as the layouts are called ("bus", "compact", "doubled",
// "padded") or by the emulators known to keep them ("mednafen" and
// "genesis-plus-gx" bus, "blastem" compact, "kega-fusion" doubled); false
// for any other name.
bool parse_layout_or_keeper(const QString &name, SaveLayout *layout);

// `input` holds a save of 8-bit RAM on one lane (SramOdd, SramEven) or of
// 16-bit RAM (SramBoth), of `busBytes` of bus image (0: what the file's size
// allows; a file that could be saves of two sizes is refused); `from`, when
// given, is its layout. false, with *reason, for a file that fits no layout,
// or a layout the save cannot take (16-bit RAM has no doubled form).
bool convert_save(const QByteArray &input, SaveKind kind, uint32_t busBytes, const SaveLayout *from, SaveLayout to,
                  SaveConversion *out, QString *reason);
