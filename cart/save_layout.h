#pragma once
// How a save dump is laid out in its file. A save dump reads the bus image
// from 0x200000: for 8-bit save RAM only one byte of each word is RAM. Other
// tools and emulators keep such saves in other shapes; these turn the bus
// image into them.
//
//   bus      the bus image as read (the default)
//   compact  the RAM bytes only
//   doubled  each RAM byte twice
//   padded   doubled, then filled with 0xFF up to 64 KiB

#include "cart/save_info.h"

#include <QByteArray>
#include <QString>

enum class SaveLayout { Bus, Compact, Doubled, Padded };

constexpr int kPaddedSaveSize = 0x10000;

// "bus", "compact", "doubled" or "padded" (lower case only); false otherwise.
bool parse_save_layout(const QString &name, SaveLayout *layout);
const char *save_layout_name(SaveLayout layout);

// The file for a bus image read from 0x200000 of save RAM of `kind`. Bus
// needs no kind; the others need to know the RAM's byte lane and refuse, with
// *reason, a kind that is not SRAM, and doubled and padded refuse 16-bit RAM,
// which has no second copy to make.
bool apply_save_layout(const QByteArray &busImage, SaveKind kind, SaveLayout layout, QByteArray *out,
                       QString *reason);
