/*
 * Runs one mapper script in a child process and serves it from a single loop. Child::start spawns
 * the process; Child::serve keeps one overlapped read going on the message link and one on the
 * printed output, waits on both, and passes packets to handle, which calls the owner and answers,
 * and text to flushOutput, which cuts it into lines. A cancelled or idle script is first asked to
 * stop and ended after a grace period; a broken link leads to the end directly. These cases only
 * set flags: once the process is reaped, outcome turns the flags and the exit code into one
 * result.
 */
#include "script/script_process.h"

#include "script/script_lines.h"
#include "script/script_spawn_windows.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLocale>

#include <chrono>
#include <io.h>

// The Windows twin of script_process.cpp: the same serving, limits and
// lines; the link and the output are read with overlapped reads that one
// wait watches together, a stop request is an event the script's process
// waits on, and the process is ended by ending its job.

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting run looks at the owner's cancel request.
constexpr int kPollMs = 50;
// How long a process whose link broke is given to be seen ending by itself.
constexpr int kDyingMs = 200;
// The exit code of a process the dump ended.
constexpr DWORD kEndedByTheDump = 0xE0000001u;

QString tr(const char *text)
{
    return QCoreApplication::translate("ScriptProcess", text);
}

// One overlapped read kept going on a handle, into a buffer of its own.
struct PendingRead {
    // The system writes to this struct and to the read's buffer until the read ends, so neither
    // may move or go away while `pending` is true.
    OVERLAPPED at = {};
    bool pending = false;

    // Manual-reset, so a wait that sees the signal does not use it up: the blocking
    // GetOverlappedResult in cancel may still need it.
    PendingRead() { at.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~PendingRead() { CloseHandle(at.hEvent); }
    PendingRead(const PendingRead &) = delete;
    PendingRead &operator=(const PendingRead &) = delete;

    // Starts a read unless one is under way; false when the handle cannot read.
    bool arm(HANDLE handle, void *buffer, DWORD size)
    {
        if (pending)
            return true;
        ResetEvent(at.hEvent);
        // A read that finishes at once counts as pending too. Its bytes, or the too long message
        // behind ERROR_MORE_DATA, are then collected by take like those of a read that had to
        // wait.
        if (ReadFile(handle, buffer, size, nullptr, &at) || GetLastError() == ERROR_IO_PENDING
            || GetLastError() == ERROR_MORE_DATA) {
            pending = true;
            return true;
        }
        return false;
    }
    // 1 with the bytes of a finished read, 0 while it runs, -1 when the
    // other end is gone, -2 for a message longer than the buffer.
    int take(HANDLE handle, DWORD &got)
    {
        if (!pending)
            return 0;
        if (GetOverlappedResult(handle, &at, &got, FALSE)) {
            pending = false;
            return 1;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_IO_INCOMPLETE)
            return 0;
        pending = false;
        return error == ERROR_MORE_DATA ? -2 : -1;
    }
    // Before the handle closes: the read is called off and seen ended, so
    // nothing lands in the buffer later.
    void cancel(HANDLE handle)
    {
        if (!pending)
            return;
        // The read may have finished just before this call, so its end is awaited and its result
        // ignored either way.
        CancelIoEx(handle, &at);
        DWORD got = 0;
        GetOverlappedResult(handle, &at, &got, TRUE);
        pending = false;
    }
};

} // namespace

// The state of one run. Each channel is open while its handle is valid, and the flags record what
// happened, for outcome to judge after the end. The pending reads point into this object, so it
// has to stay at one address until both are called off.
class ScriptProcess::Child
{
public:
    explicit Child(ScriptOwner &owner) : m_owner(owner) {}
    ~Child();

    bool start(const ScriptRunRequest &request);
    ScriptOutcome serve();
    bool loaded() const { return m_loaded; }

private:
    void handle(const ScriptMessage &message);
    void answer(int32_t value);
    void show(ScriptMessageKind kind, const std::string &text);
    void flushOutput(bool all);
    void closeLink();
    void closeOutput();
    // Takes what the output's read brought; false once it has ended.
    void takeOutput();
    void takeLink();
    void drainOutput();
    void askToStop();
    void endIt();
    bool reap(DWORD timeoutMs);
    ScriptOutcome outcome();
    bool stopping() const { return m_cancelled || m_idle; }
    HANDLE linkHandle() const { return reinterpret_cast<HANDLE>(_get_osfhandle(m_link)); }

    ScriptOwner &m_owner;
    SpawnedScript m_spawned;
    int m_link = -1;
    HANDLE m_output = INVALID_HANDLE_VALUE;
    PendingRead m_linkRead;
    PendingRead m_outputRead;
    // Target of the link's read, as m_chunk is of the output's: valid from a successful take until
    // the next arm.
    ScriptMessage m_message{ScriptMessageKind::Finished};
    char m_chunk[4096];
    DWORD m_exitCode = 0;
    bool m_reaped = false;
    bool m_finished = false;
    bool m_loaded = false;
    ScriptOutcome m_told = ScriptOutcome::Failed;
    bool m_cancelled = false;
    bool m_idle = false;
    std::chrono::milliseconds m_idleLimit{kScriptIdleLimitMs};
    // Set when serving starts and after the answer to each Read, ReadByte or Write; the idle limit
    // counts from here.
    Clock::time_point m_lastRequest;
    // An answer could not be sent or a packet was invalid. The other side merely closing its end
    // does not set it.
    bool m_broken = false;
    bool m_killedByDump = false;
    // endIt has run, which keeps it from running again. It can be true with m_killedByDump false,
    // when the process ended by itself within kDyingMs.
    bool m_terminated = false;
    // Has a meaning only while stopping() is true.
    Clock::time_point m_killAt;
    QByteArray m_pending;
    ScriptLines m_lines{m_owner};
};

ScriptProcess::Child::~Child()
{
    if (m_spawned.process && !m_reaped) {
        TerminateJobObject(m_spawned.job, kEndedByTheDump);
        reap(INFINITE);
    }
    // Both reads are called off here, before the PendingRead destructors close the events that
    // cancel waits on.
    closeLink();
    closeOutput();
    for (HANDLE handle : {m_spawned.process, m_spawned.job, m_spawned.stop}) {
        if (handle)
            CloseHandle(handle);
    }
}

bool ScriptProcess::Child::start(const ScriptRunRequest &request)
{
    m_idleLimit = std::chrono::milliseconds(request.idleLimitMs);
    QString failedProgram;
    const DWORD error = spawn_script_runner(request, m_spawned, failedProgram);
    if (error != 0) {
        const QString what = failedProgram.isEmpty() ? QString() : failedProgram + QStringLiteral(": ");
        m_owner.scriptError(
            tr("The script's process could not be started: %1%2.").arg(what, system_error_text(error)).toStdString());
        return false;
    }
    // From here closeLink and closeOutput close these two; the destructor's loop leaves them out.
    m_link = m_spawned.link;
    m_output = m_spawned.output;
    return true;
}

void ScriptProcess::Child::closeLink()
{
    if (m_link < 0)
        return;
    m_linkRead.cancel(linkHandle());
    // Closes the system handle under the descriptor as well, so the read must have ended by now
    // and no CloseHandle may follow.
    _close(m_link);
    m_link = -1;
}

void ScriptProcess::Child::closeOutput()
{
    if (m_output == INVALID_HANDLE_VALUE)
        return;
    m_outputRead.cancel(m_output);
    CloseHandle(m_output);
    m_output = INVALID_HANDLE_VALUE;
}

void ScriptProcess::Child::show(ScriptMessageKind kind, const std::string &text)
{
    // Once the run is being stopped, what the script still prints is dropped, so the reason for
    // the stop is not buried.
    if (!stopping())
        m_lines.show(kind, text);
}

void ScriptProcess::Child::answer(int32_t value)
{
    if (!send_script_answer(m_link, value))
        m_broken = true;
}

void ScriptProcess::Child::handle(const ScriptMessage &message)
{
    // The owner is asked again here, because a cancel may have come since the loop last looked. A
    // refused request still gets an answer (0, or -1 for a byte), as the script's side waits for
    // one.
    const bool serving = !stopping() && !m_owner.scriptCancelRequested();
    // A negative room is ruled out before the cast: -1 as uint32_t would be 4294967295 and let any
    // length pass.
    const auto fits = [&] { return m_owner.scriptRoom() >= 0 && message.length <= uint32_t(m_owner.scriptRoom()); };
    switch (message.kind) {
    case ScriptMessageKind::Read:
        answer(serving && fits() ? m_owner.scriptRead(message.address, message.length) : 0);
        // Taken after the owner's call, so the time a slow read needs is not held against the
        // script.
        m_lastRequest = Clock::now();
        break;
    case ScriptMessageKind::ReadByte:
        answer(serving ? m_owner.scriptReadByte(message.address) : -1);
        m_lastRequest = Clock::now();
        break;
    case ScriptMessageKind::Append:
        // Does not renew m_lastRequest: a script that only appends, without touching the reader,
        // still runs into the idle limit.
        answer(serving && fits() ? m_owner.scriptAppend(reinterpret_cast<const uint8_t *>(message.text), message.length)
                                 : 0);
        break;
    case ScriptMessageKind::Write:
        answer(serving ? m_owner.scriptWrite(message.addresses, message.values, message.count) : 0);
        m_lastRequest = Clock::now();
        break;
    case ScriptMessageKind::Print:
    case ScriptMessageKind::Error:
    case ScriptMessageKind::ErrorDetail:
    case ScriptMessageKind::Notice:
        show(message.kind, std::string(message.text, message.length));
        break;
    case ScriptMessageKind::Loaded:
        // The owner hears of it once at most, and not during a stop; m_loaded is set in either
        // case and ends up in the run's result.
        if (!m_loaded && !stopping())
            m_owner.scriptLoaded();
        m_loaded = true;
        break;
    case ScriptMessageKind::Finished:
        m_finished = true;
        // `length` carries the outcome in this message. The number comes from the other process,
        // so one above Cancelled is taken as Failed instead of being cast to an unknown value.
        m_told = message.length <= uint32_t(ScriptOutcome::Cancelled) ? ScriptOutcome(message.length)
                                                                         : ScriptOutcome::Failed;
        break;
    }
}

void ScriptProcess::Child::flushOutput(bool all)
{
    int start = 0;
    for (;;) {
        const int end = m_pending.indexOf('\n', start);
        // A run of kMaxScriptLine bytes without a newline is shown as a line of its own, so output
        // that never breaks its lines cannot grow m_pending without end.
        const bool full = end < 0 && m_pending.size() - start >= int(kMaxScriptLine);
        if (end < 0 && !full)
            break;
        int stop = end < 0 ? start + int(kMaxScriptLine) : end;
        // A line ended the Windows way shows without its carriage return.
        const int shownEnd = end > start && m_pending.at(end - 1) == '\r' ? end - 1 : stop;
        // With "ab\r\ncd" pending, `end` is 3 and `shownEnd` 2: "ab" is shown, `start` moves to 4,
        // and "cd" stays until its newline comes or `all` is set.
        show(ScriptMessageKind::Print, std::string(m_pending.constData() + start, size_t(shownEnd - start)));
        start = end < 0 ? stop : end + 1;
    }
    m_pending.remove(0, start);
    if (all && !m_pending.isEmpty()) {
        show(ScriptMessageKind::Print, m_pending.toStdString());
        m_pending.clear();
    }
}

void ScriptProcess::Child::takeOutput()
{
    DWORD got = 0;
    const int state = m_outputRead.take(m_output, got);
    // A finished read of no bytes is not the end of the output; the loop simply arms the next one.
    if (state == 1 && got > 0) {
        m_pending.append(m_chunk, int(got));
        flushOutput(false);
    } else if (state < 0) {
        closeOutput();
    }
}

void ScriptProcess::Child::takeLink()
{
    DWORD got = 0;
    const int state = m_linkRead.take(linkHandle(), got);
    if (state == 0)
        return;
    if (state == 1 && got > 0 && script_message_valid(m_message, got)) {
        handle(m_message);
        return;
    }
    // A packet that is none (too long, empty, ill-formed) breaks the link;
    // an end of the other side only ends it.
    if (state != -1)
        m_broken = true;
    closeLink();
}

void ScriptProcess::Child::drainOutput()
{
    while (m_output != INVALID_HANDLE_VALUE) {
        if (!m_outputRead.arm(m_output, m_chunk, sizeof m_chunk)) {
            closeOutput();
            break;
        }
        // Takes only what is already there. A read that would have to wait is left pending, and
        // closeOutput calls it off later.
        if (WaitForSingleObject(m_outputRead.at.hEvent, 0) != WAIT_OBJECT_0)
            break;
        takeOutput();
    }
}

void ScriptProcess::Child::askToStop()
{
    if (m_spawned.stop && !m_reaped)
        SetEvent(m_spawned.stop);
}

void ScriptProcess::Child::endIt()
{
    m_terminated = true;
    // A link often breaks because the process is crashing. A short wait lets it end by itself, so
    // that m_exitCode holds its own exception and not kEndedByTheDump.
    if (m_broken && reap(kDyingMs))
        return;
    TerminateJobObject(m_spawned.job, kEndedByTheDump);
    m_killedByDump = true;
}

bool ScriptProcess::Child::reap(DWORD timeoutMs)
{
    if (m_reaped)
        return true;
    if (WaitForSingleObject(m_spawned.process, timeoutMs) != WAIT_OBJECT_0)
        return false;
    GetExitCodeProcess(m_spawned.process, &m_exitCode);
    m_reaped = true;
    return true;
}

ScriptOutcome ScriptProcess::Child::serve()
{
    m_lastRequest = Clock::now();
    while (m_link >= 0 || m_output != INVALID_HANDLE_VALUE) {
        // With the link closed and the process gone, only leftover output matters. Waiting for the
        // output to close could take longer, since another holder of its write end would keep it
        // open.
        if (m_link < 0 && reap(0)) {
            drainOutput();
            break;
        }
        if (!stopping() && m_owner.scriptCancelRequested()) {
            m_cancelled = true;
            askToStop();
            m_killAt = Clock::now() + std::chrono::milliseconds(kScriptStopGraceMs);
        }
        // Without a link no request can come, so the limit applies only while it is open.
        if (!stopping() && m_link >= 0 && Clock::now() - m_lastRequest >= m_idleLimit) {
            m_idle = true;
            askToStop();
            m_killAt = Clock::now() + std::chrono::milliseconds(kScriptStopGraceMs);
        }
        // A broken link is acted on at once; a cancel or idle stop waits for m_killAt, which gives
        // the script kScriptStopGraceMs to leave on its own.
        if ((stopping() || m_broken) && !m_terminated && (m_broken || Clock::now() >= m_killAt))
            endIt();
        if (m_terminated && reap(0))
            break;
        HANDLE events[2];
        DWORD count = 0;
        if (m_link >= 0) {
            if (m_linkRead.arm(linkHandle(), &m_message, sizeof m_message))
                events[count++] = m_linkRead.at.hEvent;
            else
                closeLink();
        }
        if (m_output != INVALID_HANDLE_VALUE) {
            if (m_outputRead.arm(m_output, m_chunk, sizeof m_chunk))
                events[count++] = m_outputRead.at.hEvent;
            else
                closeOutput();
        }
        // Both channels failed to arm and are closed, so the loop's condition ends it; a wait on
        // no handles would be an error.
        if (count == 0)
            continue;
        // The timeout brings the loop back to the cancel and time checks at least every kPollMs,
        // even when nothing arrives.
        if (WaitForMultipleObjects(count, events, FALSE, kPollMs) == WAIT_TIMEOUT)
            continue;
        // One signal is enough to get here, so either take may find its read still running and do
        // nothing. Output goes first: text that has arrived is shown ahead of the packet handled
        // in the same round.
        if (m_output != INVALID_HANDLE_VALUE)
            takeOutput();
        if (m_link >= 0)
            takeLink();
        if (m_broken && !m_terminated)
            endIt();
    }
    // The process can outlive both channels. It gets one more grace period, then is ended, because
    // outcome needs its exit code.
    if (!reap(kScriptStopGraceMs)) {
        TerminateJobObject(m_spawned.job, kEndedByTheDump);
        m_killedByDump = true;
        reap(INFINITE);
    }
    // Shows a last line that has no newline; it must come before outcome, which tells the count of
    // hidden lines.
    flushOutput(true);
    return outcome();
}

ScriptOutcome ScriptProcess::Child::outcome()
{
    m_lines.tellHidden();
    // The first case that fits wins: a cancel hides whatever the stop caused, and an exception is
    // told rather than the broken link that it led to.
    if (m_cancelled) {
        m_owner.scriptError(tr("Operation cancelled.").toStdString());
        return ScriptOutcome::Cancelled;
    }
    if (m_idle) {
        // The limit is shown in seconds with English digits: 10000 ms gives "10", 2500 ms gives
        // "2.5".
        m_owner.scriptError(tr("The script asked the reader for nothing for %1 s and was ended: a mapper script "
                               "that neither reads nor writes the cartridge for that long is stuck.")
                                .arg(QLocale(QLocale::English).toString(m_idleLimit.count() / 1000.0))
                                .toStdString());
        return ScriptOutcome::Failed;
    }
    // Both are needed: a process that crashed just before it was to be ended keeps its own exit
    // code, and that is the one worth telling.
    const bool endedByTheDump = m_killedByDump && m_exitCode == kEndedByTheDump;
    const QString exception = exception_name(m_exitCode);
    if (!exception.isEmpty() && !endedByTheDump) {
        m_owner.scriptError(tr("The script's process ended with exception %1.").arg(exception).toStdString());
        return ScriptOutcome::Failed;
    }
    if (m_broken) {
        m_owner.scriptError(tr("The script's process broke the link to the dump and was ended.").toStdString());
        return ScriptOutcome::Failed;
    }
    if (!m_finished) {
        m_owner.scriptError((m_exitCode != 0 && !endedByTheDump
                                 ? tr("The script's process ended with status %1 before its script did.")
                                       .arg(m_exitCode)
                                 : tr("The script's process ended before its script did."))
                                .toStdString());
        return ScriptOutcome::Failed;
    }
    // Only Completed passes. A Cancelled told by the script's side without a cancel from the owner
    // counts as Failed.
    return m_told == ScriptOutcome::Completed ? m_told : ScriptOutcome::Failed;
}

ScriptProcess::ScriptProcess(ScriptOwner &owner) : m_child(std::make_unique<Child>(owner)) {}

ScriptProcess::~ScriptProcess() = default;

bool ScriptProcess::start(const ScriptRunRequest &request)
{
    m_started = m_child->start(request);
    return m_started;
}

ScriptRunResult ScriptProcess::serve()
{
    ScriptRunResult result;
    if (!m_started)
        return result;
    // A run is served once; a further call returns the default result, Failed and not loaded.
    m_started = false;
    result.outcome = m_child->serve();
    result.loaded = m_child->loaded();
    return result;
}

ScriptRunResult run_script_process(const ScriptRunRequest &request, ScriptOwner &owner)
{
    ScriptProcess process(owner);
    // The return value can be dropped: after a failed start, which has told the owner why, serve
    // returns the default result at once.
    process.start(request);
    return process.serve();
}
