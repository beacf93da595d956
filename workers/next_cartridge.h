#pragma once
// A shelf dumped one cartridge after another: what the reader's slot holds
// between two dumps, and the wait for a cartridge other than those dumped
// already. A cartridge is told by its first 512 bytes (vectors and header),
// read the same on two looks in a row, so that one being pushed in is not
// taken half-seated, and one left in (or put back) is never dumped twice.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class Platform;
class ReaderSession;
class ReadersInUse;

struct SlotLook {
    bool reader = false; // a reader was found, free, and took its initialise
    QByteArray bytes;    // the slot's first 512 bytes; empty when unread
    // No cartridge: the bytes are one value throughout (an open bus).
    bool empty() const;
};

// What a run over a shelf has come to: the line for each cartridge tried,
// the cartridges not to be dumped again, the line for them all. The same
// for every front end.
class ShelfTally {
public:
    // The cartridge just tried: its line, counted. `file` and `verdict` are
    // a success's; `reason` a failure's (may be empty).
    QString cartridgeEnded(bool ok, const QString &file, const char *verdict, const QString &reason);
    // The first bytes of a cartridge tried (empty: none read): it is not
    // taken for the next one.
    void tried(const QByteArray &slot);
    const QList<QByteArray> &dumped() const { return m_dumped; }
    // The line for them all.
    QString summary() const;

private:
    int m_count = 0;
    int m_failed = 0;
    QList<QByteArray> m_dumped;
};

// One look: a search, the reader locked and initialised, one read; the
// reader is let go of again. `session` (may be null) tells the search and
// the reader to the readers in use it was made for.
SlotLook look_at_slot(Platform &platform, ReaderSession *session = nullptr);

// Looks every `pollMs` (through `pause`) until the slot holds a cartridge
// whose bytes are none of `dumped` and read alike twice; true with that
// look in *next. False once `stopped()` says so. Each look is told to
// `readersInUse` (may be null), so that a watch of the readers keeps off it.
bool wait_for_next_cartridge(Platform &platform, const QList<QByteArray> &dumped,
                             const std::function<bool()> &stopped, const std::function<void(int ms)> &pause,
                             SlotLook *next, int pollMs = 500, ReadersInUse *readersInUse = nullptr);
