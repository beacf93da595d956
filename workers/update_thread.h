#pragma once
// The firmware update worker: re-flashes the reader's application firmware
// from the built-in package through the boot loader channel, one whole update
// per run, and reports only through its three signals.

#include "workers/message.h"

#include <QThread>

#include <cstddef>
#include <functional>

class UpdateThread : public QThread {
    Q_OBJECT
public:
    // Waits the given number of milliseconds on the worker thread.
    using Sleeper = std::function<void(int ms)>;
    // Milliseconds on a steady clock, from any fixed start.
    using Clock = std::function<qint64()>;

    explicit UpdateThread(QObject *parent = nullptr);

    // Replaces the clock behind the fixed waits (after the restart and after
    // every erase). The default, also restored by an empty sleeper, sleeps
    // the worker thread.
    void set_sleeper(Sleeper newSleeper);
    // Replaces the clock that bounds the wait for the reader after a
    // restart. The default, also restored by an empty clock, is the system's
    // steady clock.
    void set_clock(Clock newClock);

    // Whether the last run failed because no reader was found. Read it once
    // the run has ended.
    bool readerMissing() const { return missing; }

signals:
    void log(MessageKind kind, const QString &text);
    void set_progress(int ile, int max);
    void error(int err);

protected:
    void run() override;

private:
    void pause(int ms);
    // Looks for the reader again until its tag begins with the `length`
    // bytes of `expected` (up to a NUL), within a bounded wait; logs what
    // answered instead when it never does.
    bool wait_for_tag(const char *expected, size_t length);
    void finish(int ile, int max, int err);

    Sleeper sleeper;
    Clock clock;
    bool missing = false;
};
