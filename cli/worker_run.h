#pragma once
// The workers of mdreader-cli run to their end on the calling thread (each on
// its own thread, awaited through an event loop), and what Ctrl-C does to them.

#include "cli/console_output.h"

class FamicomThread;

// Makes Ctrl-C cancel a running dump (no file is written) instead of ending
// the program at once; a second Ctrl-C ends it.
void install_interrupt_handler();
// Whether Ctrl-C has cancelled a dump.
bool interrupted();

// One run of the dump worker, its signals printed in order as they arrive;
// true when it succeeded.
bool run_dump_worker(FamicomThread &worker, ConsoleOutput &out, const QString &label);
// One firmware update; true when it succeeded.
bool run_update_worker(ConsoleOutput &out);
