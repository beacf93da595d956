/*
 * Runs the wait on its own thread: startWaiting() sets the inputs and clears the last result, and
 * run() fills in the new one. The mutex guards only the cancel flag; the other members rely on
 * being touched before the start or after the finish.
 */
#include "workers/next_cartridge_wait.h"

#include "device/platform.h"
#include "device/reader_session.h"

#include <chrono>

NextCartridgeWait::NextCartridgeWait(QObject *parent)
    : QThread(parent)
{
}

NextCartridgeWait::~NextCartridgeWait()
{
    // The thread uses these members, so it must end before they are destroyed.
    cancel();
    wait();
}

void NextCartridgeWait::startWaiting(const QList<QByteArray> &dumped, const QByteArray &current)
{
    // The thread reads these only after the start below.
    m_dumped = dumped;
    m_current = current;
    m_next = SlotLook();
    m_found = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared before the start, or an earlier cancel would end this wait immediately.
        m_cancelled = false;
    }
    start();
}

void NextCartridgeWait::cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
    }
    m_woken.notify_all();
}

bool NextCartridgeWait::stopped()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

void NextCartridgeWait::pause(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate catches a cancel made before the sleep began.
    m_woken.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_cancelled; });
}

void NextCartridgeWait::run()
{
    Platform &platform = current_platform();
    QList<QByteArray> dumped = m_dumped;
    if (m_current.isEmpty()) {
        ReaderSession session(readersInUse.get());
        const SlotLook left = look_at_slot(platform, &session);
        if (!left.bytes.isEmpty())
            dumped << left.bytes;
    } else {
        dumped << m_current;
    }
    m_found = wait_for_next_cartridge(
        platform, dumped, [this] { return stopped(); }, [this](int ms) { pause(ms); }, &m_next, pollMs,
        readersInUse.get());
}
