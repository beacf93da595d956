#pragma once
// The workers of mdreader-cli run to their end on the calling thread (each on
// its own thread, awaited through an event loop), and what a stop signal
// (SIGINT, SIGTERM, SIGHUP) does to them.

#include "cli/console_output.h"

class FamicomThread;

// Makes a stop signal cancel a running dump (no file is written) and wait for
// the end of a step that must not be cut short, instead of ending the program
// at once; a firmware update only warns. A second stop signal ends it.
void install_interrupt_handler();
// The signal that stopped the operation, 0 for none.
int stop_signal();

// While one lives, a stop signal takes effect only once it is gone: around a
// step that would leave a half-written file behind.
class SignalsWait
{
public:
    SignalsWait();
    ~SignalsWait();
    SignalsWait(const SignalsWait &) = delete;
    SignalsWait &operator=(const SignalsWait &) = delete;
};

// One run of the dump worker, its signals printed in order as they arrive;
// true when it succeeded.
bool run_dump_worker(FamicomThread &worker, ConsoleOutput &out, const QString &label);
// One firmware update; true when it succeeded.
bool run_update_worker(ConsoleOutput &out);
