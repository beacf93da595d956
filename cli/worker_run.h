#pragma once
// The workers of mdreader-cli run to their end on the calling thread (each on
// its own thread, awaited through an event loop), and what a stop signal
// (SIGINT, SIGTERM, SIGHUP) does to them.

#include "cli/console_output.h"
#include "workers/outcome.h"
#include "workers/update_thread.h"

class DumpJob;

// Makes a stop signal cancel a running dump (no file is written, or a file
// already being written is completed) instead of ending the program at once;
// a firmware update only warns. A second stop signal ends it. Installing it
// starts the count of signals afresh.
void install_interrupt_handler();
// The signal that stopped the operation, 0 for none.
int stop_signal();

// While one lives, a stop signal ends the wait it stands for (stop_signal()
// tells it) instead of the program.
class StoppableWait {
public:
    StoppableWait();
    ~StoppableWait();
    StoppableWait(const StoppableWait &) = delete;
    StoppableWait &operator=(const StoppableWait &) = delete;
};

// One dump job, its messages printed in order as they arrive; how it ended.
Outcome run_dump_job(DumpJob &job, ConsoleOutput &out);
// One firmware update, agreed to by `confirmation` before anything is sent;
// how it ended (Declined when it was not agreed to). `noReader` tells
// whether it failed for want of a reader.
// `sleeper`, when given, takes the update's fixed waits (tests). A stop
// signal while the confirmation asks ends the program at once: nothing has
// been sent yet.
Outcome run_update_worker(ConsoleOutput &out, bool *noReader, const UpdateThread::Confirmation &confirmation,
                          const UpdateThread::Sleeper &sleeper = {});
