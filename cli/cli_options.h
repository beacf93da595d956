#pragma once
// Parsing of the command line's choices by the settings panel's names.

#include "cart/options.h"

#include <QString>

// Finds the row of `list` that `text` names: the row's name (case and blanks
// ignored, so "40 Mbit", "40mbit" and "40 MBIT" are alike) or its value as a
// byte count in decimal or 0x-prefixed hex. Returns nullptr when no row
// matches; `error` then lists what the list offers.
const OptionItem *parse_option(const QString &text, OptionList list, const QString &what,
                               QString *error);

// "1 Mbit, 2 Mbit, ..." for messages.
QString option_names(OptionList list);
