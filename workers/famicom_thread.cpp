#include "workers/famicom_thread.h"

#include "device/device.h"
#include "device/reader_session.h"
#include "workers/output_file.h"
#include "workers/reader_busy.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>

namespace {

// The reader's data file is read with O_DIRECT, which wants page-aligned
// destinations; cpu_read hands the buffer to it directly.
constexpr size_t kBufferAlignment = 4096;

// A cancelled script stops within a fraction of a second; a run that is
// still going after this is stuck outside the interpreter (a reader that
// does not answer).
constexpr unsigned long kStopWaitMs = 5000;

} // namespace

FamicomThread::FamicomThread(QObject *parent) : QThread(parent)
{
}

FamicomThread::~FamicomThread()
{
    canceled();
    if (!wait(kStopWaitMs)) {
        // The run still uses this object; destroying it under the thread
        // would be worse than ending here.
        std::fputs("mdreader: the cartridge operation did not stop; ending the program\n", stderr);
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
}

QByteArray FamicomThread::dumpedBytes() const
{
    if (!dumpBuffer)
        return QByteArray();
    return QByteArray::fromRawData(reinterpret_cast<const char *>(dumpBuffer), bufferSize);
}

void FamicomThread::canceled()
{
    cancelRequested = 1;
}

void FamicomThread::startOperation()
{
    // Cleared before the thread starts, not when run() begins: a Cancel
    // pressed in between must not be lost.
    cancelRequested = 0;
    setStackSize(kScriptStackSize);
    start(QThread::NormalPriority);
}

void FamicomThread::run()
{
    bytesDone = 0;
    dumpBuffer = nullptr;
    hasVerification = false;
    m_digest.reset();
    // The database is read while the cartridge is, so that the check after a
    // ROM dump does not wait for it.
    const NoIntroDatabase &db = database ? *database : NoIntroDatabase::shared();
    std::future<void> databaseLoad;
    const bool check = operation == RomDump && checkRomDump;
    if (check)
        databaseLoad = std::async(std::launch::async, [&db] { db.entryCount(); });
    const bool ok = dump();
    if (databaseLoad.valid())
        databaseLoad.wait();
    // The check informs; the verdict stays the dump's own.
    if (ok && check)
        verifyDump(db);
    emit set_progress(1, 1);
    emit error(ok ? 1 : 0);
    freeBuffer();
}

void FamicomThread::verifyDump(const NoIntroDatabase &db)
{
    verification = verify_dump(dumpBuffer, bufferSize, m_digest.finish(dumpBuffer, bufferSize), db);
    hasVerification = true;
    for (const QString &line : verify_report_lines(verification))
        emit log(line);
}

bool FamicomThread::dump()
{
    // A file that cannot be written is found out before the reader is touched.
    OutputTarget target;
    QString reason;
    if (!resolve_output(outputPath, target, reason)) {
        emit log(saveErrorLine(reason));
        return false;
    }
    if (!find_device("c:")) {
        emit log(tr("Can not found device."));
        return false;
    }
    if (expectedReader.bound() && !device_binding.same_mount(expectedReader)) {
        emit log(tr("The reader found is not the one the cartridge was identified on."));
        return false;
    }
    const ReaderClaim claim(device_state.driveRoot);
    if (!claim.held()) {
        emit log(reader_busy_line(claim.lock()));
        return false;
    }
    if (init_device() == 0) {
        emit log(tr("Initialize device error."));
        return false;
    }
    if (!allocateBuffer())
        return false;
    m_output.begin(outputPath);
    // DUMP.ROM stays open while the script reads.
    const bool scriptDone = [this] {
        const DataFileHold hold;
        return run_mapper_script(this);
    }();
    // A script stopped by a cancel request has said so itself.
    if (!scriptDone)
        return false;
    if (cancelRequested) {
        emit log(tr("Operation cancelled."));
        return false;
    }
    if (bytesDone < bufferSize)
        emit log(tr("The script delivered %1 of %2 bytes; the rest of the file is zeros.").arg(bytesDone).arg(bufferSize));
    return saveBuffer();
}

bool FamicomThread::allocateBuffer()
{
    uint32_t size = 0;
    if (operation == RomDump)
        size = romSize;
    else if (operation == SaveDump)
        size = saveSize;
    // bufferSize is 32-bit signed. The allocation is whole pages, at least one.
    const size_t pages = qMax<size_t>(1, (size_t(size) + kBufferAlignment - 1) / kBufferAlignment);
    if (size <= uint32_t(std::numeric_limits<int32_t>::max()))
        dumpBuffer = static_cast<uint8_t *>(qMallocAligned(pages * kBufferAlignment, kBufferAlignment));
    if (!dumpBuffer) {
        emit log(tr("Not enough memory for a buffer of %1 bytes.").arg(size));
        return false;
    }
    bufferSize = int32_t(size);
    return true;
}

bool FamicomThread::saveBuffer()
{
    // What the script left unread goes to the file as zeros, not as stale heap.
    std::memset(dumpBuffer + bytesDone, 0, size_t(bufferSize - bytesDone));
    QString reason;
    const bool saved = m_output.finish(reinterpret_cast<const char *>(dumpBuffer), bufferSize, reason);
    if (!saved)
        emit log(saveErrorLine(reason));
    return saved;
}

QString FamicomThread::saveErrorLine(const QString &reason) const
{
    return tr("Save file error.") + QLatin1Char(' ') + outputPath + QLatin1String(": ") + reason;
}

void FamicomThread::freeBuffer()
{
    // The digest may still be hashing the buffer, the output writing it; a
    // file not finished is dropped.
    m_digest.reset();
    m_output.abort();
    qFreeAligned(dumpBuffer);
    dumpBuffer = nullptr;
}

uint8_t *FamicomThread::scriptBuffer()
{
    return dumpBuffer;
}

int32_t FamicomThread::scriptBufferSize() const
{
    return bufferSize;
}

int32_t FamicomThread::scriptBytesDone() const
{
    return bytesDone;
}

void FamicomThread::addScriptBytes(int32_t count)
{
    // Hashed and written while the next read is still to come, so the check
    // and the file after the last read have little left to do.
    if (operation == RomDump)
        m_digest.add(bytesDone, dumpBuffer + bytesDone, count);
    m_output.add(bytesDone, reinterpret_cast<const char *>(dumpBuffer + bytesDone), count);
    bytesDone += count;
}

void FamicomThread::scriptLog(const QString &text)
{
    emit log(text);
}

void FamicomThread::scriptProgress(int ile, int max)
{
    emit set_progress(ile, max);
}

bool FamicomThread::scriptCancelRequested() const
{
    return cancelRequested != 0;
}

bool run_mapper_script(FamicomThread *thread)
{
    if (thread->operation != RomDump && thread->operation != SaveDump) {
        emit thread->log(FamicomThread::tr("Unknow operate!"));
        return false;
    }
    HSQUIRRELVM v = create_script_vm(thread);
    register_native(v, "cpu_read", cpu_read);
    register_native(v, "cpu_write", cpu_write);
    const bool ok = run_dump_script(v, thread);
    close_script_vm(v);
    return ok;
}

bool run_dump_script(HSQUIRRELVM v, FamicomThread *thread)
{
    if (SQ_FAILED(run_script_file(v, thread->scriptPath))) {
        if (!script_cancelled(v))
            emit thread->log(FamicomThread::tr("dump core script error\n"));
        return false;
    }
    SQRESULT result;
    if (thread->operation == RomDump) {
        emit thread->log(FamicomThread::tr("Start dump rom..."));
        const int32_t size = int32_t(thread->romSize);
        result = call_script_function(v, "cpu_dump", thread, {size, size});
        emit thread->log(FamicomThread::tr("Dump rom finish."));
    } else {
        emit thread->log(FamicomThread::tr("Start dump save..."));
        const int32_t size = int32_t(thread->saveSize);
        result = call_script_function(v, "save_dump", thread, {size, size});
        emit thread->log(FamicomThread::tr("Dump save finish."));
    }
    const int64_t stoppedAt = script_device_failure(v);
    if (result < 0 && stoppedAt >= 0) {
        const QString address = QString::number(stoppedAt, 16).toUpper().rightJustified(6, QLatin1Char('0'));
        emit thread->log(FamicomThread::tr("The reader stopped answering at 0x%1: was it unplugged?").arg(address));
    }
    return result >= 0;
}
