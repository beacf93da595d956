#pragma once
// Notices a reader being plugged in or removed, on a thread of its own: it
// waits on the platform's watch of the volumes (or looks again every few
// seconds where there is none), and after each change looks for a reader
// the way an operation would, only reading. It starts nothing.

#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>
#include <condition_variable>

class ReaderWatch : public QThread
{
    Q_OBJECT

public:
    explicit ReaderWatch(QObject *parent = nullptr);
    // Stops the thread and waits for it.
    ~ReaderWatch() override;

    // Ends the watch soon; wait() for it.
    void stop();
    // While paused (an operation of this program has the reader), changes
    // are noted and looked at once the pause ends, so that no look at the
    // volumes comes between an operation's commands.
    void setPaused(bool paused);

    // Whether the first look is done: from then on every change is told.
    // What that look found is no news.
    bool isWatching() const { return watching; }

signals:
    // A reader appeared (or another one took its place), as find_device
    // would find it.
    void connected(QString label, QString firmwareTag);
    // The reader that was there is gone.
    void removed();

protected:
    void run() override;

private:
    // Waits until the thread may look (not paused) or is stopped; false
    // once stopped.
    bool mayLook();

    std::atomic<bool> stopping{false};
    std::atomic<bool> watching{false};
    std::mutex mutex;
    std::condition_variable resumed;
    bool paused = false;
};
