#pragma once
// A mapper script run in a process of its own (the program mdreader-script,
// runner/), so that nothing a script does to the interpreter (a crash, a
// hang, memory without end) reaches the dump: the script's process asks for
// each read and write and the dump serves it into its own buffer, so no byte
// is copied twice and the reader is touched only from here.
//
// A cancel request of the owner asks the process to stop (SIGTERM) and ends
// it (SIGKILL) 1 s later; so does a script that asks the reader for nothing
// (no read, write or byte read) for kScriptIdleLimitMs, which is stuck: it
// fails with a line saying so. What the script prints is shown up to a
// budget; the lines past it are counted and the count is shown at the end.

#include "script/script_channel.h"
#include "script/script_host.h"

#include <QString>
#include <QStringList>

#include <memory>

// The longest a script may go without a request to the reader, from its
// start and after each answer. Of the shipped scripts, measured through the
// simulator's mount for every board and operation, the longest stretch was
// 7.8 ms (a 24C65 EEPROM's write) and starting up 7.3 ms at most: 10 s is
// over a thousand times that, yet ends a loop that asks for nothing well
// before a user gives up on it.
constexpr int kScriptIdleLimitMs = 10000;

struct ScriptRunRequest {
    QString script;        // the script file
    QString entry;         // the entry function: "cpu_dump", "save_dump" or "save_write"
    int32_t size = 0;      // passed to it twice
    QStringList readable;  // folders the script may read files in
    QByteArray input;      // what save_input gives the script (the save to write)
    int idleLimitMs = kScriptIdleLimitMs; // see kScriptIdleLimitMs; a test's own, shorter
};

// Lines of the script shown per run; a print flood is counted past them.
constexpr int kShownScriptLines = 1000;
constexpr qint64 kShownScriptBytes = 64 * 1024;
// The interpreter's own error lines (call stacks included), apart, so that a
// print flood never hides why a script failed.
constexpr int kShownErrorLines = 400;
// From a cancel request to the end of the script's process.
constexpr int kScriptStopGraceMs = 1000;

struct ScriptRunResult {
    ScriptOutcome outcome = ScriptOutcome::Failed;
    // The script's top level ran and its entry function was called.
    bool loaded = false;
};

// One run of a script in its process, in two steps, so that the process
// starts and loads its script while the dump gets the reader ready.
class ScriptProcess
{
public:
    explicit ScriptProcess(ScriptOwner &owner);
    // A process still running (never served, or left) is ended.
    ~ScriptProcess();
    ScriptProcess(const ScriptProcess &) = delete;
    ScriptProcess &operator=(const ScriptProcess &) = delete;

    // Starts the process, which loads the script and waits for its first
    // request to be served. False, told to the owner, when it cannot start.
    bool start(const ScriptRunRequest &request);
    // Serves the started process until it ends; see run_script_process.
    ScriptRunResult serve();

private:
    class Child;
    std::unique_ptr<Child> m_child;
    bool m_started = false;
};

// Runs the request's script and entry function in a script process and
// serves it through `owner` (reads, writes, lines, cancel) until it ends.
// Every way it ends that is no success has been told to the owner in a line
// ("Operation cancelled." for a cancel request, the signal that ended a
// crashed process, a process that could not start), except a script that
// failed to load, whose own errors were told.
ScriptRunResult run_script_process(const ScriptRunRequest &request, ScriptOwner &owner);
