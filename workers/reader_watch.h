#pragma once
// Notices readers being plugged in or removed, every one of them, on a
// thread of its own: it waits on the platform's watch of the volumes (or
// looks again every few seconds where there is none), and after each change
// looks at each volume for a reader the way an operation would, only
// reading. While an operation of this program searches for its reader it
// looks at nothing, and the reader an operation uses it leaves alone
// (ReadersInUse), so that no look comes between that operation's commands;
// what changed there is told once the operation has let go. It starts
// nothing.

#include "device/reader_link.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class Platform;
class ReadersInUse;
class VolumeWatch;

class ReaderWatch : public QThread
{
    Q_OBJECT

public:
    // Waits the given number of milliseconds on the watch's thread.
    using Sleeper = std::function<void(int ms)>;

    // `readersInUse` is what the operations of this program tell of their
    // searches and readers.
    explicit ReaderWatch(std::shared_ptr<ReadersInUse> readersInUse, QObject *parent = nullptr);
    // Stops the thread and waits for it.
    ~ReaderWatch() override;

    // Replaces what passes the time of the watch's timed waits: the settling
    // of a change and, where the platform has no watch, the time between two
    // looks. The default, also restored by an empty sleeper, sleeps the
    // thread. Set before start().
    void set_sleeper(Sleeper newSleeper);
    // Ends the watch soon; wait() for it.
    void stop();

    // Whether the first look is done: from then on every change is told.
    // What that look found is no news.
    bool isWatching() const { return watching; }

signals:
    // A reader appeared at `root`, as a search would find it there.
    // `alone`: it is the only reader the watch sees. Its label, root and tag
    // come from outside and are given as they may be shown (visible_text).
    void connected(QString label, QString root, QString firmwareTag, bool alone);
    // The reader that was at `root` is gone. `alone`: it was the only reader
    // the watch saw.
    void removed(QString label, QString root, bool alone);

protected:
    void run() override;

private:
    // One look at every volume: the readers seen there (and those left
    // alone, as they were seen before), and the roots left alone.
    struct Look {
        std::vector<ReaderSighting> readers;
        std::set<std::string> leftAlone;
    };
    enum class Wake { Stopped, VolumesChanged, ReaderLetGo };

    // False when a search began meanwhile: nothing is known then.
    bool lookAtVolumes(Platform &platform, const std::vector<ReaderSighting> &before, Look &now);
    // Within a look begun at `root`.
    void lookAt(Platform &platform, const std::string &root, const std::vector<ReaderSighting> &before, Look &now);
    void tell(const std::vector<ReaderSighting> &before, const std::vector<ReaderSighting> &now,
              const std::set<std::string> &quiet);
    // Until the volumes change or, when the last look left a reader alone,
    // until a reader is let go of after `releasesSeen`.
    Wake waitForChange(VolumeWatch *watch, bool waitForRelease, uint64_t releasesSeen);
    void settle(VolumeWatch *watch);

    const std::shared_ptr<ReadersInUse> readersInUse;
    Sleeper sleeper;
    std::atomic<bool> stopping{false};
    std::atomic<bool> watching{false};
};
