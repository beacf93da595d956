#pragma once
// What a cancelled dump or save write left as it was, told after its
// "Operation cancelled.": the one thing a user wants to know then.

#include "workers/dump_plan.h"

#include <QString>

struct DumpResult;

// The line for an operation cancelled with `result` (a default one: before
// anything was read); `output` is the file a dump was to write, empty for a
// name of the cartridge's own. A dump writes its file only once it has
// succeeded, so a cancelled one wrote none and kept a file of that name.
QString cancel_note(Operation operation, const QString &output, const DumpResult &result);
