#pragma once
// Text from outside (cartridge headers, DAT names, script prints, file
// names, the reader's label and tag) as it may be shown on a terminal, in a
// transcript or in the window: every character that is no visible text
// written out, so that none can move the cursor, set a window title, clear
// the screen, start a line of its own or turn the text that follows it
// around. JSON output escapes on its own and takes the text as it is.

#include <QByteArray>
#include <QString>

// `text` with its control characters (C0, DEL, C1) written out as "\n",
// "\r", "\t", else "\xHH" ("\x1B" for ESC); its format characters (bidi
// embeddings, overrides and isolates, zero-width characters, the byte order
// mark), line and paragraph separators and unpaired surrogates as "\uHHHH",
// or "\UHHHHHHHH" beyond the Basic Multilingual Plane. A backslash stays as
// it is, so text already made visible comes out unchanged.
QString visible_text(const QString &text);

// `bytes`, UTF-8 by intent, as visible_text shows the text they hold; each
// byte that is no part of a valid UTF-8 sequence is written out as "\xHH",
// where decoding them would have made it U+FFFD and lost it.
QString visible_text_of_utf8(const QByteArray &bytes);
