/*
 * Builds the descriptors, arguments and spawn attributes a script's child process needs, then
 * starts it with posix_spawn. A socket pair carries the link, a pipe collects stdout and stderr,
 * and non-empty input travels in a sealed memory file. The descriptors are first moved to 10 or
 * above, then placed at their fixed numbers by the spawn's file actions, whose order matters. The
 * parent's ends go out through SpawnedScript; the child's ends are closed here whether or not the
 * spawn worked.
 */
#include "script/script_spawn.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int kLinkFd = 3;
// The data a write hands its script, as a sealed memory file.
constexpr int kInputFd = 4;

QString program_folder()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return QString();
    // readlink adds no terminator, so its returned length bounds the conversion.
    return QFileInfo(QString::fromLocal8Bit(path, int(length))).absolutePath();
}

// A memory file holding `data`, read from its start and sealed, so that the
// script's process may read it and never change it; -1 on failure.
int sealed_input_file(const QByteArray &data)
{
    // Without MFD_ALLOW_SEALING a memory file starts out closed to new seals, and the F_ADD_SEALS
    // below would be refused.
    const int fd = ::memfd_create("mdreader-save", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    qint64 done = 0;
    // A write may take fewer bytes than asked, so the rest is offered again. All of it must be in
    // before sealing, as F_SEAL_WRITE refuses later writes.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += n;
    }
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    ::lseek(fd, 0, SEEK_SET);
    // The offset is shared by duplicates of this descriptor, so the rewind to 0 still holds for
    // the copy the child gets.
    return fd;
}

// `fd` moved to a descriptor of its own at or above 10, so that the child's
// fixed descriptors (0 to 4) never take it by mistake; -1 on failure.
int high_descriptor(int fd)
{
    // The original is closed in either case: the caller gives up `fd` and must use only the
    // result.
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

} // namespace

QString signal_name(int sig)
{
    // Both calls return null for a number they don't know; 200 then reads simply "200".
    const char *abbreviation = sigabbrev_np(sig);
    const char *description = sigdescr_np(sig);
    QString name = abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation) : QString::number(sig);
    if (description)
        name += QStringLiteral(" (%1)").arg(QString::fromLatin1(description));
    return name;
}

QString script_runner_path()
{
    const QString folder = program_folder();
    const QString beside = folder + QStringLiteral("/mdreader-script");
    if (QFileInfo(beside).isExecutable())
        return beside;
    // Returned whether or not the file exists; a missing program surfaces later as a posix_spawn
    // error that names this path.
    return QFileInfo(folder + QStringLiteral("/" MDREADER_RUNNER_FROM_BIN "/mdreader-script")).absoluteFilePath();
}

int spawn_script_runner(const ScriptRunRequest &request, SpawnedScript &spawned, QString &failedProgram)
{
    const QString program = script_runner_path();
    int link[2];
    int output[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, link) != 0)
        return errno;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        // Saved first, since the closes may overwrite errno.
        const int error = errno;
        ::close(link[0]);
        ::close(link[1]);
        return error;
    }
    const int ownLink = high_descriptor(link[0]);
    const int childLink = high_descriptor(link[1]);
    const int ownOutput = high_descriptor(output[0]);
    const int childOutput = high_descriptor(output[1]);

    int input = -1;
    if (!request.input.isEmpty()) {
        input = sealed_input_file(request.input);
        if (input >= 0)
            input = high_descriptor(input);
        if (input < 0) {
            const int error = errno;
            ::close(ownLink);
            ::close(childLink);
            ::close(ownOutput);
            ::close(childOutput);
            return error;
        }
    }
    std::vector<QByteArray> args = {QFile::encodeName(program), "--entry", request.entry.toUtf8(), "--size",
                                    QByteArray::number(request.size)};
    if (input >= 0) {
        args.push_back("--input-size");
        args.push_back(QByteArray::number(request.input.size()));
    }
    for (const QString &folder : request.readable) {
        args.push_back("--read");
        args.push_back(QFile::encodeName(folder));
    }
    args.push_back("--");
    args.push_back(QFile::encodeName(request.script));
    // argv only borrows the bytes `args` owns, so it is built after the last push_back.
    std::vector<char *> argv;
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child runs these actions in the order added. dup2 leaves close-on-exec off on its copy,
    // so the fixed descriptors survive the exec.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, childOutput, 1);
    posix_spawn_file_actions_adddup2(&actions, childOutput, 2);
    posix_spawn_file_actions_adddup2(&actions, childLink, kLinkFd);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, kInputFd);
    // Last, because it also closes the high originals the dup2 calls read from: from 5 up with
    // input, from 4 up without.
    posix_spawn_file_actions_addclosefrom_np(&actions, (input >= 0 ? kInputFd : kLinkFd) + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attributes, &mask);
    // The mask was copied into the attributes above, so the same variable can be refilled.
    sigfillset(&mask);
    posix_spawnattr_setsigdefault(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(childLink);
    ::close(childOutput);
    if (input >= 0)
        ::close(input);
    if (error != 0) {
        ::close(ownLink);
        ::close(ownOutput);
        failedProgram = program;
        return error;
    }
    spawned.pid = pid;
    spawned.link = ownLink;
    spawned.output = ownOutput;
    return 0;
}
