/*
 * Reads a small file whole through one descriptor. Type and size are checked with fstat on the
 * opened file, so a path swapped in between cannot change what was checked. Failures after the
 * open set `result` and fall through to the one close, and a refusal leaves `bytes` empty.
 */
#include "cart/user_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

UserFileRead read_user_file(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *reason)
{
    bytes->clear();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means a parent in the path is no folder, so the file cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR)
            return UserFileRead::Missing;
        *reason = QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return UserFileRead::Refused;
    }
    struct stat st;
    UserFileRead result = UserFileRead::Read;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *reason = QStringLiteral("not a regular file");
        result = UserFileRead::Refused;
    } else if (st.st_size > maxBytes) {
        *reason = QStringLiteral("larger than %1").arg(byte_bound_text(maxBytes));
        result = UserFileRead::Refused;
    } else {
        // The size found, not the bound, is set aside; one byte more is asked
        // for, so that a file that grew since is seen and not taken cut.
        bytes->resize(int(st.st_size) + 1);
        // For a file of 100 bytes, 101 are asked for: 100 and then end of file is a full read, 101
        // means it grew.
        qint64 done = 0;
        while (done < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + done, size_t(bytes->size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *reason = QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
                result = UserFileRead::Refused;
                break;
            }
            if (n == 0)
                break;
            done += n;
        }
        if (result == UserFileRead::Read && done > st.st_size) {
            *reason = QStringLiteral("changed while it was read");
            result = UserFileRead::Refused;
        }
        // Drops the spare byte, and more if the file shrank meanwhile.
        bytes->truncate(int(done));
    }
    ::close(fd);
    if (result != UserFileRead::Read)
        bytes->clear();
    return result;
}
