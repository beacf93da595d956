#pragma once
// dump-rom and dump-save: the options as the settings of a dump job, its
// messages on the console, its result in the JSON object.

#include "cart/dump_verdict.h"
#include "cli/command_line.h"
#include "cli/console_output.h"

#include <QJsonObject>

// Runs the dump the request asks for; fills the JSON object's fields of a
// dump, `verdict` when a file was written and `noReader` when it failed for
// want of a reader. True when a file was written.
bool run_dump(const CliRequest &request, ConsoleOutput &out, QJsonObject &json, DumpVerdict *verdict, bool *noReader);
