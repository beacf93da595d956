// The update's reader found again: after the question and after every
// restart, the same reader (ReaderBinding::same_reader, same_mount),
// answering, held where it is now.

#include "workers/update_thread.h"

#include "cart/visible_text.h"
#include "device/boot_link.h"
#include "device/platform.h"
#include "device/reader_link.h"
#include "device/reader_lock.h"
#include "workers/firmware_tags.h"
#include "workers/reader_busy.h"

#include <algorithm>

namespace {

// After a restart the reader is looked for every kPollMs until it answers
// as the wait wants, for at most kFindAgainMs by the clock.
constexpr int kPollMs = 250;
constexpr int kFindAgainMs = 10000;
// Restarts into the application while the reader comes back in a boot loader.
constexpr int kRestartAttempts = 3;

} // namespace

UpdateThread::Sighting UpdateThread::wait_for_reader(const std::function<bool(const std::string &tag)> &settled)
{
    // Bounded by the clock, not by the number of looks: one look at a volume
    // that does not answer takes up to the answer limit by itself. The pauses
    // count as well, so a sleeper that does not sleep still ends the wait.
    const qint64 start = clock();
    qint64 paused = 0;
    Sighting seen;
    for (;;) {
        if (boot->findAgain()) {
            seen.answered = true;
            seen.tag = boot->tag();
            if (settled(seen.tag)) {
                seen.settled = true;
                return seen;
            }
        }
        const qint64 spent = std::max(clock() - start, paused);
        if (spent >= kFindAgainMs)
            return seen;
        const int step = static_cast<int>(std::min<qint64>(kPollMs, kFindAgainMs - spent));
        pause(step);
        paused += step;
    }
}

bool UpdateThread::follow_lock(Lock &lock)
{
    if (boot->binding().root() == lock->root())
        return true;
    auto moved = std::make_unique<ReaderLock>(boot->binding().root());
    if (!moved->held()) {
        emit log(MessageKind::Failure, reader_busy_line(*moved));
        return false;
    }
    lock = std::move(moved);
    return true;
}

bool UpdateThread::reader_as_asked(const std::string &askedTag, Lock &lock)
{
    if (boot->findAgain()) {
        const std::string tag = boot->tag();
        if (tag == askedTag)
            return follow_lock(lock);
        emit log(MessageKind::Failure, tr("The reader now runs %1, not %2 as when asked; nothing was sent to it.")
                                           .arg(shown_tag(tag), shown_tag(askedTag)));
        emit log(MessageKind::Information, tr("Run the update again to be asked about the firmware it runs now."));
        return false;
    }
    // Another reader is named only when it cannot be this one come back.
    Platform &platform = current_platform();
    ReaderSighting other;
    VolumeIdentity identity;
    bool another = false;
    for (const std::string &root : platform.volumes()) {
        if (platform.is_removable(root) && sight_reader(platform, root, other)
            && platform.volume_identity(other.root, identity) && !boot->binding().same_reader(identity)) {
            another = true;
            break;
        }
    }
    if (another) {
        emit log(MessageKind::Failure,
                 tr("The reader stopped answering while the question was open, and the reader connected now is "
                    "another one (%1 at %2); nothing was sent to either.")
                     .arg(shown_tag(other.firmwareTag), visible_text(QString::fromStdString(other.root))));
        emit log(MessageKind::Information, tr("Run the update again to be asked about the reader connected now."));
        return false;
    }
    emit log(MessageKind::Failure, tr("The reader stopped answering while the question was open; nothing was sent "
                                      "to it."));
    emit log(MessageKind::Information, tr("Plug it in again and run the update again."));
    return false;
}

UpdateThread::AppStart UpdateThread::restart_into_application(Lock &lock, std::string &tag, bool &told)
{
    told = true;
    for (int attempt = 0; attempt < kRestartAttempts; ++attempt) {
        if (boot->setFlag(0) == 0 || boot->restart() == 0) {
            told = false;
            // One look says where the reader is now.
            if (!boot->findAgain())
                return AppStart::Silent;
            tag = boot->tag();
            return is_application_tag(tag) ? AppStart::Started : AppStart::InBootLoader;
        }
        const Sighting back = wait_for_reader(is_application_tag);
        if (!back.answered)
            return AppStart::Silent;
        tag = back.tag;
        if (back.settled)
            return AppStart::Started;
        // Still in a boot loader: one of the two commands was lost. They go
        // again, to the reader held where it is now.
        if (!follow_lock(lock))
            return AppStart::InBootLoader;
    }
    return AppStart::InBootLoader;
}

void UpdateThread::leave_foreign_boot_loader(const std::string &bootTag, Lock &lock)
{
    std::string tag = bootTag;
    bool told = true;
    const AppStart start = follow_lock(lock) ? restart_into_application(lock, tag, told) : AppStart::InBootLoader;
    if (start == AppStart::Started) {
        emit log(MessageKind::Information,
                 tr("The reader was restarted into its application firmware %1; nothing was written.")
                     .arg(shown_tag(tag)));
        finish(1, 1, Outcome::Failed);
        return;
    }
    if (start == AppStart::InBootLoader) {
        emit log(MessageKind::Failure, tr("The reader is still in its boot loader %1; nothing was written.")
                                           .arg(shown_tag(tag)));
    } else {
        emit log(MessageKind::Failure, tr("The reader stopped answering after its restart into its application "
                                          "firmware; nothing was written, and it may still be in its boot loader."));
    }
    // The boot flag outlasts a power cycle: unplugging the reader brings it
    // back into the same boot loader while the flag is set.
    if (is_foreign_boot_loader(bootTag)) {
        emit log(MessageKind::Information, tr("Unplugging it does not bring it out while its boot flag is set; "
                                              "running the update again restarts it into its application "
                                              "firmware."));
    } else {
        emit log(MessageKind::Information, tr("Unplugging it does not bring it out while its boot flag is set, and a "
                                              "later update does not know its boot loader's tag, so it cannot "
                                              "restart it from there."));
    }
    finish(1, 1, Outcome::Failed);
}
