#pragma once
// The wait for the next cartridge of a shelf (next_cartridge.h) on a thread
// of its own, for the window: its page stays responsive while the slot is
// looked at, and Cancel ends the wait at once, between two looks.

#include "workers/next_cartridge.h"

#include <QByteArray>
#include <QList>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

class ReadersInUse;

class NextCartridgeWait : public QThread
{
    Q_OBJECT

public:
    explicit NextCartridgeWait(QObject *parent = nullptr);
    // Cancels a running wait and waits for its thread.
    ~NextCartridgeWait() override;

    // Told of each look at the slot; nothing is told when null. Set before
    // a start.
    std::shared_ptr<ReadersInUse> readersInUse;
    // Milliseconds between two looks.
    int pollMs = 500;

    // Waits for a cartridge that is none of `dumped`. `current` is the one
    // just dumped; when it is empty (the dump did not get to read it), the
    // slot is looked at first and what it holds counts as dumped too. Ends
    // with finished(); found() then says whether a cartridge came.
    void startWaiting(const QList<QByteArray> &dumped, const QByteArray &current);

    // Whether the last wait ended with a cartridge, and the look that found
    // it. Read them once the thread has finished.
    bool found() const { return m_found; }
    const SlotLook &next() const { return m_next; }

public slots:
    // Ends the wait without a cartridge; the thread finishes within a look.
    void cancel();

protected:
    void run() override;

private:
    bool stopped();
    void pause(int ms);

    QList<QByteArray> m_dumped;
    QByteArray m_current;
    SlotLook m_next;
    bool m_found = false;
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_cancelled = false;
};
