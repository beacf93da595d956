// mdreader-script: runs one mapper script for a dump, in a sandbox, and
// reaches the reader only through the dump that started it. Started by the
// dump (script/script_process.h) with:
//   fd 0  /dev/null;  fd 1 and 2  a pipe whose lines the dump shows;
//   fd 3  the link (script/script_channel.h);
//   fd 4  with --input-size, the data save_input gives (the save to write);
//   mdreader-script --entry NAME --size BYTES [--read FOLDER]... [--input-size BYTES] SCRIPT
// It is no program for people: it says nothing on a terminal of its own.
// It works in the script's folder, so that dofile("x.nut") loads a companion
// script from beside it.

#include "runner/remote_owner.h"
#include "runner/sandbox.h"
#include "script/script_channel.h"
#include "script/script_host.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLinkFd = 3;
constexpr int kInputFd = 4;
constexpr int kUsageStatus = 64;
// Room for the program itself (libraries, stacks) beyond the interpreter's
// limit under the address-space cap.
constexpr unsigned long long kAddressSpaceSlack = 256ull << 20;

struct Run {
    std::string entry;
    int32_t size = 0;
    int64_t inputSize = -1; // bytes on kInputFd for save_input; -1: none
    std::string script;
    std::vector<std::string> readable;
    RemoteOwner *owner = nullptr;
};

// The data a write hands its script, all of it, before the sandbox closes.
bool read_input(int fd, size_t size, std::vector<uint8_t> &out)
{
    out.resize(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out.data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    ::close(fd);
    return true;
}

void on_stop(int)
{
    RemoteOwner::stopRequested = 1;
}

void install_signals()
{
    struct sigaction action = {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of stdin or an open of a FIFO returns at once.
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGINT, SIG_IGN);   // the dump decides what Ctrl-C does
    std::signal(SIGQUIT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool parse(int argc, char **argv, Run &run)
{
    static const option options[] = {
        {"entry", required_argument, nullptr, 'e'},
        {"size", required_argument, nullptr, 's'},
        {"read", required_argument, nullptr, 'r'},
        {"input-size", required_argument, nullptr, 'i'},
        {nullptr, 0, nullptr, 0},
    };
    int option;
    while ((option = getopt_long(argc, argv, "", options, nullptr)) != -1) {
        switch (option) {
        case 'e':
            run.entry = optarg;
            break;
        case 's': {
            char *end = nullptr;
            errno = 0;
            const long size = std::strtol(optarg, &end, 10);
            if (errno || !*optarg || *end || size < 0 || size > INT32_MAX)
                return false;
            run.size = int32_t(size);
            break;
        }
        case 'r':
            run.readable.emplace_back(optarg);
            break;
        case 'i': {
            char *end = nullptr;
            errno = 0;
            const long long size = std::strtoll(optarg, &end, 10);
            if (errno || !*optarg || *end || size < 0 || size > INT32_MAX)
                return false;
            run.inputSize = size;
            break;
        }
        default:
            return false;
        }
    }
    if (optind + 1 != argc || run.entry.empty())
        return false;
    run.script = argv[optind];
    return !run.script.empty();
}

ScriptOutcome run_script(Run &run)
{
    RemoteOwner &owner = *run.owner;
    HSQUIRRELVM v = create_script_vm(&owner);
    register_mapper_natives(v);
    SQRESULT result = run_script_file(v, run.script);
    if (SQ_SUCCEEDED(result)) {
        owner.loaded();
        result = call_script_function(v, run.entry.c_str(), &owner, {run.size, run.size});
    }
    if (script_cancelled(v))
        return ScriptOutcome::Cancelled;
    // The VM is not closed: the process ends with it, and closing a VM that
    // holds deeply nested data would recurse as deep.
    return SQ_SUCCEEDED(result) ? ScriptOutcome::Completed : ScriptOutcome::Failed;
}

void *script_thread(void *argument)
{
    Run &run = *static_cast<Run *>(argument);
    run.owner->finish(run_script(run));
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(kLinkFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET)
        return kUsageStatus;
    Run run;
    if (!parse(argc, argv, run))
        return kUsageStatus;
    // Nothing else of the dump's process comes along.
    close_range((run.inputSize >= 0 ? kInputFd : kLinkFd) + 1, ~0u, 0);
    std::vector<uint8_t> input;
    if (run.inputSize >= 0 && !read_input(kInputFd, size_t(run.inputSize), input))
        return kUsageStatus;
    install_signals();
    // What a script writes to stdout shows in order with its other lines.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The script does not outlive the dump that waits for it.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return EXIT_FAILURE;

    // A script loads its companions (dofile) from beside it.
    if (run.script.front() != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here))
            run.script = std::string(here) + "/" + run.script;
    }
    // Where that fails, loading a companion fails with its own line.
    [[maybe_unused]] const int moved = chdir(run.script.substr(0, run.script.find_last_of('/') + 1).c_str());

    RemoteOwner owner(kLinkFd, run.size, std::move(input));
    run.owner = &owner;
    SandboxRules rules;
    rules.readable = run.readable;
#ifndef MDREADER_SANITIZE
    // The sanitizers reserve terabytes of address space up front.
    rules.addressSpace = kScriptMemoryLimit + kScriptStackSize + kAddressSpaceSlack;
#endif
    for (const std::string &line : enter_sandbox(rules))
        owner.notice(line);

    // The interpreter's limits are measured against a stack of known size.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kScriptStackSize);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, script_thread, &run) != 0) {
        owner.scriptError(std::string("The script could not be started: ") + std::strerror(errno) + ".");
        owner.finish(ScriptOutcome::Failed);
        _exit(EXIT_FAILURE);
    }
    // A stop request goes to the script's thread, where it ends a blocking
    // read or open; this one only waits.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    pthread_join(thread, nullptr);
    std::fflush(nullptr);
    // No destructor and no exit handler runs after the script.
    _exit(EXIT_SUCCESS);
}
