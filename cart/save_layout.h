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
// `file` holds in one of the layouts, for save memory of `kind`. The layout
// follows from the file's size, and from its content where sizes agree (a
// bus image and a doubled file of 8-bit RAM: doubled when every pair of bytes
// is equal). A serial EEPROM's file is its bytes, `busBytes` of them. false,
// with *reason naming the sizes that would fit, for a file that fits none.
bool bus_image_of_file(const QByteArray &file, SaveKind kind, uint32_t busBytes, QByteArray *bus,
                       SaveLayout *layout, QString *reason);

// Whether byte `offset` of a bus image of `kind` is save memory (the other
// lane of 8-bit RAM is not).
bool is_save_byte(SaveKind kind, uint32_t offset);
