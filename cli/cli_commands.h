#pragma once
// The four subcommands of mdreader-cli, each run to its end on the calling
// thread, and the JSON object that --json prints.

#include "cli/command_line.h"

// Runs a parsed request whose simulated reader, if any, is installed.
// Returns the exit status: 0 success, 1 the operation failed, 130 a dump
// cancelled by Ctrl-C.
int run_cli_request(const CliRequest &request);
