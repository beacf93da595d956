#pragma once
// mdreader-cli's help texts, made from the option and command table and
// wrapped at 80 columns.

#include "cli/option_table.h"

#include <QString>

// The help of the program (None) or of one subcommand.
QString usage_text(CliCommand command);

// `text` as lines of at most `width` columns, broken at blanks: the first
// line starts after `firstIndent` columns already used, the others are
// indented by `indent`. A word longer than a line stands alone on its line.
QString wrap_text(const QString &text, int firstIndent, int indent, int width = 80);
