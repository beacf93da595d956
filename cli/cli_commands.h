#pragma once
// The four subcommands of mdreader-cli, each run to its end on the calling
// thread (the workers on their own threads, awaited through an event loop).

#include "cli/command_line.h"

// Runs a parsed request whose simulated reader, if any, is installed.
// Returns the exit status: 0 success, 1 the operation failed.
int run_cli_request(const CliRequest &request);

// Makes Ctrl-C cancel a running dump (no file is written) instead of ending
// the program at once; a second Ctrl-C ends it.
void install_interrupt_handler();
