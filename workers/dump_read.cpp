// The read step of a dump job: the reader found, claimed and initialised,
// the buffer allocated, and the mapper script run into it.

#include "workers/dump_run.h"

#include "cart/md_bus.h"
#include "cart/visible_text.h"
#include "device/reader_link.h"
#include "device/reader_session.h"
#include "script/script_process.h"
#include "workers/reader_busy.h"

#include <QFileInfo>
#include <QtGlobal>

#include <cstring>
#include <limits>

namespace {

// The reader's data file is read with O_DIRECT, which wants page-aligned
// destinations; cpu_read hands the buffer to it directly.
constexpr size_t kBufferAlignment = 4096;

} // namespace

QByteArray DumpRun::dumpedBytes() const
{
    if (!dumpBuffer)
        return QByteArray();
    return QByteArray::fromRawData(reinterpret_cast<const char *>(dumpBuffer), bufferSize);
}

bool DumpRun::readCartridge(bool stream)
{
    if (cancelRequested) {
        fail(tr("Operation cancelled."));
        return false;
    }
    m_events.readStarted(readLabel());
    bytesDone = 0;
    if (m_hashing)
        m_digest.reset();
    // The script's process starts and loads the script while the reader is
    // found and made ready.
    ScriptProcess script(*this);
    if (!script.start(mapper_script_request(this)))
        return false;
    if (!readyReader())
        return false;
    // What was planned from an identification is read from that cartridge
    // or not at all: it may have been swapped while the file was chosen.
    if (!m_slotChecked && identification && !identification->slotHeader.isEmpty()) {
        QString why;
        if (!slotHoldsIdentified(&why)) {
            fail(tr("%1, so it is not the cartridge this was planned for: nothing was read or written. Start it "
                    "again.")
                     .arg(why));
            return false;
        }
        m_slotChecked = true;
    }
    if (!allocateBuffer())
        return false;
    m_streaming = stream;
    m_deviceFailure = -1;
    // DUMP.ROM stays open while the script reads.
    const bool scriptDone = [this, &script] {
        const ReaderLink::DataFileHold hold(*m_link);
        return run_mapper_script(this, script);
    }();
    m_streaming = false;
    // A script stopped by a cancel request has said so itself.
    if (!scriptDone)
        return false;
    // A script that ran to its end left the cartridge as it found it; save
    // RAM, whose switching a dropped command may have lost, is switched off
    // by the job itself once its reads are checked.
    if (!saveRamInPlay() || m_plan.operation == Operation::RomDump)
        m_plainStatePending = false;
    if (cancelRequested) {
        fail(tr("Operation cancelled."));
        return false;
    }
    // A write's script reads nothing into the buffer.
    if (bytesDone < bufferSize && scriptEntry() != QLatin1String("save_write")) {
        say(MessageKind::Warning,
            tr("The script delivered %1 of %2 bytes; the rest of the file is zeros.").arg(bytesDone).arg(bufferSize));
        // What the script left unread is zeros, not stale heap.
        std::memset(dumpBuffer + bytesDone, 0, size_t(bufferSize - bytesDone));
    }
    return true;
}

bool DumpRun::readyReader()
{
    switch (m_link->open(m_session)) {
    case ReaderLink::Opened::NotFound:
        m_result.noReader = true;
        fail(tr("Can not found device."));
        return false;
    case ReaderLink::Opened::Busy:
        fail(reader_busy_line(m_link->lock()));
        return false;
    case ReaderLink::Opened::Found:
        break;
    }
    m_result.readerLabel = QString::fromUtf8(QByteArray::fromStdString(m_link->label()));
    m_result.readerFirmware = QString::fromUtf8(QByteArray::fromStdString(m_link->firmwareTag()));
    // A dump sized by an identification reads that reader or nothing.
    if (identification && identification->reader.bound()
        && !m_link->binding().same_mount(identification->reader)) {
        fail(tr("The reader found is not the one the cartridge was identified on."));
        return false;
    }
    if (!m_link->initialise()) {
        fail(tr("Initialize device error."));
        return false;
    }
    return true;
}

bool DumpRun::allocateBuffer()
{
    const uint32_t size = m_plan.size;
    // bufferSize is 32-bit signed. The allocation is whole pages, at least one.
    const size_t pages = qMax<size_t>(1, (size_t(size) + kBufferAlignment - 1) / kBufferAlignment);
    if (size <= uint32_t(std::numeric_limits<int32_t>::max()))
        dumpBuffer = static_cast<uint8_t *>(qMallocAligned(pages * kBufferAlignment, kBufferAlignment));
    if (!dumpBuffer) {
        fail(tr("Not enough memory for a buffer of %1 bytes.").arg(size));
        return false;
    }
    bufferSize = int32_t(size);
    return true;
}

void DumpRun::freeBuffer()
{
    // The digest may still be hashing the buffer, the output writing it; a
    // file not finished is dropped.
    m_digest.reset();
    m_output.abort();
    qFreeAligned(dumpBuffer);
    dumpBuffer = nullptr;
    qFreeAligned(m_firstBuffer);
    m_firstBuffer = nullptr;
}

int32_t DumpRun::scriptRoom() const
{
    return bufferSize - bytesDone;
}

int32_t DumpRun::scriptRead(uint32_t address, uint32_t length)
{
    if (length > uint32_t(scriptRoom()))
        return 0;
    const int delivered = m_link ? m_link->read(address, dumpBuffer + bytesDone, length) : 0;
    if (delivered < 0 || uint32_t(delivered) != length) {
        if (m_deviceFailure < 0)
            m_deviceFailure = address;
        return qMax(delivered, 0);
    }
    addScriptBytes(delivered);
    m_events.progress(bytesDone, bufferSize);
    return delivered;
}

int32_t DumpRun::scriptWrite(const int32_t *addresses, const int32_t *values, int count)
{
    // A script that wrote may have switched the cartridge.
    m_plainStatePending = true;
    const int written = m_link ? m_link->write(addresses, values, count) : 0;
    if (written != count * int(protocol::kBlockBytes) && m_deviceFailure < 0)
        m_deviceFailure = uint32_t(addresses[0]);
    // A write of save RAM shows how far it came by the addresses it reached.
    if (!m_scriptInput.isEmpty() && m_plan.saveKind != SaveKind::Eeprom) {
        int64_t reached = -1;
        for (int i = 0; i < count; ++i) {
            const int64_t offset = int64_t(uint32_t(addresses[i])) - m_plan.saveBase + 2;
            if (offset > 0 && offset <= m_scriptInput.size())
                reached = qMax(reached, offset);
        }
        if (reached > 0)
            m_events.progress(int(reached), int(m_scriptInput.size()));
    }
    return written;
}

int32_t DumpRun::scriptReadByte(uint32_t address)
{
    uint8_t value = 0;
    if (!m_link || m_link->read(address, &value, 1) != 1) {
        if (m_deviceFailure < 0)
            m_deviceFailure = address;
        return -1;
    }
    return value;
}

int32_t DumpRun::scriptAppend(const uint8_t *bytes, uint32_t count)
{
    if (count > uint32_t(scriptRoom()))
        return 0;
    std::memcpy(dumpBuffer + bytesDone, bytes, count);
    addScriptBytes(int32_t(count));
    m_events.progress(bytesDone, bufferSize);
    return int32_t(count);
}

void DumpRun::addScriptBytes(int32_t count)
{
    // Hashed and written while the next read is still to come, so the check
    // and the file after the last read have little left to do.
    if (m_hashing)
        m_digest.add(bytesDone, dumpBuffer + bytesDone, count);
    if (m_streaming)
        m_output.add(bytesDone, reinterpret_cast<const char *>(dumpBuffer + bytesDone), count);
    bytesDone += count;
}

void DumpRun::scriptLog(const std::string &utf8)
{
    // One print, one line, whatever the script put in it (bytes that are
    // no UTF-8 included).
    say(MessageKind::Information, visible_text_of_utf8(QByteArray::fromStdString(utf8)));
}

namespace {

// A piece of the interpreter's report without the line feeds that frame it;
// what the script put inside (a thrown text) is shown like a print.
QString report_piece(const std::string &utf8)
{
    size_t begin = 0;
    size_t end = utf8.size();
    while (begin < end && (utf8[begin] == '\n' || utf8[begin] == '\r'))
        ++begin;
    while (end > begin && (utf8[end - 1] == '\n' || utf8[end - 1] == '\r'))
        --end;
    return visible_text_of_utf8(QByteArray::fromStdString(utf8.substr(begin, end - begin)));
}

} // namespace

void DumpRun::scriptError(const std::string &utf8)
{
    say(MessageKind::Failure, report_piece(utf8));
}

void DumpRun::scriptErrorDetail(const std::string &utf8)
{
    // The call stack's frames and locals follow "CALLSTACK" and "LOCALS",
    // each piece framed by line feeds of its own.
    const QString piece = report_piece(utf8);
    if (!piece.isEmpty())
        say(MessageKind::Detail, piece);
}

QString DumpRun::readLabel() const
{
    if (!m_readLabel.isEmpty())
        return m_readLabel;
    if (m_firstBuffer)
        return tr("Reading again");
    return m_plan.operation == Operation::RomDump ? tr("Dumping ROM") : tr("Dumping save");
}

QString DumpRun::scriptEntry() const
{
    if (!m_scriptEntry.isEmpty())
        return m_scriptEntry;
    return m_plan.operation == Operation::RomDump ? QStringLiteral("cpu_dump") : QStringLiteral("save_dump");
}

void DumpRun::scriptLoaded()
{
    const QString entry = scriptEntry();
    say(MessageKind::Information, entry == QLatin1String("cpu_dump")     ? tr("Start dump rom...")
                                  : entry == QLatin1String("save_write") ? tr("Start write save...")
                                                                         : tr("Start dump save..."));
}

void DumpRun::scriptNotice(const std::string &text)
{
    say(MessageKind::Warning, visible_text_of_utf8(QByteArray::fromStdString(text)));
}

bool DumpRun::scriptCancelRequested() const
{
    return cancelRequested != 0;
}

ScriptRunRequest mapper_script_request(const DumpRun *run)
{
    const DumpPlan &plan = run->currentPlan();
    ScriptRunRequest request;
    request.script = QFileInfo(plan.script).absoluteFilePath();
    request.entry = run->scriptEntry();
    request.input = run->scriptInput();
    request.size = int32_t(plan.size);
    // What a script may read: its own folder and the mapper folder.
    request.readable = QStringList{QFileInfo(request.script).absolutePath(), run->programDir() + QStringLiteral("/mapper")};
    return request;
}

bool run_mapper_script(DumpRun *run, ScriptProcess &script)
{
    const QString entry = run->scriptEntry();
    const ScriptRunResult result = script.serve();
    if (result.loaded) {
        const QString finished = entry == QLatin1String("cpu_dump")     ? DumpRun::tr("Dump rom finish.")
                                 : entry == QLatin1String("save_write") ? DumpRun::tr("Write save finish.")
                                                                        : DumpRun::tr("Dump save finish.");
        run->say(MessageKind::Information, finished);
    } else if (result.outcome == ScriptOutcome::Failed) {
        run->say(MessageKind::Failure, DumpRun::tr("dump core script error\n"));
    }
    const ScriptOutcome outcome = result.outcome;
    const int64_t stoppedAt = run->deviceFailure();
    if (outcome == ScriptOutcome::Failed && stoppedAt >= 0) {
        const QString address = QString::number(stoppedAt, 16).toUpper().rightJustified(6, QLatin1Char('0'));
        run->say(MessageKind::Failure,
                 DumpRun::tr("The reader stopped answering at 0x%1: was it unplugged?").arg(address));
    }
    return outcome == ScriptOutcome::Completed;
}
