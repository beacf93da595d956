#include "workers/reader_watch.h"

#include "cart/visible_text.h"

#include "device/platform.h"
#include "device/readers_in_use.h"

#include <algorithm>
#include <utility>

namespace {

// A drive that comes shows its block device first and its filesystem a
// moment later: changes this close together are looked at once.
constexpr int kSettleMs = 300;
// The longest the look waits for changes to settle.
constexpr int kSettleLimitMs = 1500;
// How long one wait lasts before the thread checks whether it is stopped.
constexpr int kWaitMs = 250;
// Without a watch, how often the volumes are looked at.
constexpr int kLookAgainMs = 2000;

void sleep_ms(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

bool has_root(const std::vector<ReaderSighting> &readers, const std::string &root)
{
    return std::any_of(readers.begin(), readers.end(),
                       [&root](const ReaderSighting &reader) { return reader.root == root; });
}

// Text from the reader (its label, its tag, the root's name), as it may be
// shown: bytes that are no UTF-8 written out.
QString text(const std::string &s)
{
    return visible_text_of_utf8(QByteArray::fromStdString(s));
}

// The reader seen at `root` before, if any, goes on as it was.
void leave_alone(const std::string &root, const std::vector<ReaderSighting> &before, std::vector<ReaderSighting> &now,
                 std::set<std::string> &leftAlone)
{
    leftAlone.insert(root);
    for (const ReaderSighting &reader : before) {
        if (reader.root == root && !has_root(now, root))
            now.push_back(reader);
    }
}

} // namespace

ReaderWatch::ReaderWatch(std::shared_ptr<ReadersInUse> readers, QObject *parent)
    : QThread(parent)
    , readersInUse(std::move(readers))
    , sleeper(sleep_ms)
{
}

ReaderWatch::~ReaderWatch()
{
    stop();
    wait();
}

void ReaderWatch::set_sleeper(Sleeper newSleeper)
{
    sleeper = newSleeper ? std::move(newSleeper) : Sleeper(sleep_ms);
}

void ReaderWatch::stop()
{
    stopping = true;
}

void ReaderWatch::run()
{
    Platform &platform = current_platform();
    const std::unique_ptr<VolumeWatch> watch = platform.watch_volumes();
    std::vector<ReaderSighting> seen;
    // Roots there at the start that were left alone: what they hold is no
    // news either, once they are looked at.
    std::set<std::string> quiet;
    while (!stopping) {
        // A search may take any volume: none is looked at until it ends.
        if (!readersInUse->wait_for_no_search(kWaitMs))
            continue;
        const uint64_t releases = readersInUse->releases();
        Look now;
        if (!lookAtVolumes(platform, seen, now))
            continue;
        if (watching) {
            tell(seen, now.readers, quiet);
            std::set<std::string> stillQuiet;
            std::set_intersection(quiet.begin(), quiet.end(), now.leftAlone.begin(), now.leftAlone.end(),
                                  std::inserter(stillQuiet, stillQuiet.end()));
            quiet = std::move(stillQuiet);
        } else {
            quiet = now.leftAlone;
        }
        seen = std::move(now.readers);
        watching = true;

        if (waitForChange(watch.get(), !now.leftAlone.empty(), releases) == Wake::VolumesChanged)
            settle(watch.get());
    }
}

bool ReaderWatch::lookAtVolumes(Platform &platform, const std::vector<ReaderSighting> &before, Look &now)
{
    // The list itself is the system's, not any volume's.
    const std::vector<std::string> volumes = platform.volumes();
    for (const std::string &volume : volumes) {
        const std::string *root = &volume;
        switch (readersInUse->begin_look(*root)) {
        case ReadersInUse::Look::Searching:
            return false;
        case ReadersInUse::Look::InUse:
            leave_alone(*root, before, now.readers, now.leftAlone);
            break;
        case ReadersInUse::Look::Begun:
            lookAt(platform, *root, before, now);
            readersInUse->end_look();
            break;
        }
    }
    // A reader in use whose drive is away (restarting) is still the
    // operation's: it is told of once let go of.
    for (const ReaderSighting &reader : before) {
        if (std::find(volumes.begin(), volumes.end(), reader.root) == volumes.end()
            && readersInUse->in_use_at(reader.root))
            leave_alone(reader.root, before, now.readers, now.leftAlone);
    }
    return true;
}

void ReaderWatch::lookAt(Platform &platform, const std::string &root, const std::vector<ReaderSighting> &before,
                         Look &now)
{
    if (!platform.is_removable(root))
        return;
    // A reader in use may come back at another root after a restart: a
    // volume that may be it, or cannot tell what it is, is not read.
    if (readersInUse->any_in_use()) {
        VolumeIdentity identity;
        if (!platform.volume_identity(root, identity) || readersInUse->may_be_in_use(identity)) {
            leave_alone(root, before, now.readers, now.leftAlone);
            return;
        }
    }
    ReaderSighting sighting;
    if (sight_reader(platform, root, sighting))
        now.readers.push_back(std::move(sighting));
}

void ReaderWatch::tell(const std::vector<ReaderSighting> &before, const std::vector<ReaderSighting> &now,
                       const std::set<std::string> &quiet)
{
    for (const ReaderSighting &gone : before) {
        if (!has_root(now, gone.root))
            emit removed(text(gone.label), text(gone.root), before.size() == 1);
    }
    for (const ReaderSighting &come : now) {
        if (!has_root(before, come.root) && quiet.count(come.root) == 0)
            emit connected(text(come.label), text(come.root), text(come.firmwareTag), now.size() == 1);
    }
}

ReaderWatch::Wake ReaderWatch::waitForChange(VolumeWatch *watch, bool waitForRelease, uint64_t releasesSeen)
{
    for (int waited = 0; !stopping; waited += kWaitMs) {
        if (waitForRelease && readersInUse->releases() != releasesSeen)
            return Wake::ReaderLetGo;
        if (watch ? watch->wait(kWaitMs) : waited >= kLookAgainMs)
            return Wake::VolumesChanged;
        if (!watch)
            sleeper(kWaitMs);
    }
    return Wake::Stopped;
}

void ReaderWatch::settle(VolumeWatch *watch)
{
    // Changes that follow closely are waited out: one look sees them all.
    // Bounded: on a machine whose mounts change all the time the changes
    // never settle, and the look must come all the same.
    int settled = 0;
    do {
        sleeper(kSettleMs);
        settled += kSettleMs;
    } while (settled < kSettleLimitMs && !stopping && watch && watch->wait(0));
}
