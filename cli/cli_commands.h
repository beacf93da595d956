#pragma once
// The four subcommands of mdreader-cli, each run to its end on the calling
// thread, and the JSON object that --json prints.

#include "cli/command_line.h"
#include "workers/update_thread.h"

// Runs a parsed request whose simulated reader, if any, is installed.
// Returns the exit status: 0 success, 1 the operation failed, 128 + the
// signal for a dump a stop signal ended. `updateSleeper`, when given, takes
// a firmware update's fixed waits (tests).
int run_cli_request(const CliRequest &request, const UpdateThread::Sleeper &updateSleeper = {});
