#pragma once
// A program run in a process group of its own, for programs that start
// others (xvfb-run starts Xvfb, timeout starts an emulator). However the
// case ends, the program done, its time up or an assertion failed, the whole
// group is ended (SIGTERM, then SIGKILL) and reaped, so nothing it started
// outlives the case or holds a display the next case wants.

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class ProcessGroupRun
{
public:
    // Starts `program` with `arguments`, its stdout and stderr kept apart.
    ProcessGroupRun(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
                    const QString &folder = QString())
    {
        std::vector<QByteArray> words{QFile::encodeName(program)};
        for (const QString &argument : arguments)
            words.push_back(QFile::encodeName(argument));
        std::vector<QByteArray> variables;
        for (const QString &entry : environment.toStringList())
            variables.push_back(entry.toLocal8Bit());
        std::vector<char *> argv, envp;
        for (QByteArray &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        for (QByteArray &variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        int outPipe[2], errPipe[2];
        if (pipe2(outPipe, O_CLOEXEC) != 0)
            return;
        if (pipe2(errPipe, O_CLOEXEC) != 0) {
            close(outPipe[0]);
            close(outPipe[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
        const QByteArray where = QFile::encodeName(folder);
        if (!folder.isEmpty())
            posix_spawn_file_actions_addchdir_np(&actions, where.constData());
        // What the group's processes leave behind when their parent goes
        // comes to this process, which reaps it, not to an init that may not.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A group of its own, led by the program: its pid is the group's id.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
            child = 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(outPipe[1]);
        close(errPipe[1]);
        outFd = outPipe[0];
        errFd = errPipe[0];
    }

    ~ProcessGroupRun()
    {
        endGroup();
        if (outFd >= 0)
            close(outFd);
        if (errFd >= 0)
            close(errFd);
    }

    ProcessGroupRun(const ProcessGroupRun &) = delete;
    ProcessGroupRun &operator=(const ProcessGroupRun &) = delete;

    bool started() const { return child > 0; }

    // Waits for the program to end, reading what it writes; false when it
    // did not end within `timeoutMs`, and then the group is ended. What it
    // left running in its group is ended either way.
    bool wait(int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (child > 0 && !reaped) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                reaped = true;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                endGroup();
                return false;
            }
            readSome(50);
        }
        // The program's own output up to its end; the group's stragglers go.
        readSome(0);
        endGroup();
        return reaped;
    }

    // The exit status, -1 when it ended by a signal, was ended or never ran.
    int exitCode() const { return code; }
    const QByteArray &out() const { return outBytes; }
    const QByteArray &err() const { return errBytes; }

private:
    void readSome(int timeoutMs)
    {
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        if (poll(fds, 2, timeoutMs) <= 0)
            return;
        QByteArray *into[2] = {&outBytes, &errBytes};
        int *owned[2] = {&outFd, &errFd};
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, int(got));
            } else if (got == 0 || errno != EINTR) {
                close(*owned[i]);
                *owned[i] = -1;
            }
        }
    }

    // Whether a process of the group still runs: one not yet a zombie,
    // which only its parent's wait takes away.
    bool groupRuns() const
    {
        DIR *proc = opendir("/proc");
        if (!proc)
            return kill(-std::abs(child), 0) == 0;
        bool runs = false;
        while (dirent *entry = readdir(proc)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
            std::string line;
            std::getline(in, line);
            const size_t end = line.rfind(')');
            if (end == std::string::npos)
                continue;
            std::istringstream fields(line.substr(end + 2));
            char state = 0;
            long parent = 0, group = 0;
            fields >> state >> parent >> group;
            if (group == std::abs(child) && state != 'Z') {
                runs = true;
                break;
            }
        }
        closedir(proc);
        return runs;
    }

    // SIGTERM to the group, so that Xvfb takes its lock and socket away;
    // SIGKILL to whatever is left after two seconds; the leader reaped.
    void endGroup()
    {
        if (child <= 0)
            return;
        if (kill(-child, SIGTERM) == 0) {
            const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (groupRuns() && std::chrono::steady_clock::now() < grace) {
                if (!reaped) {
                    int status = 0;
                    if (waitpid(child, &status, WNOHANG) == child)
                        reaped = true;
                }
                usleep(20000);
            }
            kill(-child, SIGKILL);
        }
        if (!reaped) {
            int status = 0;
            waitpid(child, &status, 0);
            reaped = true;
        }
        int status = 0;
        while (waitpid(-child, &status, WNOHANG) > 0) {
        }
        child = -child; // ended: never signalled again
    }

    pid_t child = 0;
    bool reaped = false;
    int code = -1;
    int outFd = -1;
    int errFd = -1;
    QByteArray outBytes;
    QByteArray errBytes;
};
