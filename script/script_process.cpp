#include "script/script_process.h"

#include "script/script_lines.h"
#include "script/script_spawn.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLocale>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting run looks at the owner's cancel request.
constexpr int kPollMs = 50;
// How long the dump stays awake for the request after an answer.
constexpr int kAwakeUs = 300;
// How long a process whose link broke is given to be seen ending by itself
// (it closed the link as it died) before the dump ends it.
constexpr int kDyingMs = 200;

QString tr(const char *text)
{
    // A free function has no class context of its own, so the translation context is named here.
    return QCoreApplication::translate("ScriptProcess", text);
}

} // namespace

// The script's process and the dump's side of its link.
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
    void show(ScriptMessageKind kind, const std::string &text);
    void readOutput();
    void flushOutput(bool all);
    void drainOutput();
    void stop(int sig);
    // Ends the process (SIGKILL) unless it is ending by itself.
    void endIt();
    bool reap(int timeoutMs);
    ScriptOutcome outcome();
    // The run is being stopped: cancelled, or idle too long.
    bool stopping() const { return m_cancelled || m_idle; }

    ScriptOwner &m_owner;
    pid_t m_pid = -1;
    int m_link = -1;
    int m_output = -1;
    int m_status = 0;
    bool m_reaped = false;
    bool m_finished = false;
    bool m_loaded = false;
    ScriptOutcome m_told = ScriptOutcome::Failed;
    bool m_cancelled = false;
    bool m_idle = false; // no request to the reader for m_idleLimit
    std::chrono::milliseconds m_idleLimit{kScriptIdleLimitMs};
    Clock::time_point m_lastRequest;
    bool m_broken = false;
    bool m_killedByDump = false; // the SIGKILL that ended it was the dump's
    bool m_terminated = false;
    bool m_answered = false; // the last message handled was answered
    Clock::time_point m_killAt;
    QByteArray m_pending; // output not yet ended by a line feed
    ScriptLines m_lines{m_owner};
};

ScriptProcess::Child::~Child()
{
    // The wait after the kill has no time limit; it collects the process so that no zombie is
    // left.
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        reap(-1);
    }
    if (m_link >= 0)
        ::close(m_link);
    if (m_output >= 0)
        ::close(m_output);
}

bool ScriptProcess::Child::start(const ScriptRunRequest &request)
{
    m_idleLimit = std::chrono::milliseconds(request.idleLimitMs);
    SpawnedScript spawned;
    QString failedProgram;
    const int error = spawn_script_runner(request, spawned, failedProgram);
    if (error != 0) {
        const QString what = failedProgram.isEmpty() ? QString() : failedProgram + QStringLiteral(": ");
        m_owner.scriptError(tr("The script's process could not be started: %1%2.")
                                .arg(what, QString::fromLocal8Bit(std::strerror(error)))
                                .toStdString());
        return false;
    }
    m_pid = spawned.pid;
    m_link = spawned.link;
    m_output = spawned.output;
    return true;
}

void ScriptProcess::Child::show(ScriptMessageKind kind, const std::string &text)
{
    // Once the dump stops the script, what it still says is not news.
    if (!stopping())
        m_lines.show(kind, text);
}

void ScriptProcess::Child::handle(const ScriptMessage &message)
{
    switch (message.kind) {
    case ScriptMessageKind::Read: {
        int32_t delivered = 0;
        // The script's side checks the room too; this side trusts nothing.
        if (!stopping() && !m_owner.scriptCancelRequested() && m_owner.scriptRoom() >= 0
            && message.length <= uint32_t(m_owner.scriptRoom()))
            delivered = m_owner.scriptRead(message.address, message.length);
        m_lastRequest = Clock::now();
        if (!send_script_answer(m_link, delivered))
            m_broken = true;
        m_answered = true;
        break;
    }
    case ScriptMessageKind::ReadByte: {
        int32_t value = -1;
        if (!stopping() && !m_owner.scriptCancelRequested())
            value = m_owner.scriptReadByte(message.address);
        m_lastRequest = Clock::now();
        if (!send_script_answer(m_link, value))
            m_broken = true;
        m_answered = true;
        break;
    }
    case ScriptMessageKind::Append: {
        int32_t placed = 0;
        if (!stopping() && !m_owner.scriptCancelRequested() && m_owner.scriptRoom() >= 0
            && message.length <= uint32_t(m_owner.scriptRoom()))
            placed = m_owner.scriptAppend(reinterpret_cast<const uint8_t *>(message.text), message.length);
        if (!send_script_answer(m_link, placed))
            m_broken = true;
        m_answered = true;
        break;
    }
    case ScriptMessageKind::Write: {
        int32_t written = 0;
        if (!stopping() && !m_owner.scriptCancelRequested())
            written = m_owner.scriptWrite(message.addresses, message.values, message.count);
        m_lastRequest = Clock::now();
        if (!send_script_answer(m_link, written))
            m_broken = true;
        m_answered = true;
        break;
    }
    case ScriptMessageKind::Print:
    case ScriptMessageKind::Error:
    case ScriptMessageKind::ErrorDetail:
    case ScriptMessageKind::Notice:
        show(message.kind, std::string(message.text, message.length));
        break;
    case ScriptMessageKind::Loaded:
        if (!m_loaded && !stopping())
            m_owner.scriptLoaded();
        m_loaded = true;
        break;
    case ScriptMessageKind::Finished:
        m_finished = true;
        m_told = message.length <= uint32_t(ScriptOutcome::Cancelled) ? ScriptOutcome(message.length)
                                                                         : ScriptOutcome::Failed;
        break;
    }
}

void ScriptProcess::Child::readOutput()
{
    char chunk[4096];
    const ssize_t got = ::read(m_output, chunk, sizeof chunk);
    if (got <= 0) {
        // Zero means that the write ends are closed. An interrupted or momentarily empty read
        // keeps the pipe open for the next round.
        if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            ::close(m_output);
            m_output = -1;
        }
        return;
    }
    m_pending.append(chunk, int(got));
    flushOutput(false);
}

// With "ab\ncd" pending, "ab" is shown and "cd" kept for the next read; when `all` is set, "cd" is
// shown as well.
void ScriptProcess::Child::flushOutput(bool all)
{
    int start = 0;
    for (;;) {
        const int end = m_pending.indexOf('\n', start);
        // Text without a line feed is cut at kMaxScriptLine, so output that never ends a line
        // cannot pile up in memory.
        const bool full = end < 0 && m_pending.size() - start >= int(kMaxScriptLine);
        if (end < 0 && !full)
            break;
        const int stop = end < 0 ? start + int(kMaxScriptLine) : end;
        show(ScriptMessageKind::Print, std::string(m_pending.constData() + start, size_t(stop - start)));
        // Skips the line feed, or goes on right at the cut, where no byte may be dropped.
        start = end < 0 ? stop : end + 1;
    }
    m_pending.remove(0, start);
    if (all && !m_pending.isEmpty()) {
        show(ScriptMessageKind::Print, m_pending.toStdString());
        m_pending.clear();
    }
}

// Reading is switched to non-blocking, because another holder of the write end could keep an empty
// pipe open and the read waiting.
void ScriptProcess::Child::drainOutput()
{
    if (m_output < 0)
        return;
    ::fcntl(m_output, F_SETFL, ::fcntl(m_output, F_GETFL) | O_NONBLOCK);
    while (m_output >= 0) {
        char chunk[4096];
        const ssize_t got = ::read(m_output, chunk, sizeof chunk);
        if (got <= 0)
            break;
        m_pending.append(chunk, int(got));
        flushOutput(false);
    }
}

void ScriptProcess::Child::endIt()
{
    m_terminated = true;
    // A link broken by a process that is dying: its own end is its reason,
    // and a SIGKILL sent now would take the place of the signal it died by.
    if (m_broken && reap(kDyingMs))
        return;
    stop(SIGKILL);
    m_killedByDump = true;
}

void ScriptProcess::Child::stop(int sig)
{
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, sig);
}

// A negative timeout waits until the process ends, 0 looks once, and a positive one looks about
// every 5 ms. False means it has not ended in time or waitpid failed.
bool ScriptProcess::Child::reap(int timeoutMs)
{
    if (m_reaped)
        return true;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const pid_t done = ::waitpid(m_pid, &m_status, timeoutMs < 0 ? 0 : WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            return true;
        }
        if (done < 0 && errno != EINTR)
            return false;
        if (timeoutMs >= 0 && Clock::now() >= until)
            return false;
        if (timeoutMs >= 0)
            ::usleep(5000);
    }
}

ScriptOutcome ScriptProcess::Child::serve()
{
    m_lastRequest = Clock::now();
    while (m_link >= 0 || m_output >= 0) {
        // A pipe that outlives the process (held by something it started) is
        // read no further than what is in it.
        if (m_link < 0 && reap(0)) {
            drainOutput();
            break;
        }
        if (!stopping() && m_owner.scriptCancelRequested()) {
            m_cancelled = true;
            stop(SIGTERM);
            m_killAt = Clock::now() + std::chrono::milliseconds(kScriptStopGraceMs);
        }
        // Only a request to the reader is progress: prints and appends are
        // not, and a loop of them must end too.
        if (!stopping() && m_link >= 0 && Clock::now() - m_lastRequest >= m_idleLimit) {
            m_idle = true;
            stop(SIGTERM);
            m_killAt = Clock::now() + std::chrono::milliseconds(kScriptStopGraceMs);
        }
        if ((stopping() || m_broken) && !m_terminated && (m_broken || Clock::now() >= m_killAt))
            endIt();
        // Once the process is gone a pipe still held by nobody else ends too;
        // nothing waits on a descriptor that cannot end.
        if (m_terminated && reap(0))
            break;
        pollfd fds[2] = {{m_link, POLLIN, 0}, {m_output, POLLIN, 0}};
        // A script's next request follows an answer within microseconds:
        // waiting for it awake for a moment spares waking up for it, which
        // costs far more (most on a virtual machine).
        int ready = 0;
        if (m_answered) {
            m_answered = false;
            const Clock::time_point until = Clock::now() + std::chrono::microseconds(kAwakeUs);
            while ((ready = ::poll(fds, 2, 0)) == 0 && Clock::now() < until) {
            }
        }
        if (ready == 0)
            ready = ::poll(fds, 2, kPollMs);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
            readOutput();
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ScriptMessage message{ScriptMessageKind::Finished};
            const int got = receive_script_message(m_link, message);
            if (got == 1)
                handle(message);
            if (got <= 0) {
                if (got < 0)
                    m_broken = true;
                ::close(m_link);
                m_link = -1;
            }
        }
        if (m_broken && !m_terminated)
            endIt();
    }
    if (!reap(kScriptStopGraceMs)) {
        stop(SIGKILL);
        reap(-1);
    }
    flushOutput(true);
    return outcome();
}

ScriptOutcome ScriptProcess::Child::outcome()
{
    m_lines.tellHidden();
    if (m_cancelled) {
        m_owner.scriptError(tr("Operation cancelled.").toStdString());
        return ScriptOutcome::Cancelled;
    }
    if (m_idle) {
        m_owner.scriptError(tr("The script asked the reader for nothing for %1 s and was ended: a mapper script "
                               "that neither reads nor writes the cartridge for that long is stuck.")
                                .arg(QLocale(QLocale::English).toString(m_idleLimit.count() / 1000.0))
                                .toStdString());
        return ScriptOutcome::Failed;
    }
    // A process that died by a signal breaks its link too: the signal is
    // the reason, unless it is the one the dump sent to end it.
    const bool endedByTheDump = m_killedByDump && WIFSIGNALED(m_status) && WTERMSIG(m_status) == SIGKILL;
    if (WIFSIGNALED(m_status) && !endedByTheDump) {
        m_owner.scriptError(
            tr("The script's process ended with signal %1.").arg(signal_name(WTERMSIG(m_status))).toStdString());
        return ScriptOutcome::Failed;
    }
    if (m_broken) {
        m_owner.scriptError(tr("The script's process broke the link to the dump and was ended.").toStdString());
        return ScriptOutcome::Failed;
    }
    if (!m_finished) {
        m_owner.scriptError((WIFEXITED(m_status) && WEXITSTATUS(m_status) != 0
                                 ? tr("The script's process ended with status %1 before its script did.")
                                       .arg(WEXITSTATUS(m_status))
                                 : tr("The script's process ended before its script did."))
                                .toStdString());
        return ScriptOutcome::Failed;
    }
    // The process stopped by someone else than the dump has not completed.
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
    // The default result, failed and not loaded, answers a call without a started process.
    if (!m_started)
        return result;
    // Cleared first, so a second call does not serve the same process again.
    m_started = false;
    result.outcome = m_child->serve();
    result.loaded = m_child->loaded();
    return result;
}

ScriptRunResult run_script_process(const ScriptRunRequest &request, ScriptOwner &owner)
{
    ScriptProcess process(owner);
    // The result can be ignored: after a failed start the owner has been told, and serve() returns
    // the default failure.
    process.start(request);
    return process.serve();
}
