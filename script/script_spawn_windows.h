#pragma once
// Starting the script's process on Windows: mdreader-script.exe with its
// link, its output and its stop event, and for a write a read-only view of
// the data, every handle named in the list it inherits and no other. It runs
// with this process's token stripped of its privileges and at low integrity
// (it writes nothing at the user's level), in a job of its own: one
// process, a memory limit, no access to the desktop's shared state, and
// ended when the job's handle closes (with the dump, however the dump ends).

#include "script/script_process.h"

#include <QString>

#include <windows.h>

// The dump's side of a started script process; every handle the caller's.
struct SpawnedScript {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    // Set to ask the process to stop (the SIGTERM of the Linux runner).
    HANDLE stop = nullptr;
    // The link (script_channel.h), overlapped, as a C runtime descriptor.
    int link = -1;
    // The read end of what the process writes to its stdout and stderr, overlapped.
    HANDLE output = INVALID_HANDLE_VALUE;
};

// mdreader-script.exe beside the running program, else where the package
// puts it relative to the program's folder.
QString script_runner_path();
// Starts mdreader-script for `request`. 0 once it runs; otherwise the
// system's error code of what failed, with `failedProgram` set when the
// program itself could not be started, and nothing left open.
DWORD spawn_script_runner(const ScriptRunRequest &request, SpawnedScript &spawned, QString &failedProgram);
// The system's text for an error code.
QString system_error_text(DWORD error);
// "0xC0000005 (access violation)": how an exit code that is an exception
// reads, empty for an ordinary status.
QString exception_name(DWORD code);
