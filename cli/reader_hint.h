#pragma once
// What mdreader-cli tells when no reader was found: the volumes it looked at,
// how many it did not, and how to name the reader's mount point.

#include <QStringList>

// Lines for stderr, without the program's prefix; the volumes' names are
// written out (visible_text_of_utf8), as mount points are any bytes.
QStringList no_reader_hint();
