#pragma once
// The firmware update worker: re-flashes the reader's application firmware
// from the built-in package through the boot loader channel, one whole update
// per run, and reports only through its three signals.

#include <QThread>

#include <functional>

class UpdateThread : public QThread {
    Q_OBJECT
public:
    // Waits the given number of milliseconds on the worker thread.
    using Sleeper = std::function<void(int ms)>;

    explicit UpdateThread(QObject *parent = nullptr);

    // Replaces the clock behind the fixed waits (after the restart and after
    // every erase). The default, also restored by an empty sleeper, sleeps
    // the worker thread.
    void set_sleeper(Sleeper newSleeper);

signals:
    void log(const QString &text);
    void set_progress(int ile, int max);
    void error(int err);

protected:
    void run() override;

private:
    void pause(int ms);
    void finish(int ile, int max, int err);

    Sleeper sleeper;
};
