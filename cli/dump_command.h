#pragma once
// dump-rom and dump-save: what the user left out taken from the cartridge,
// one read or two, the save layout, and the file's name.

#include "cli/command_line.h"
#include "cli/console_output.h"

#include <QJsonObject>

// Runs the dump the request asks for; fills the JSON object's fields of a
// dump. True when the file was written.
bool run_dump(const CliRequest &request, ConsoleOutput &out, QJsonObject &json);
