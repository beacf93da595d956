#include "workers/streamed_output.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString folder_of(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool write_at(int fd, const char *data, int64_t count, int64_t offset)
{
    while (count > 0) {
        const ssize_t n = pwrite(fd, data, size_t(count), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        count -= n;
        offset += n;
    }
    return true;
}

} // namespace

void StreamedOutput::begin(const QString &path)
{
    abort();
    m_path = path;
    OutputTarget target;
    QString reason;
    if (!resolve_output(path, target, reason) || target.kind != OutputTarget::Atomic)
        return;
    // Unnamed until complete: nothing is left behind whatever ends the dump.
    const int fd = open(QFile::encodeName(folder_of(target.path)).constData(),
                        O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    Queue::Lock lock = m_queue.lock();
    if (!m_queue.start(lock)) {
        close(fd);
        return;
    }
    m_target = target.path;
    m_fd = fd;
    m_next = 0;
    m_given = 0;
    m_broken = false;
}

void StreamedOutput::add(int64_t offset, const char *data, int64_t count)
{
    Queue::Lock lock = m_queue.lock();
    if (m_fd < 0 || m_broken)
        return;
    m_queue.push(lock, {offset, data, count});
    m_given = offset + count;
}

void StreamedOutput::flushAhead(const char *data, qint64 size)
{
    Queue::Lock lock = m_queue.lock();
    if (m_fd < 0 || m_broken)
        return;
    // Where the pieces given so far end, the one being written included:
    // what lies past it is what the file still lacks.
    const int64_t end = m_given;
    if (end < size) {
        m_queue.push(lock, {end, data + end, size - end});
        m_given = size;
    }
    // A piece of no bytes at offset -1: flush what is there.
    m_queue.push(lock, {-1, nullptr, size});
}

bool StreamedOutput::finish(const char *data, qint64 size, QString &reason)
{
    return finishAs(m_path, ExistingOutput::Replace, data, size, reason);
}

bool StreamedOutput::finishAs(const QString &path, ExistingOutput existing, const char *data, qint64 size,
                              QString &reason)
{
    bool streamed = false;
    {
        Queue::Lock lock = m_queue.lock();
        m_queue.waitIdle(lock);
        // A dump that ends before what was read (rom_size_choice.h) loses its tail.
        if (m_fd >= 0 && !m_broken && m_next > size && size >= 0 && ftruncate(m_fd, size) == 0) {
            m_next = size;
            m_synced = -1;
        }
        streamed = m_fd >= 0 && !m_broken && m_next <= size
            && (m_synced == size || (write_at(m_fd, data + m_next, size - m_next, m_next) && fdatasync(m_fd) == 0));
    }
    // The target is looked at again: it may have been replaced meanwhile. A
    // name given only now must lie in the folder the file was made in.
    OutputTarget target;
    if (streamed && resolve_output(path, target, reason) && target.kind == OutputTarget::Atomic
        && (existing == ExistingOutput::Keep ? folder_of(path) == folder_of(m_target) : target.path == m_target)
        && publish(existing == ExistingOutput::Keep ? path : target.path, existing)) {
        abort();
        return true;
    }
    abort();
    return write_output(path, data, size, reason, existing);
}

bool StreamedOutput::publish(const QString &target, ExistingOutput existing)
{
    const QByteArray name = QFile::encodeName(target);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    // A name given only while free: the link fails on anything there now.
    if (existing == ExistingOutput::Keep)
        return linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0;
    struct stat old;
    if (stat(name.constData(), &old) == 0) {
        // As write_output: owner first, since a change of owner clears the
        // set-id bits that the mode then puts back; someone else's file keeps
        // at least its group.
        if (fchown(m_fd, old.st_uid, old.st_gid) != 0) {
            int unused = fchown(m_fd, uid_t(-1), old.st_gid);
            (void)unused;
        }
        fchmod(m_fd, old.st_mode & 07777);
    }
    const int slash = target.lastIndexOf(QLatin1Char('/'));
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString hidden = target.left(slash + 1) + QLatin1Char('.') + target.mid(slash + 1) + QLatin1Char('.')
            + QString::number(QRandomGenerator::global()->generate(), 36);
        const QByteArray temp = QFile::encodeName(hidden);
        if (linkat(AT_FDCWD, self.constData(), AT_FDCWD, temp.constData(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (rename(temp.constData(), name.constData()) == 0)
            return true;
        unlink(temp.constData());
        return false;
    }
    return false;
}

void StreamedOutput::abort()
{
    Queue::Lock lock = m_queue.lock();
    m_queue.clear(lock);
    m_queue.waitIdle(lock);
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_broken = false;
    m_next = 0;
    m_given = 0;
    m_synced = -1;
}

void StreamedOutput::write(const Piece &piece, Queue::Lock &lock)
{
    if (piece.offset == -1) {
        // The flush of flushAhead(): the file as it is now, on the device.
        if (!m_broken && m_next == piece.count) {
            const int fd = m_fd;
            lock.unlock();
            const bool flushed = fdatasync(fd) == 0;
            lock.lock();
            if (flushed && m_next == piece.count)
                m_synced = piece.count;
        }
    } else if (m_broken || piece.offset != m_next || piece.count < 0) {
        // Only a run of pieces that each continue the last one is the file.
        m_broken = true;
    } else {
        const int fd = m_fd;
        lock.unlock();
        const bool written = write_at(fd, piece.data, piece.count, piece.offset);
        // Writeback starts now instead of all at the final flush.
        if (written)
            sync_file_range(fd, piece.offset, piece.count, SYNC_FILE_RANGE_WRITE);
        lock.lock();
        if (written)
            m_next += piece.count;
        else
            m_broken = true;
    }
}
