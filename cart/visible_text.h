#pragma once
// Text from outside (cartridge headers, DAT names, script prints, file
// names, the reader's label) as it may be shown on a terminal, in a
// transcript or in the window: control characters made visible, so that
// none can move the cursor, set a window title, clear the screen or start a
// line of its own. JSON output escapes on its own and takes the text as it is.

#include <QString>

// `text` with every control character (C0, DEL, C1) written out: "\n", "\r",
// "\t", else "\xHH" ("\x1B" for ESC); a backslash stays as it is.
QString visible_text(const QString &text);
