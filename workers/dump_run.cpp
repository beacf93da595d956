#include "workers/dump_run.h"

#include "cart/data_dir.h"
#include "cart/visible_text.h"
#include "device/platform.h"
#include "device/reader_link.h"
#include "device/reader_session.h"
#include "workers/output_file.h"
#include "workers/reader_drive.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#include <unistd.h>

namespace {

QString system_reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether the regular file at `path` holds exactly the `size` bytes at `data`.
bool file_holds(const QString &path, const char *data, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kPiece = 1 << 20;
    QByteArray piece;
    for (qint64 done = 0; done < size; done += piece.size()) {
        piece = file.read(qMin(kPiece, size - done));
        if (piece.isEmpty() || std::memcmp(piece.constData(), data + done, size_t(piece.size())) != 0)
            return false;
    }
    return file.read(1).isEmpty();
}

} // namespace

void DumpRun::say(MessageKind kind, const QString &text)
{
    m_events.message(kind, text);
}

void DumpRun::fail(const QString &text)
{
    say(MessageKind::Failure, text);
}

DumpRun::DumpRun(DumpEvents &events, ReaderLink &link, ReaderSession *session,
                 const std::atomic<int> &cancelRequested, const NoIntroDatabase &database, const QString &programDir)
    : m_events(events)
    , m_session(session)
    , m_link(&link)
    , cancelRequested(cancelRequested)
    , m_database(database)
    , m_programDir(programDir)
{
}

DumpRun::~DumpRun()
{
    freeBuffer();
    if (m_fifoHold >= 0)
        ::close(m_fifoHold);
}

bool DumpRun::plan(const DumpSettings &given, std::optional<InfoReport> at)
{
    settings = given;
    identification = std::move(at);
    m_result = DumpResult();
    return makePlan();
}

Outcome DumpRun::dump(const DumpSettings &given, std::optional<InfoReport> at)
{
    settings = given;
    identification = std::move(at);
    m_result = DumpResult();
    const bool writing = settings.operation == Operation::SaveWrite;
    // Where the file goes is checked before the reader is touched.
    bool planned = (writing || checkOutput()) && makePlan();
    if (planned && cancelRequested) {
        fail(tr("Operation cancelled."));
        planned = false;
    }
    return finish(planned && (writing ? writeSave() : dump()));
}

Outcome DumpRun::dump(const PlannedDump &planned, const QString &output)
{
    settings = planned.settings;
    settings.output = output;
    identification = planned.identification;
    m_plan = planned.plan;
    m_result = DumpResult();
    const bool writing = settings.operation == Operation::SaveWrite;
    bool ready = writing || checkOutput();
    if (ready && cancelRequested) {
        fail(tr("Operation cancelled."));
        ready = false;
    }
    return finish(ready && (writing ? writeSave() : dump()));
}

Outcome DumpRun::finish(bool ok)
{
    m_result.ok = ok;
    // However the run ended (a failure, a cancel, a script that died), the
    // cartridge is not left switched.
    if (m_plainStatePending)
        restorePlainState();
    if (m_fifoHold >= 0) {
        ::close(m_fifoHold);
        m_fifoHold = -1;
    }
    // A dump whose report could not be written failed, and its file stays.
    m_result.file = m_path;
    if (m_result.ok) {
        // It names the dump as the database lists it.
        say(MessageKind::Verdict, visible_text(m_result.verdictLine));
    }
    m_events.progress(1, 1);
    return m_result.ok ? Outcome::Succeeded : cancelRequested ? Outcome::Cancelled : Outcome::Failed;
}

bool DumpRun::makePlan()
{
    // The file to write is refused on its own before the reader is touched.
    if (settings.operation == Operation::SaveWrite) {
        QString problem;
        if (!read_save_input(settings.input, &m_saveInput, &problem)) {
            fail(visible_text(problem));
            m_result.reason = problem;
            return false;
        }
    }
    if (identification)
        dropStaleIdentification();
    if (!identification && plan_needs_identification(settings)) {
        const NoIntroDatabase &db = usedDatabase();
        identification = run_info_report({[this](MessageKind kind, const QString &text) { say(kind, text); },
                                          [this] { m_events.sectionBreak(); }},
                                         &db, *m_link, m_session);
    }
    m_result.noReader = identification && identification->outcome == InfoReport::NoDevice;
    m_plan = plan_dump(settings, identification ? &*identification : nullptr, m_programDir, m_saveInput);
    m_saveInput.clear();
    for (const QString &note : m_plan.notes)
        say(MessageKind::Information, note);
    if (!m_plan.ok) {
        // The plan's problem says what to do, the identification's lines
        // before it only what went wrong. It may name the file given.
        if (!m_plan.problem.isEmpty()) {
            fail(visible_text(m_plan.problem));
            m_result.reason = m_plan.problem;
        }
        return false;
    }
    if (!QFileInfo(m_plan.script).isFile()) {
        fail(tr("Not exists script file :"));
        fail(visible_text(m_plan.script));
        m_result.reason = QStringLiteral("no such script file: %1").arg(m_plan.script);
        return false;
    }
    return !m_plan.nameReadsRom || nameSaveByRom();
}

bool DumpRun::checkOutput()
{
    if (!settings.output.isEmpty()) {
        OutputTarget &target = m_target;
        QString reason;
        if (resolve_output(settings.output, target, reason)
            && (target.kind != OutputTarget::Atomic || notOnReaderVolume(QFileInfo(target.path).path(), reason))
            && hold_fifo_reader(target, m_fifoHold, reason))
            return checkReport();
        fail(saveErrorLine(settings.output, reason));
        return false;
    }
    // The folder a name of the cartridge's own goes to is taken once: a
    // current folder removed meanwhile fails the dump, and sends the file
    // nowhere else.
    m_folder = settings.folder.isEmpty() ? QDir::currentPath() : settings.folder;
    if (m_folder.isEmpty()) {
        fail(saveErrorLine(QStringLiteral("."), tr("the current folder no longer exists")));
        return false;
    }
    QString reason;
    if (access(QFile::encodeName(m_folder).constData(), W_OK | X_OK) != 0)
        reason = system_reason(errno);
    if (reason.isEmpty() && notOnReaderVolume(m_folder, reason))
        return checkReport();
    fail(saveErrorLine(m_folder, reason));
    return false;
}

bool DumpRun::notOnReaderVolume(const QString &folder, QString &reason) const
{
    const QString root = reader_drive_holding(folder);
    if (root.isEmpty())
        return true;
    reason = tr("it is on the reader's own drive (%1), which holds the reader's files alone: choose a folder "
                "elsewhere")
                 .arg(visible_text(root));
    return false;
}

bool DumpRun::dump()
{
    const bool rom = m_plan.operation == Operation::RomDump;
    const bool named = !settings.output.isEmpty();
    const bool reshape = !rom && m_plan.saveLayout != SaveLayout::Bus;
    if (named)
        say(MessageKind::Information,
            tr("Reading data from ROM to file:") + QLatin1Char('\n') + visible_text(settings.output));
    else
        say(MessageKind::Information, tr("The file is named once the dump is done."));

    // The database is read while the cartridge is, so that the check after a
    // ROM dump does not wait for it.
    const NoIntroDatabase &db = usedDatabase();
    std::future<void> databaseLoad;
    if (rom)
        databaseLoad = std::async(std::launch::async, [&db] { db.entryCount(); });

    // The file is written while the cartridge is read, into an unnamed file
    // in its folder that gets its name once the dump is right.
    if (!reshape)
        m_output.begin(named ? settings.output : QDir(m_folder).filePath(m_plan.name.name));
    // A save in another layout than the bus image is hashed once it is made.
    m_hashing = !reshape;
    // The digests of every length the dump may end at come with the read.
    m_digest.setCheckpoints(rom ? m_plan.romSize.cuts : QVector<uint32_t>());
    const bool read = readCartridge(!reshape);
    m_hashing = false;
    // The file reaches the device while the dump is checked; it gets its
    // name only once the check is passed.
    if (read && !reshape)
        m_output.flushAhead(reinterpret_cast<const char *>(dumpBuffer), bufferSize);
    if (databaseLoad.valid())
        databaseLoad.wait();
    if (!read)
        return false;
    m_result.header = rom ? QByteArray(reinterpret_cast<const char *>(dumpBuffer), qMin(bufferSize, kSlotHeaderBytes))
                          : identification ? identification->slotHeader : QByteArray();
    if (rom && !checkRom())
        return false;
    // A save vouches for nothing itself, and a save RAM the reader did not
    // switch on reads as the ROM's bytes: a second read must agree with the
    // first. At most 128 KiB, it costs little.
    if (!rom && !readSecondTime())
        return false;
    if (!rom && saveRamInPlay() && !checkSaveSource())
        return false;

    QByteArray shaped;
    const char *data = reinterpret_cast<const char *>(dumpBuffer);
    qint64 size = bufferSize;
    if (reshape) {
        if (!shapeSave(shaped))
            return false;
        data = shaped.constData();
        size = shaped.size();
    }
    // A bus image is the first read's buffer, hashed while it was read; a
    // save in another layout is hashed now, the one pass over its bytes.
    if (!rom)
        checkSave(reshape ? rom_digests(reinterpret_cast<const uint8_t *>(data), size)
                          : m_digest.finish(dumpBuffer, bufferSize));
    decideVerdict();
    // Once the file is being written, it is written whole.
    if (cancelRequested) {
        fail(tr("Operation cancelled."));
        return false;
    }
    return writeFile(data, size) && writeReport();
}

bool DumpRun::shapeSave(QByteArray &shaped)
{
    const QByteArray bus = QByteArray::fromRawData(reinterpret_cast<const char *>(dumpBuffer), bufferSize);
    QString reason;
    const SaveLayout layout = m_plan.saveLayout;
    if (!apply_save_layout(bus, m_plan.saveKind, layout, &shaped, &reason)) {
        fail(tr("The save layout %1 cannot be made: %2.").arg(QLatin1String(save_layout_name(layout)), reason));
        return false;
    }
    say(MessageKind::Information,
        tr("Save layout %1: %2 bytes.").arg(QLatin1String(save_layout_name(layout))).arg(shaped.size()));
    return true;
}

QString DumpRun::namedPath(const char *data, qint64 size, bool *identical)
{
    // A ROM is named after what the check found in it; a save after the ROM
    // of the same cartridge, as planned.
    OutputName chosen = m_plan.name;
    if (m_plan.operation == Operation::RomDump) {
        const QByteArray header =
            QByteArray::fromRawData(reinterpret_cast<const char *>(dumpBuffer), qMin(bufferSize, 0x200));
        chosen = rom_dump_name(m_result.hasRomCheck && m_result.romCheck.verified ? &m_result.romCheck.match : nullptr,
                               header_overseas_name(header));
    }
    const QString path = QDir(m_folder).absoluteFilePath(chosen.name);
    const QFileInfo target(path);
    // A second dump of the same cartridge finds its first: the same bytes
    // are a success, not a file in the way.
    if (!settings.replace && !target.isSymLink() && target.isFile() && target.size() == size
        && file_holds(path, data, size)) {
        say(MessageKind::Information, tr("Named after %1: %2").arg(chosen.source, visible_text(chosen.name)));
        *identical = true;
        return path;
    }
    if ((target.exists() || target.isSymLink()) && !settings.replace) {
        fail(tr("%1 exists and was kept.").arg(chosen.name));
        m_result.keptExisting = path;
        return QString();
    }
    say(MessageKind::Information, tr("Named after %1: %2").arg(chosen.source, visible_text(chosen.name)));
    return path;
}

bool DumpRun::writeFile(const char *data, qint64 size)
{
    const bool named = !settings.output.isEmpty();
    bool identical = false;
    const QString path = named ? settings.output : namedPath(data, size, &identical);
    if (path.isEmpty())
        return false;
    if (identical) {
        say(MessageKind::Information, tr("%1 holds exactly these bytes already: it is kept as it is (identical).")
                                          .arg(visible_text(QFileInfo(path).fileName())));
        m_path = path;
        return true;
    }
    // A name of the cartridge's own was checked before and is given only
    // while still free: a file made there meanwhile is kept too.
    const ExistingOutput existing = named || settings.replace ? ExistingOutput::Replace : ExistingOutput::Keep;
    QString reason;
    const bool written = data == reinterpret_cast<const char *>(dumpBuffer)
        ? m_output.finishAs(path, existing, data, size, reason)
        : write_output(path, data, size, reason, existing);
    if (!written) {
        if (existing == ExistingOutput::Keep && reason == system_reason(EEXIST))
            m_result.keptExisting = path;
        fail(saveErrorLine(path, reason));
        return false;
    }
    m_path = path;
    return true;
}

QString DumpRun::saveErrorLine(const QString &path, const QString &reason) const
{
    return tr("Save file error.") + QLatin1Char(' ') + visible_text(path) + QLatin1String(": ") + reason;
}
