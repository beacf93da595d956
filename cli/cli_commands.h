#pragma once
// The four subcommands of mdreader-cli, each run to its end on the calling
// thread, and the JSON object that --json prints.

#include "cli/command_line.h"
#include "workers/update_thread.h"

#include <functional>

// Runs a parsed request whose simulated reader, if any, is installed.
// Returns the exit status: 0 success, 1 the operation failed, 128 + the
// signal for a dump a stop signal ended. `sleeper`, when given, takes the
// command's waits (a firmware update's, --each's between looks at the
// slot), and `stopped`, when given, ends --each as a stop signal does
// (tests).
int run_cli_request(const CliRequest &request, const UpdateThread::Sleeper &sleeper = {},
                    const std::function<bool()> &stopped = {});
