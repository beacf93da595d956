// The index cache's files on Linux (nointro_cache_files_windows.cpp for Windows).
#include "cart/nointro_index.h"

#include "cart/dat_parser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool DatIndex::readFile(const QString &path, const DatStamp &stamp)
{
    // Only a regular file of a plausible size, reached without following a
    // symlink, is read: a FIFO, a huge file or a link put there would block,
    // swell the program or read another file. It is read, not mapped: a
    // mapped file cut short by another process would end the program.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    QByteArray bytes;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
        && st.st_size <= int64_t(kDatMaxFileBytes) * 3) {
        // Exactly the size of the file opened: a read of the largest size
        // allowed would set that much memory aside first.
        bytes.resize(int(st.st_size));
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        bytes.truncate(int(done));
    }
    close(fd);
    return !bytes.isEmpty() && bytes.size() == st.st_size && read(bytes, stamp);
}

bool private_folder(const QString &path)
{
    // Made for the user alone; one that exists is used only when it is a
    // folder of the user's own, not a link to one, and it is closed to
    // others (earlier versions made it open to reading).
    const QByteArray name = QFile::encodeName(path);
    if (mkdir(name.constData(), 0700) != 0 && errno == ENOENT) {
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        mkdir(name.constData(), 0700);
    }
    struct stat st;
    if (lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    return (st.st_mode & 077) == 0 || chmod(name.constData(), 0700) == 0;
}

bool write_cache_file(const QString &path, const QByteArray &bytes)
{
    // A new file beside the name, renamed over it: whatever stands under the
    // name (a link planted there, say) is replaced, never written through.
    const QByteArray name = QFile::encodeName(path);
    const QByteArray temp = name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
    const int fd = open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    const bool written = close(fd) == 0 && done == bytes.size();
    if (written && rename(temp.constData(), name.constData()) == 0)
        return true;
    unlink(temp.constData());
    return false;
}
