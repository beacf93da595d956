#pragma once
// A simulator's program stopped with SIGSTOP for as long as a guard lives,
// and a way to stop it at the moment that matters: while it serves a read,
// sleeping out the --read-delay-us it was given, so that the request has
// left the kernel's queue and the caller waits on the program itself. The
// guard lets the program go on (SIGCONT) however the case ends, so that
// nothing is left hanging for the cases running beside it.

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

// The state letter of a process in /proc, 0 when it cannot be read.
inline char process_state(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '\0';
}

// Whether a thread of `pid` sleeps: with no link model, the simulator sleeps
// only to delay a read.
inline bool sleeps_in_a_read(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return false;
    bool sleeping = false;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/syscall");
        long number = -1;
        if (in >> number && (number == SYS_clock_nanosleep || number == SYS_nanosleep))
            sleeping = true;
    }
    closedir(dir);
    return sleeping;
}

// Waits until `pid` serves a read; false when it did not within `within`.
inline bool wait_until_serving_a_read(pid_t pid, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!sleeps_in_a_read(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class StoppedProcess {
public:
    // Stops `pid` and waits, at most 10 s, until it is stopped.
    explicit StoppedProcess(pid_t pid) : pid(pid)
    {
        if (kill(pid, SIGSTOP) != 0)
            return;
        for (int i = 0; i < 1000 && process_state(pid) != 'T'; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        isStopped = process_state(pid) == 'T';
    }
    ~StoppedProcess() { kill(pid, SIGCONT); }
    StoppedProcess(const StoppedProcess &) = delete;
    StoppedProcess &operator=(const StoppedProcess &) = delete;

    bool stopped() const { return isStopped; }

private:
    pid_t pid;
    bool isStopped = false;
};
