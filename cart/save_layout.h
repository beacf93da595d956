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

// The other way, for a save to be written: the bus image of `busBytes` that
// `file` holds in one of the layouts, for save memory of `kind`. Without
// `forced`, the layout follows from the file's size and its whole content:
// a bus image's other byte lane is one filler value throughout, a doubled
// file is equal pairs, a padded one is a doubled save and then 0xFF to 64 KiB.
// A file that fits two layouts that hold different saves, or whose size
// fits a layout its content does not, is refused with what it could be.
// With `forced` the file is taken as that layout if its size fits. A serial
// EEPROM's file is its bytes, `busBytes` of them. false, with *reason, for a
// file refused.
bool bus_image_of_file(const QByteArray &file, SaveKind kind, uint32_t busBytes, const SaveLayout *forced,
                       QByteArray *bus, SaveLayout *layout, QString *reason);

// Whether byte `offset` of a bus image of `kind` is save memory (the other
// lane of 8-bit RAM is not).
bool is_save_byte(SaveKind kind, uint32_t offset);
