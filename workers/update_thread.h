#pragma once
// The firmware update worker: re-flashes the reader's application firmware
// from the built-in package through the boot loader channel, one whole update
// per run, and reports only through its three signals.

#include "workers/message.h"
#include "workers/outcome.h"

#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <string>

class BootLink;
class ReaderLock;
class ReadersInUse;

// What an update is about to do, for the user to agree to: the firmware the
// reader runs and the one it would get, each as its tag, and what the run
// does once agreed to.
struct UpdateOffer {
    enum class Action {
        Update,
        // The reader runs a boot loader the package cannot update: it is
        // only restarted into its application firmware, and nothing is written.
        RestartIntoApplication,
    };
    QString readerFirmware;
    QString packageFirmware;
    Action action = Action::Update;
};

class UpdateThread : public QThread {
    Q_OBJECT
public:
    // Asked on the worker thread once the reader is found, locked and known
    // to need this package, before anything is sent to it; false sends
    // nothing and ends the run Declined.
    using Confirmation = std::function<bool(const UpdateOffer &offer)>;

    // Waits the given number of milliseconds on the worker thread.
    using Sleeper = std::function<void(int ms)>;
    // Milliseconds on a steady clock, from any fixed start.
    using Clock = std::function<qint64()>;

    explicit UpdateThread(QObject *parent = nullptr);
    ~UpdateThread() override;

    // Replaces the clock behind the fixed waits (after the restart and after
    // every erase). The default, also restored by an empty sleeper, sleeps
    // the worker thread.
    void set_sleeper(Sleeper newSleeper);
    // Replaces the clock that bounds each wait for the reader after a
    // restart. The default, also restored by an empty clock, is the system's
    // steady clock.
    void set_clock(Clock newClock);
    // Who agrees to an update before it starts; without one every update
    // goes ahead.
    void set_confirmation(Confirmation newConfirmation);

    // Told of the search for the reader and of the reader found, until the
    // run ends; nothing is told when null. Set before the first start.
    std::shared_ptr<ReadersInUse> readersInUse;

    // Whether the last run failed because no reader was found. Read it once
    // the run has ended.
    bool readerMissing() const { return missing; }

signals:
    void log(MessageKind kind, const QString &text);
    void set_progress(int ile, int max);
    // How the update ended; the last signal of every run.
    void finished(Outcome outcome);

protected:
    void run() override;

private:
    // What answered while the reader was looked for after a restart.
    struct Sighting {
        bool answered = false; // the reader answered at least once
        bool settled = false;  // ... with a tag the wait was for
        std::string tag;       // the last tag it answered with
    };
    // Where a restart into the application firmware left the reader.
    enum class AppStart { Started, InBootLoader, Silent };
    enum class BootCheck { Matches, Differs, Unanswered };
    using Lock = std::unique_ptr<ReaderLock>;

    void pause(int ms);
    void finish(int ile, int max, Outcome outcome);

    // --- the reader found again (update_reader.cpp) ---
    // Looks for the same reader again (BootLink::findAgain) until `settled`
    // takes its tag, within a bounded wait.
    Sighting wait_for_reader(const std::function<bool(const std::string &tag)> &settled);
    // After the question: the same reader still answers with the tag it was
    // asked about, and is held where it is now; otherwise says what is
    // there instead, and nothing is sent.
    bool reader_as_asked(const std::string &askedTag, Lock &lock);
    // Holds the reader where the link found it; says who has it otherwise.
    bool follow_lock(Lock &lock);
    // Clears the boot flag and restarts the reader, again while it comes
    // back in a boot loader (a lost command), and looks where it went; `tag`
    // is the last tag it answered with, `told` whether every command went out.
    AppStart restart_into_application(Lock &lock, std::string &tag, bool &told);
    // Takes the reader out of a boot loader the package cannot update and
    // ends the run, saying where the reader is and what to do.
    void leave_foreign_boot_loader(const std::string &bootTag, Lock &lock);

    // --- the update through the boot loader ---
    BootCheck check_boot_loader();
    // From the restart into the boot loader to the reader back with the
    // new firmware; `readerTag` is the firmware it restarts from.
    void update_from_boot_loader(const std::string &readerTag, Lock &lock);
    // Writes every bank that differs; false when one fails, the run then
    // ended with what happened.
    bool write_banks();

    Sleeper sleeper;
    Clock clock;
    Confirmation confirmation;
    bool missing = false;
    // The running update's reader, on its thread.
    std::unique_ptr<BootLink> boot;
};
