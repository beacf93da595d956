#include "device/volume_helpers.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using Clock = std::chrono::steady_clock;

namespace {

// The shared memory's least size: a dump reads 1 MiB at a time.
constexpr uint64_t kMemoryStep = 1 << 20;

// The helper program: beside this program (the build tree, the tests), else
// in the installed runner folder.
const std::string &helper_program()
{
    static const std::string path = [] {
        char exe[4096];
        const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (length <= 0)
            return std::string();
        std::string folder(exe, size_t(length));
        folder.erase(folder.rfind('/'));
        const std::string beside = folder + "/" + volume_io::kProgramName;
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
        return folder + "/" MDREADER_RUNNER_FROM_BIN "/" + volume_io::kProgramName;
    }();
    return path;
}

// Helpers that were let go of and are yet to be reaped: each ends once it
// finds its socket closed, which for one stuck on a volume may be much later.
std::mutex endingMutex;
std::vector<pid_t> ending;

void reap_ended()
{
    std::lock_guard<std::mutex> lock(endingMutex);
    ending.erase(std::remove_if(ending.begin(), ending.end(),
                                [](pid_t pid) {
                                    const pid_t got = waitpid(pid, nullptr, WNOHANG);
                                    return got == pid || (got < 0 && errno == ECHILD);
                                }),
                 ending.end());
}

// A descriptor at 10 or above, so that the helper's fixed ones (0 to 4)
// never take it while they are being set up.
int high_fd(int fd)
{
    if (fd < 0)
        return -1;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

// How a call went: answered in time; not sent (no memory for its bytes),
// the helper as good as before; not answered in time; or the helper gone.
enum class Exchange { Answered, Refused, TimedOut, Broken };

int remaining_ms(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, 1 << 30));
}

// Waits until `fd` has something to read, or its other end closed, or the
// deadline passed; true for the first two.
bool readable_before(int fd, Clock::time_point deadline)
{
    for (;;) {
        pollfd watch{fd, POLLIN, 0};
        const int n = poll(&watch, 1, remaining_ms(deadline));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

struct VolumeHelpers::Helper {
    std::string volume;
    pid_t pid = 0;
    int link = -1;
    int memoryFd = -1;
    uint8_t *memory = nullptr;
    uint64_t memorySize = 0;
    // Under the state's mutex: a call is under way; no call may start.
    bool busy = false;
    bool retired = false;

    ~Helper()
    {
        if (memory)
            munmap(memory, memorySize);
        if (memoryFd >= 0)
            close(memoryFd);
        if (link >= 0)
            close(link);
        if (pid > 0) {
            std::lock_guard<std::mutex> lock(endingMutex);
            ending.push_back(pid);
        }
    }

    // Sends the call and waits for its answer until `deadline`.
    Exchange exchange(Call &call, Result &result, Clock::time_point deadline);
    bool hold(uint64_t size);
};

namespace {

// A helper given up on: the search that last gave it up, and whether its
// late answer has come (its socket is then shut, and it is ending).
struct Owed {
    std::shared_ptr<VolumeHelpers::Helper> helper;
    uint64_t search = 0;
    bool answered = false;
};

std::shared_ptr<VolumeHelpers::Helper> start_helper(const std::string &volume)
{
    const std::string &program = helper_program();
    if (program.empty())
        return nullptr;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;
    auto helper = std::make_shared<VolumeHelpers::Helper>();
    helper->volume = volume;
    helper->link = high_fd(ends[0]);
    const int theirs = high_fd(ends[1]);
    helper->memoryFd = high_fd(memfd_create("mdreader-volume-io", MFD_CLOEXEC));
    if (helper->link < 0 || theirs < 0 || helper->memoryFd < 0) {
        if (theirs >= 0)
            close(theirs);
        return nullptr;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, theirs, volume_io::kLinkFd);
    posix_spawn_file_actions_adddup2(&actions, helper->memoryFd, volume_io::kMemoryFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, volume_io::kMemoryFd + 1);
    // The terminal's stop signals reach the whole process group: they are
    // the program's to act on, and the helper ends with its socket.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
        sigaddset(&mask, sig);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::string name = volume_io::kProgramName;
    char *argv[] = {name.data(), nullptr};
    const int error = posix_spawn(&helper->pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(theirs);
    if (error != 0) {
        helper->pid = 0;
        return nullptr;
    }
    return helper;
}

} // namespace

bool VolumeHelpers::Helper::hold(uint64_t size)
{
    if (size <= memorySize)
        return true;
    const uint64_t grown = (size + kMemoryStep - 1) / kMemoryStep * kMemoryStep;
    if (ftruncate(memoryFd, off_t(grown)) != 0)
        return false;
    void *mapped = mmap(nullptr, grown, PROT_READ | PROT_WRITE, MAP_SHARED, memoryFd, 0);
    if (mapped == MAP_FAILED)
        return false;
    if (memory)
        munmap(memory, memorySize);
    memory = static_cast<uint8_t *>(mapped);
    memorySize = grown;
    return true;
}

Exchange VolumeHelpers::Helper::exchange(Call &call, Result &result, Clock::time_point deadline)
{
    if (!hold(std::max(call.payloadLength, call.replyCapacity)))
        return Exchange::Refused;
    if (call.payloadLength > 0)
        std::memcpy(memory, call.payload, call.payloadLength);
    call.request.memorySize = memorySize;
    call.request.hasBase = call.folder >= 0;

    iovec part{&call.request, sizeof call.request};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (call.folder >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof call.folder);
        std::memcpy(CMSG_DATA(c), &call.folder, sizeof call.folder);
    }
    ssize_t n;
    do
        n = sendmsg(link, &message, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n != ssize_t(sizeof call.request))
        return Exchange::Broken;

    if (!readable_before(link, deadline))
        return Exchange::TimedOut;
    iovec answerPart{&result.answer, sizeof result.answer};
    alignas(cmsghdr) char answerControl[CMSG_SPACE(sizeof(int))] = {};
    msghdr answer{};
    answer.msg_iov = &answerPart;
    answer.msg_iovlen = 1;
    answer.msg_control = answerControl;
    answer.msg_controllen = sizeof answerControl;
    do
        n = recvmsg(link, &answer, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    for (cmsghdr *c = CMSG_FIRSTHDR(&answer); c; c = CMSG_NXTHDR(&answer, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            std::memcpy(&result.descriptor, CMSG_DATA(c), sizeof result.descriptor);
    }
    if (n != ssize_t(sizeof result.answer)) {
        if (result.descriptor >= 0)
            close(result.descriptor);
        result.descriptor = -1;
        return Exchange::Broken;
    }
    if (call.reply && result.answer.result > 0)
        std::memcpy(call.reply, memory, std::min<size_t>(size_t(result.answer.result), call.replyCapacity));
    return Exchange::Answered;
}

struct VolumeHelpers::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::chrono::milliseconds limit{5000};
    uint64_t search = 0;
    std::map<std::string, std::shared_ptr<Helper>> helpers;
    std::vector<Owed> owed;

    // Marks the late answers that came, shutting their sockets so that their
    // helpers end, and forgets those that have ended.
    void collect_answers()
    {
        for (Owed &entry : owed) {
            if (!entry.answered && readable_before(entry.helper->link, Clock::now()))
                answer_came(entry);
        }
        owed.erase(std::remove_if(owed.begin(), owed.end(),
                                  [](Owed &entry) {
                                      if (!entry.answered)
                                          return false;
                                      const pid_t pid = entry.helper->pid;
                                      const pid_t got = waitpid(pid, nullptr, WNOHANG);
                                      if (got != pid && !(got < 0 && errno == ECHILD))
                                          return false;
                                      entry.helper->pid = 0;
                                      return true;
                                  }),
                    owed.end());
    }

    // The socket is shut, not closed: another caller may still be waiting
    // on it, and its number must not go to another file meanwhile.
    static void answer_came(Owed &entry)
    {
        entry.answered = true;
        shutdown(entry.helper->link, SHUT_RDWR);
    }

    // Runs `call` on `helper`, which is not retired, within `deadline`.
    bool run_locked(std::unique_lock<std::mutex> &lock, const std::shared_ptr<Helper> &helper, Call &call,
                    Result &result, Clock::time_point deadline)
    {
        if (!changed.wait_until(lock, deadline, [&helper] { return !helper->busy || helper->retired; })
            || helper->retired)
            return false;
        helper->busy = true;
        lock.unlock();
        const Exchange outcome = helper->exchange(call, result, deadline);
        lock.lock();
        helper->busy = false;
        if (outcome == Exchange::TimedOut || outcome == Exchange::Broken) {
            helper->retired = true;
            const auto current = helpers.find(helper->volume);
            if (current != helpers.end() && current->second == helper)
                helpers.erase(current);
            // A helper that broke (it ended, say) owes nothing; one that did
            // not answer owes the call it is still in.
            if (outcome == Exchange::TimedOut)
                owed.push_back({helper, search, false});
        }
        changed.notify_all();
        return outcome == Exchange::Answered;
    }
};

VolumeHelpers::VolumeHelpers()
    : state(std::make_unique<State>())
{
}

VolumeHelpers::~VolumeHelpers() = default;

void VolumeHelpers::set_limit(std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->limit = limit;
}

void VolumeHelpers::new_search()
{
    // Helpers given up on earlier that have ended since are reaped here, so
    // that a long-running program keeps none of them as zombies.
    reap_ended();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->collect_answers();
    ++state->search;
}

size_t VolumeHelpers::owed_calls() const
{
    reap_ended();
    std::lock_guard<std::mutex> lock(state->mutex);
    state->collect_answers();
    return state->owed.size();
}

bool VolumeHelpers::given_up(const std::string &volume) const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return std::any_of(state->owed.begin(), state->owed.end(), [&](const Owed &entry) {
        return !entry.answered && entry.search == state->search && entry.helper->volume == volume;
    });
}

bool VolumeHelpers::run(const std::string &volume, Call &call, Result &result, std::shared_ptr<Helper> *used)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    const auto deadline = Clock::now() + state->limit;
    const auto owing = [this, &volume] {
        return std::find_if(state->owed.begin(), state->owed.end(),
                            [&volume](const Owed &entry) { return !entry.answered && entry.helper->volume == volume; });
    };
    for (auto entry = owing(); entry != state->owed.end(); entry = owing()) {
        if (entry->search == state->search)
            return false;
        // Given up in an earlier search: the call it still owes gets one
        // more limit to come back; a second one would only pile up behind it.
        const std::shared_ptr<Helper> late = entry->helper;
        lock.unlock();
        const bool back = readable_before(late->link, deadline);
        lock.lock();
        const auto now = std::find_if(state->owed.begin(), state->owed.end(),
                                      [&late](const Owed &owed) { return owed.helper == late; });
        if (now == state->owed.end() || now->answered)
            continue;
        if (!back) {
            now->search = state->search;
            return false;
        }
        State::answer_came(*now);
    }

    std::shared_ptr<Helper> &current = state->helpers[volume];
    if (!current) {
        reap_ended();
        current = start_helper(volume);
        if (!current) {
            state->helpers.erase(volume);
            return false;
        }
    }
    const std::shared_ptr<Helper> helper = current;
    if (used)
        *used = helper;
    return state->run_locked(lock, helper, call, result, deadline);
}

bool VolumeHelpers::run_on(const std::shared_ptr<Helper> &helper, Call &call, Result &result)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    if (!helper || helper->retired)
        return false;
    return state->run_locked(lock, helper, call, result, Clock::now() + state->limit);
}
