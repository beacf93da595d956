/*
 * Looks at the slot by its raw first bytes and decides when a different cartridge has settled in
 * it. Each look opens a link and session of its own, and both are gone before the pause, so
 * nothing holds the reader between looks. The tally keeps its counts and its list of bytes apart
 * from the wait.
 */
#include "workers/next_cartridge.h"

#include "device/reader_link.h"
#include "device/reader_session.h"
#include "workers/info_report.h"

#include <QCoreApplication>
#include <QFileInfo>

bool SlotLook::empty() const
{
    // Unread bytes give false here, so a caller must test for them separately; the guard also
    // keeps front() off an empty array.
    return !bytes.isEmpty() && bytes.count(bytes.front()) == bytes.size();
}

QString ShelfTally::cartridgeEnded(bool ok, const QString &file, const char *verdict, const QString &reason)
{
    ++m_count;
    // Both strings go in with one arg() call, so a file name containing "%3" is not substituted
    // again.
    if (ok)
        return QCoreApplication::translate("ShelfTally", "Cartridge %1: %2, %3.")
            .arg(m_count)
            .arg(QFileInfo(file).fileName(), QLatin1String(verdict));
    ++m_failed;
    return reason.isEmpty()
        ? QCoreApplication::translate("ShelfTally", "Cartridge %1: not dumped.").arg(m_count)
        : QCoreApplication::translate("ShelfTally", "Cartridge %1: not dumped: %2").arg(m_count).arg(reason);
}

void ShelfTally::tried(const QByteArray &slot)
{
    if (!slot.isEmpty() && !m_dumped.contains(slot))
        m_dumped << slot;
}

QString ShelfTally::summary() const
{
    return QCoreApplication::translate("ShelfTally", "%1 cartridges: %2 dumped, %3 not.")
        .arg(m_count)
        .arg(m_count - m_failed)
        .arg(m_failed);
}

SlotLook look_at_slot(Platform &platform, ReaderSession *session)
{
    SlotLook look;
    ReaderLink link(platform);
    if (link.open(session) != ReaderLink::Opened::Found || !link.initialise())
        return look;
    look.reader = true;
    alignas(4096) char slot[kSlotHeaderBytes];
    // A short read leaves the bytes empty while `reader` stays true.
    if (link.read(0, slot, kSlotHeaderBytes) == kSlotHeaderBytes)
        look.bytes = QByteArray(slot, kSlotHeaderBytes);
    return look;
}

bool wait_for_next_cartridge(Platform &platform, const QList<QByteArray> &dumped,
                             const std::function<bool()> &stopped, const std::function<void(int ms)> &pause,
                             SlotLook *next, int pollMs, ReadersInUse *readersInUse)
{
    QByteArray seen;
    while (!stopped()) {
        SlotLook look;
        {
            ReaderSession session(readersInUse);
            look = look_at_slot(platform, &session);
        }
        const bool another = look.reader && !look.bytes.isEmpty() && !look.empty() && !dumped.contains(look.bytes);
        if (another && look.bytes == seen) {
            *next = look;
            return true;
        }
        // A failed or unwanted look forgets the candidate: A, unread, A, A succeeds on the fourth
        // look.
        seen = another ? look.bytes : QByteArray();
        pause(pollMs);
    }
    return false;
}
