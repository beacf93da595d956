#pragma once
// dump-rom --each and dump-save --each: a shelf of cartridges dumped one
// after another, each once, until a stop signal.

#include "cli/command_line.h"
#include "cli/console_output.h"

#include <QJsonObject>

#include <functional>

// Dumps the cartridge in the slot, waits for another one and dumps it, and
// so on, a line for each; ends with a line for them all when `stopped()`
// says so. `pause` takes the waits between looks at the slot. True when
// every dump succeeded.
bool run_each(const CliRequest &request, ConsoleOutput &out, const std::function<bool()> &stopped,
              const std::function<void(int ms)> &pause);
