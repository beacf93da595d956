#pragma once
// System calls on a volume that may not answer: a stalled device, or a
// filesystem whose program has stopped. Each volume has a helper process of
// its own (mdreader-volume-io, volume_io.h) that makes them, and the caller
// waits at most the answer limit for the answer, then gives the volume up.
//
// A process, not a thread: a call that waits on a stopped volume waits in
// the kernel, where no signal ends it, and a process cannot finish exiting
// while one of its threads is in there; it would stay a zombie, its exit
// status kept from the shell, until the volume answered. A helper stuck that
// way is only left behind: the program ends when it is done, and the helper
// once the volume answers and it finds its socket closed. The bytes a late
// answer brings land in that helper's shared memory, which the caller has let
// go of, and the files it opened close as it ends. One helper per volume, so
// a volume that stops answering holds up no call on another.
//
// A volume given up stays given up while the call it owes has not come back:
// within a search later calls on it fail at once. A new search gives it one
// more limit to finish that call and starts no second one meanwhile. Each
// call therefore waits at most one limit, and a search over N volumes at most
// one limit for each volume that does not answer.

#include "device/volume_io.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

class VolumeHelpers {
public:
    VolumeHelpers();
    ~VolumeHelpers();
    VolumeHelpers(const VolumeHelpers &) = delete;
    VolumeHelpers &operator=(const VolumeHelpers &) = delete;

    // 5 seconds unless changed.
    void set_limit(std::chrono::milliseconds limit);
    // Starts a new search: volumes given up before get one more chance.
    void new_search();
    // Helpers given up on that have not ended yet.
    size_t owed_calls() const;
    // Whether `volume` was given up in this search: every call on it fails.
    bool given_up(const std::string &volume) const;

    // One volume's helper, as the files it holds open know it.
    struct Helper;

    struct Call {
        volume_io::Request request;
        // A folder descriptor sent along with the request, -1 for none.
        int folder = -1;
        // Bytes the helper is to write, put in the shared memory first.
        const void *payload = nullptr;
        size_t payloadLength = 0;
        // Where the bytes read go, at most `replyCapacity` of them.
        void *reply = nullptr;
        size_t replyCapacity = 0;
    };
    struct Result {
        volume_io::Answer answer;
        // A descriptor that came back with the answer (the caller's), or -1.
        int descriptor = -1;
    };

    // Runs `call` on the helper of `volume`, started when it has none. True
    // with the answer in `result` when one came within the limit; false when
    // the volume did not answer or no helper could be had. `helper`, when
    // given, gets the helper that answered, for later calls on what it holds.
    bool run(const std::string &volume, Call &call, Result &result, std::shared_ptr<Helper> *helper = nullptr);
    // Runs `call` on `helper` itself; false at once when it was given up.
    bool run_on(const std::shared_ptr<Helper> &helper, Call &call, Result &result);

    struct State;

private:
    std::unique_ptr<State> state;
};
