#pragma once
// The lock_holder helper program (LOCK_HOLDER_EXE) as a second process that
// holds a reader's lock until it is released.

#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

class LockHolderProcess {
public:
    LockHolderProcess() = default;
    LockHolderProcess(const LockHolderProcess &) = delete;
    LockHolderProcess &operator=(const LockHolderProcess &) = delete;
    ~LockHolderProcess() { release(); }

    // Starts the helper on the reader at `root`, as `user` when given
    // (through runuser); true once it says it holds the lock.
    bool start(const std::string &root, const std::string &user = std::string())
    {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0)
            return false;
        if (pipe(fromChild) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::string exe = LOCK_HOLDER_EXE;
        std::string where = root;
        std::string runuser = "/usr/sbin/runuser";
        std::string dashU = "-u";
        std::string who = user;
        std::string dashes = "--";
        char *direct[] = {exe.data(), where.data(), nullptr};
        char *asUser[] = {runuser.data(), dashU.data(), who.data(), dashes.data(), exe.data(), where.data(), nullptr};
        const bool spawned = user.empty()
            ? posix_spawn(&child, exe.c_str(), &actions, nullptr, direct, environ) == 0
            : posix_spawn(&child, runuser.c_str(), &actions, nullptr, asUser, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        toHolder = toChild[1];
        fromHolder = fromChild[0];
        if (!spawned) {
            child = -1;
            return false;
        }
        char said[16] = {};
        return read(fromHolder, said, sizeof said - 1) > 0 && std::string(said) == "held\n";
    }

    pid_t pid() const { return child; }

    // Lets the helper end and waits for it; the lock goes with it. True when
    // it ended.
    bool release()
    {
        if (toHolder >= 0)
            close(toHolder);
        toHolder = -1;
        bool ended = true;
        if (child > 0) {
            int status = 0;
            ended = waitpid(child, &status, 0) == child;
            child = -1;
        }
        if (fromHolder >= 0)
            close(fromHolder);
        fromHolder = -1;
        return ended;
    }

private:
    pid_t child = -1;
    int toHolder = -1;
    int fromHolder = -1;
};
