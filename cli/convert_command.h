#pragma once
// convert-save: a save file written in another save layout, with no reader.

#include "cli/command_line.h"

#include <QJsonObject>

class ConsoleOutput;

// Reads IN and writes OUT; its line (what was written, or why nothing was)
// goes to `out`, the files and layouts into `json`. True when OUT was written.
bool run_convert_save(const CliRequest &request, ConsoleOutput &out, QJsonObject &json);
