#pragma once
// The readers this program's operations are using, shared with a thread that
// looks at the volumes beside them (the window's reader watch) so that it
// leaves those readers alone. An operation searching for its reader may take
// any volume, so while a search runs no look at a volume begins, and a search
// begins only once the look under way has ended. The reader an operation then
// uses is looked at by nobody else until the operation lets go of it: neither
// at its root nor at any other root that may be the same reader come back (a
// restart). Operations tell it through their ReaderSession (reader_session.h).

#include "device/platform.h"
#include "device/reader_binding.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class ReadersInUse {
public:
    // --- an operation's side ---

    // Waits for the look under way, if any, to end; from then until
    // end_search() no look begins.
    void begin_search();
    void end_search();
    // `reader` is in use until release() of the number returned.
    uint64_t use(const ReaderBinding &reader);
    void release(uint64_t number);

    // --- the looker's side ---

    enum class Look {
        Begun,     // the volume may be looked at; end_look() when done
        InUse,     // a reader in use stands at that root
        Searching, // an operation searches for its reader
    };
    // Begins a look at the volume at `root` unless a search runs or a reader
    // in use is there. A begun look holds every search off until end_look().
    Look begin_look(const std::string &root);
    void end_look();
    // Whether a volume with this identity may be a reader in use, come back
    // at another root. Worth asking only while any_in_use().
    bool may_be_in_use(const VolumeIdentity &volume);
    bool any_in_use();
    // Whether a reader in use was found at `root`.
    bool in_use_at(const std::string &root);
    // Waits at most `timeoutMs` for no search to run; true when none runs.
    bool wait_for_no_search(int timeoutMs);
    // Grows each time a reader is let go of.
    uint64_t releases();

private:
    struct Use {
        uint64_t number;
        ReaderBinding reader;
    };

    std::mutex mutex;
    std::condition_variable changed;
    int searches = 0;
    bool looking = false;
    std::vector<Use> inUse;
    uint64_t lastNumber = 0;
    uint64_t released = 0;
};
