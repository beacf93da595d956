#pragma once
// Starting the script's process: the program mdreader-script with its link
// and its output, and for a write the sealed file its data comes in, on
// fixed descriptors; and a signal's name for the line about a crash.

#include "script/script_process.h"

#include <QString>

#include <sys/types.h>

// The dump's side of a started script process.
struct SpawnedScript {
    pid_t pid = -1;
    int link = -1;   // the link (script_channel.h)
    int output = -1; // what the process writes to its stdout and stderr
};

// The installed mdreader-script: beside the running program (a build tree),
// else where the package puts it relative to the program's folder.
QString script_runner_path();
// Starts mdreader-script for `request`: its stdin /dev/null, stdout and
// stderr into the output, the link at descriptor 3 and a write's data at 4,
// no other descriptor, every signal at its default and none blocked. 0 once
// it runs; otherwise the errno of what failed, with `failedProgram` set when
// the program itself could not be started, and nothing left open.
int spawn_script_runner(const ScriptRunRequest &request, SpawnedScript &spawned, QString &failedProgram);
// "SIGSEGV (Segmentation fault)".
QString signal_name(int sig);
