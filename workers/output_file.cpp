#include "workers/output_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <stdio.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many hops as the kernel follows.
constexpr int kMaxLinks = 40;

QString tr(const char *text)
{
    return QCoreApplication::translate("OutputFile", text);
}

QString system_reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// The stream behind /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N;
// -1 for any other path.
int stream_descriptor(const QString &path)
{
    if (path == QLatin1String("/dev/stdout"))
        return STDOUT_FILENO;
    if (path == QLatin1String("/dev/stderr"))
        return STDERR_FILENO;
    for (const QLatin1String prefix : {QLatin1String("/dev/fd/"), QLatin1String("/proc/self/fd/")}) {
        if (!path.startsWith(prefix))
            continue;
        bool ok = false;
        const int fd = path.mid(prefix.size()).toInt(&ok, 10);
        return ok && fd >= 0 ? fd : -1;
    }
    return -1;
}

QString parent_of(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// A new file can be created in the folder of `path`.
bool check_folder(const QString &path, QString &reason)
{
    const QByteArray folder = encoded(parent_of(path));
    struct stat st;
    if (stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        reason = errno == EACCES ? system_reason(EACCES) : tr("No such folder");
        return false;
    }
    if (access(folder.constData(), W_OK | X_OK) != 0) {
        reason = system_reason(errno);
        return false;
    }
    return true;
}

// A file replaced or made through a hidden one beside it (".<name>.<7
// characters>") needs 9 bytes more than its name within the folder's limit
// of a name's length.
bool fits_beside(const QString &path, QString &reason)
{
    const int bytes = encoded(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)).size();
    const long limit = pathconf(encoded(parent_of(path)).constData(), _PC_NAME_MAX);
    const int most = int((limit > 0 ? limit : 255) - 9);
    if (bytes <= most)
        return true;
    reason = tr("File name too long: %1 bytes, at most %2 here").arg(bytes).arg(most);
    return false;
}

bool check_stream(int fd, QString &reason)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        reason = system_reason(EBADF);
        return false;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        reason = tr("Not open for writing");
        return false;
    }
    return true;
}

// Writes everything to `fd`. A reader at the other end of a pipe that went
// away gives EPIPE here instead of ending the process with SIGPIPE.
bool write_all(int fd, const char *data, qint64 size, QString &reason)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    qint64 done = 0;
    int error = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    if (error == EPIPE) {
        const timespec none = {0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0) {
        reason = system_reason(error);
        return false;
    }
    return true;
}

// A sync that a pipe or a device cannot do is no failure.
bool sync_stream(int fd, QString &reason)
{
    if (fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP)
        return true;
    reason = system_reason(errno);
    return false;
}

bool write_direct(const QString &path, const char *data, qint64 size, QString &reason)
{
    // Without a reader a FIFO refuses at once instead of waiting for one.
    const int fd = open(encoded(path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = errno == ENXIO ? tr("No process is reading it") : system_reason(errno);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    bool ok = write_all(fd, data, size, reason) && sync_stream(fd, reason);
    if (close(fd) != 0 && ok) {
        reason = system_reason(errno);
        ok = false;
    }
    return ok;
}

// A new hidden file beside `path` (".<name>.<random>"), its name in `temp`;
// -1, with the reason, when none can be made there.
int create_beside(const QString &path, QByteArray &temp, QString &reason)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString hidden = path.left(slash + 1) + QLatin1Char('.') + path.mid(slash + 1) + QLatin1Char('.');
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = encoded(hidden + QString::number(QRandomGenerator::global()->generate(), 36));
        fd = open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        reason = system_reason(errno);
    return fd;
}

bool close_checked(int fd, bool ok, QString &reason);

// Writes the bytes into a new file beside `path` and renames it over `path`
// once complete and flushed: a failure at any step leaves `path` as it was.
bool write_atomic(const QString &path, const char *data, qint64 size, QString &reason)
{
    struct stat old;
    const bool existed = stat(encoded(path).constData(), &old) == 0;
    QByteArray temp;
    const int fd = create_beside(path, temp, reason);
    if (fd < 0)
        return false;
    if (existed) {
        // Owner first: a change of owner clears the set-id bits that the mode
        // then puts back. Someone else's file keeps at least its group.
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            int unused = fchown(fd, uid_t(-1), old.st_gid);
            (void)unused;
        }
        fchmod(fd, old.st_mode & 07777);
    }
    if (!close_checked(fd, write_all(fd, data, size, reason) && sync_stream(fd, reason), reason)) {
        unlink(temp.constData());
        return false;
    }
    if (rename(temp.constData(), encoded(path).constData()) != 0) {
        reason = system_reason(errno);
        unlink(temp.constData());
        return false;
    }
    return true;
}

// Closes `fd`, keeping the first failure.
bool close_checked(int fd, bool ok, QString &reason)
{
    if (close(fd) != 0 && ok) {
        reason = system_reason(errno);
        return false;
    }
    return ok;
}

// Writes a new file under `path` itself, created only while the name is
// free; a failed write takes its file away again.
bool write_exclusive(const QByteArray &path, const char *data, qint64 size, QString &reason)
{
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = system_reason(errno);
        return false;
    }
    const bool ok = close_checked(fd, write_all(fd, data, size, reason) && sync_stream(fd, reason), reason);
    if (!ok)
        unlink(path.constData());
    return ok;
}

// Gives the complete file `temp` the name `path` unless something has that
// name by now. Where the filesystem cannot rename without replacing, a second
// link does the same; where it has no links either, the file is written once
// more under the name itself, created only when the name is free.
bool publish_new(const QByteArray &temp, const QByteArray &path, const char *data, qint64 size, QString &reason)
{
    if (renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE) == 0)
        return true;
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        const bool linked = link(temp.constData(), path.constData()) == 0;
        error = linked ? 0 : errno;
        unlink(temp.constData());
        if (linked)
            return true;
        if (error == EPERM || error == ENOTSUP || error == EMLINK)
            return write_exclusive(path, data, size, reason);
    } else {
        unlink(temp.constData());
    }
    reason = system_reason(error);
    return false;
}

bool write_new(const QString &path, const char *data, qint64 size, QString &reason)
{
    if (!check_folder(path, reason))
        return false;
    QByteArray temp;
    const int fd = create_beside(path, temp, reason);
    if (fd < 0)
        return false;
    if (!close_checked(fd, write_all(fd, data, size, reason) && sync_stream(fd, reason), reason)) {
        unlink(temp.constData());
        return false;
    }
    return publish_new(temp, encoded(path), data, size, reason);
}

} // namespace

bool resolve_output(const QString &path, OutputTarget &target, QString &reason)
{
    if (path.isEmpty()) {
        reason = tr("No file name");
        return false;
    }
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        const int fd = stream_descriptor(current);
        if (fd >= 0) {
            if (!check_stream(fd, reason))
                return false;
            target = OutputTarget{OutputTarget::Descriptor, current, fd};
            return true;
        }
        const QByteArray name = encoded(current);
        struct stat st;
        if (lstat(name.constData(), &st) != 0) {
            if (errno != ENOENT) {
                reason = errno == ENOTDIR ? tr("No such folder") : system_reason(errno);
                return false;
            }
            if (!check_folder(current, reason) || !fits_beside(current, reason))
                return false;
            target = OutputTarget{OutputTarget::Atomic, current, -1};
            return true;
        }
        if (S_ISLNK(st.st_mode)) {
            char buffer[4096];
            const ssize_t length = readlink(name.constData(), buffer, sizeof buffer);
            if (length <= 0 || size_t(length) >= sizeof buffer) {
                reason = system_reason(length < 0 ? errno : ENAMETOOLONG);
                return false;
            }
            const QString next = QFile::decodeName(QByteArray(buffer, int(length)));
            current = next.startsWith(QLatin1Char('/')) ? next : parent_of(current) + QLatin1Char('/') + next;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            reason = system_reason(EISDIR);
            return false;
        }
        if (access(name.constData(), W_OK) != 0) {
            reason = system_reason(errno);
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            // A file is replaced by a new one beside it, never rewritten in
            // place, where a failure would leave it cut.
            if (access(encoded(parent_of(current)).constData(), W_OK | X_OK) != 0) {
                reason = tr("%1: its folder takes no new files, so it cannot be replaced safely; make the folder "
                            "writable or write to another folder")
                             .arg(system_reason(errno));
                return false;
            }
            if (!fits_beside(current, reason))
                return false;
            target = OutputTarget{OutputTarget::Atomic, current, -1};
            return true;
        }
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
            target = OutputTarget{OutputTarget::Direct, current, -1, S_ISFIFO(st.st_mode)};
            return true;
        }
        reason = S_ISBLK(st.st_mode) ? tr("Is a block device") : tr("Not a file");
        return false;
    }
    reason = system_reason(ELOOP);
    return false;
}

bool write_output(const QString &path, const char *data, qint64 size, QString &reason, ExistingOutput existing)
{
    if (existing == ExistingOutput::Keep) {
        if (path.isEmpty()) {
            reason = tr("No file name");
            return false;
        }
        return write_new(QFileInfo(path).absoluteFilePath(), data, size, reason);
    }
    OutputTarget target;
    if (!resolve_output(path, target, reason))
        return false;
    switch (target.kind) {
    case OutputTarget::Descriptor:
        return write_all(target.descriptor, data, size, reason) && sync_stream(target.descriptor, reason);
    case OutputTarget::Direct:
        return write_direct(target.path, data, size, reason);
    case OutputTarget::Atomic:
        break;
    }
    return write_atomic(target.path, data, size, reason);
}

bool output_is_terminal(const OutputTarget &target)
{
    if (target.kind == OutputTarget::Descriptor)
        return isatty(target.descriptor) == 1;
    if (target.kind != OutputTarget::Direct || target.fifo)
        return false;
    const int fd = open(encoded(target.path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool terminal = isatty(fd) == 1;
    close(fd);
    return terminal;
}

bool output_is_stdout(const OutputTarget &target)
{
    if (target.kind != OutputTarget::Descriptor)
        return false;
    if (target.descriptor == STDOUT_FILENO)
        return true;
    struct stat given, out;
    return fstat(target.descriptor, &given) == 0 && fstat(STDOUT_FILENO, &out) == 0 && given.st_dev == out.st_dev
        && given.st_ino == out.st_ino;
}

bool hold_fifo_reader(const OutputTarget &target, int &held, QString &reason)
{
    held = -1;
    if (target.kind != OutputTarget::Direct || !target.fifo)
        return true;
    held = open(encoded(target.path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (held >= 0)
        return true;
    reason = errno == ENXIO ? tr("No process is reading it") : system_reason(errno);
    return false;
}
