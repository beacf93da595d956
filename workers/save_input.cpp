/*
 * Reads a whole save file into memory or refuses with a reason in words. The file is opened first
 * and judged through its descriptor, so the type and size checked belong to the file that is read.
 * Later failures are only noted in `why`, so control still reaches the one close.
 */
#include "workers/dump_plan.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool read_save_file(const QString &path, QByteArray *content, QString *whyNot)
{
    const auto refuse = [whyNot](const QString &why) {
        *whyNot = why;
        return false;
    };
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the type check then
    // refuses it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refuse(errno == ENOENT ? QStringLiteral("no such file") : QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st;
    const bool stated = fstat(fd, &st) == 0;
    // Kept at once, since later calls may overwrite errno.
    const int statError = errno;
    QString why;
    if (!stated)
        why = QString::fromLocal8Bit(std::strerror(statError));
    else if (S_ISDIR(st.st_mode))
        why = QStringLiteral("it is a folder");
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("it is not a regular file (a FIFO, a device or a socket)");
    else if (st.st_size > kLargestSaveInput)
        why = QStringLiteral("it holds %1 bytes, more than any save (at most %2)").arg(st.st_size).arg(kLargestSaveInput);
    if (why.isEmpty()) {
        // Exactly the size of the file opened, read to its end.
        content->resize(int(st.st_size));
        qint64 done = 0;
        while (done < content->size()) {
            const ssize_t n = ::read(fd, content->data() + done, size_t(content->size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                why = QString::fromLocal8Bit(std::strerror(errno));
            if (n <= 0)
                break;
            done += n;
        }
        // read() returned 0 early, as when a file of 8192 bytes is cut to 4096 midway.
        if (why.isEmpty() && done != content->size())
            why = QStringLiteral("it changed while it was read");
    }
    ::close(fd);
    if (!why.isEmpty()) {
        // Bytes read before a failure must not pass for a save.
        content->clear();
        return refuse(why);
    }
    return true;
}
