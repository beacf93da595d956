#pragma once
// The firmware update worker: re-flashes the reader's application firmware
// from the built-in package through the boot loader channel, one whole update
// per run, and reports only through its three signals.

#include "workers/message.h"

#include <QString>
#include <QThread>

#include <cstddef>
#include <functional>

// What an update is about to do, for the user to agree to: the firmware the
// reader runs and the one it would get, each as its tag.
struct UpdateOffer {
    QString readerFirmware;
    QString packageFirmware;
};

class UpdateThread : public QThread {
    Q_OBJECT
public:
    // The verdict of an update that was not started because the user said no
    // (or a dry run): neither a success nor a failure.
    static constexpr int kNotStarted = 2;
    // Asked on the worker thread once the reader is found, locked and known
    // to need this package, before anything is sent to it; false sends
    // nothing and ends the run with kNotStarted.
    using Confirmation = std::function<bool(const UpdateOffer &offer)>;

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
    // Who agrees to an update before it starts; without one every update
    // goes ahead.
    void set_confirmation(Confirmation newConfirmation);

    // Whether the last run failed because no reader was found. Read it once
    // the run has ended.
    bool readerMissing() const { return missing; }
    // Whether the last run ended because the update was not agreed to.
    bool declined() const { return notStarted; }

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
    Confirmation confirmation;
    bool missing = false;
    bool notStarted = false;
};
