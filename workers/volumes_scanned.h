#pragma once
// Where a search for the reader looked, told after a reader was not found,
// by every front end in its own words around it.

#include <QString>

// One line, lower-case, for a front end to put after its own prefix or
// capitalise: the volumes a search goes through now (the first 20, then how
// many more), each one that is not removable marked, or why there is none.
// The volumes' names are written out (visible_text_of_utf8), as mount points
// are any bytes.
QString volumes_scanned_line();
