#pragma once
// One dump of a cartridge's ROM or save memory, from the settings to the
// file, for every front end, on the calling thread. The run identifies the
// cartridge when the settings leave something to it, plans the dump
// (dump_plan.h), checks the mapper script, finds and initialises the
// reader, runs the script's entry function into its buffer, reads a second
// time when asked, checks what was read (size, CRC-32, MD5, SHA-1 and
// SHA-256; for a ROM the header checksum and the No-Intro database), shapes
// a save, names and writes the file and its report (dump_report.h), and
// ends with a verdict. A save write is its own
// sequence of the same steps (save_write.cpp). What it has to say goes to
// its DumpEvents; the thread it runs on is the front end's affair
// (dump_job.h).

#include "cart/dump_verdict.h"
#include "cart/threaded_digest.h"
#include "cart/verify.h"
#include "script/script_host.h"
#include "script/script_process.h"
#include "workers/dump_plan.h"
#include "workers/info_report.h"
#include "workers/message.h"
#include "workers/outcome.h"
#include "workers/output_file.h"
#include "workers/streamed_output.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

class ReaderLink;
class ReaderSession;

// What the bus at a save's addresses shows with save RAM switched off,
// against a read made with it switched on (save_evidence.cpp).
enum class SaveEvidence {
    Answered,       // it differs: the read came from the save memory
    SameAsEmptyBus, // it is the same, an empty bus (a blank save over one)
    SameAsRom,      // it is the same, the ROM's bytes or the like
    Unreadable,     // the reader did not answer
};

// What a finished run leaves for its front end to present.
struct DumpResult {
    bool ok = false;
    QString reason;              // a one-line reason for a failure the console's lines do not give
    bool noReader = false;       // it failed because no reader was found
    QString file;                // the file written, when ok
    // A file that had the name of the cartridge's own the dump was to get,
    // kept as it was; the dump failed for it.
    QString keptExisting;
    bool hasVerdict = false;     // a file was written and checked
    DumpVerdict verdict = DumpVerdict::Unverified;
    QString verdictLine;
    bool hasRomCheck = false;    // a ROM dump was checked: romCheck holds it
    VerifyReport romCheck;
    FileHashes hashes;           // of the file's bytes, when hasVerdict
    bool readTwice = false;      // a second read was made and compared
    int64_t firstDifference = -1; // where the two reads differ first, -1 when they agree
    // A save dump that nothing shows to have come from the save memory.
    bool saveUnproven = false;
    // A ROM dump: where the stretch at its end that nothing vouches for
    // starts (an empty bus or a mirror the checksum cannot tell); its size
    // when there is none.
    uint32_t unvouchedFrom = 0;
    QString backup;              // SaveWrite: the backup written, once it is
    // SaveWrite: the script that writes the save was started, so the save
    // may have changed.
    bool saveWriteStarted = false;
    // What a dump's report tells besides: the cartridge's first bytes (a
    // ROM's as the dump read them, a save's as the identification did),
    // the reader's label and firmware as it named itself.
    QByteArray header;
    QString readerLabel;
    QString readerFirmware;
    QString report;              // the report written, once it is
};

// What a run tells its front end, on the run's thread.
class DumpEvents {
public:
    virtual ~DumpEvents() = default;
    virtual void message(MessageKind kind, const QString &text) = 0;
    // The break that closes the section of the identification's report.
    virtual void sectionBreak() = 0;
    virtual void progress(int done, int total) = 0;
    // A script run on the cartridge starts; `label` says what it does
    // ("Dumping ROM", "Reading again", "Writing save", ...).
    virtual void readStarted(const QString &label) = 0;
};

// A plan as a front end showed it, with what it was made from: what runs
// when the user agrees is this and nothing else. Only the output, which the
// user chooses after seeing the plan, is given afterwards.
struct PlannedDump {
    DumpSettings settings;
    DumpPlan plan;
    std::optional<InfoReport> identification;
};

class DumpRun : public ScriptOwner
{
    // Its texts keep the context they have always been translated in.
    Q_DECLARE_TR_FUNCTIONS(DumpJob)

public:
    // `link` is the operation's reader (searched for when a step first needs
    // it), `session` keeps its lock; `cancelRequested` is polled.
    DumpRun(DumpEvents &events, ReaderLink &link, ReaderSession *session, const std::atomic<int> &cancelRequested,
            const NoIntroDatabase &database, const QString &programDir);
    ~DumpRun();
    DumpRun(const DumpRun &) = delete;
    DumpRun &operator=(const DumpRun &) = delete;

    // Plans from `settings`, identifying the cartridge first when they need
    // it (an identification at hand is checked against the slot first).
    // False when it cannot be done: its reasons were told.
    bool plan(const DumpSettings &settings, std::optional<InfoReport> identification);
    // What plan() made, for the front end to show and to run later.
    PlannedDump planned() const { return PlannedDump{settings, m_plan, identification}; }
    // The whole dump: planned from `settings` first.
    Outcome dump(const DumpSettings &settings, std::optional<InfoReport> identification);
    // The dump of a plan made earlier, into `output` (empty: a name of the
    // cartridge's own; a save write has none).
    Outcome dump(const PlannedDump &planned, const QString &output);

    const DumpPlan &currentPlan() const { return m_plan; }
    const DumpResult &result() const { return m_result; }
    // The settings the run worked from, a planned dump's output included.
    const DumpSettings &usedSettings() const { return settings; }
    // The identification the run worked from, the one it made included.
    const std::optional<InfoReport> &usedIdentification() const { return identification; }

    // The bytes of the running read's buffer. Valid only while it is held.
    QByteArray dumpedBytes() const;
    // The first address the reader did not serve in the running read, or -1.
    int64_t deviceFailure() const { return m_deviceFailure; }
    // The entry function and the data of the next script run.
    QString scriptEntry() const;
    const QByteArray &scriptInput() const { return m_scriptInput; }
    const QString &programDir() const { return m_programDir; }
    void say(MessageKind kind, const QString &text);

private:
    bool makePlan();
    bool dump();
    // SaveWrite: backup, write, read back (save_write.cpp).
    bool writeSave();
    bool backUpSave();
    bool readBackSave();
    // The failure of a write: its line, and the reason naming the backup.
    void failWrite(const QString &text);
    // The run's reader, found (by the run's one search), locked and
    // initialised, for a read; false with the line that says why.
    bool readyReader();
    // The evidence of save RAM (save_evidence.cpp): the reader the run works
    // on, ready for the job's own commands.
    bool reachReader();
    bool saveRamInPlay() const;
    // Switches save RAM off and reads the save's addresses; `read` is what
    // they showed with it switched on.
    SaveEvidence compareWithSaveOff(const uint8_t *read, int size, QByteArray *off);
    // One byte of save RAM changed, read back and put back, then the whole
    // save read while the memory is so shown to answer.
    bool probeSave(int size, QByteArray &proven);
    // `read` came from the save memory, shown by the bus with save RAM off
    // or else by a probe (a write's reads only). Its failure lines said why.
    bool proveSaveRead(const uint8_t *read, int size, const QString &what);
    // The plain state (save RAM off, SSF2 pages back) written by the job.
    void restorePlainState();
    // Whether the slot of the reader found, claimed and initialised holds
    // the cartridge the identification read: its first bytes now are the
    // ones the report read. *why says what differs (slot_check.cpp).
    bool slotHoldsIdentified(QString *why);
    // Before a plan: an identification at hand that the slot no longer
    // matches (another cartridge, another reader) is dropped, with a line.
    void dropStaleIdentification();
    bool checkOutput();
    // Where the report goes, checked as the file is before the reader is
    // touched; then written once the file is named (report_file.cpp).
    bool checkReport();
    bool writeReport();
    // False, with the reason, for a folder on a reader's own drive.
    bool notOnReaderVolume(const QString &folder, QString &reason) const;
    // A save dump whose name only the ROM tells: the ROM read and checked as
    // a ROM dump would be, the save named as that dump would be named
    // (save_name_read.cpp). False when the read failed; its lines said why.
    bool nameSaveByRom();
    // One read of the cartridge into dumpBuffer, the file streamed from it
    // when `stream`.
    bool readCartridge(bool stream);
    // The second read into a buffer of its own, compared with the first.
    bool readSecondTime();
    // The check of a ROM read: its lines; false when it is no dump (blank)
    // or a second read, asked for or needed, does not agree with it.
    bool checkRom();
    // The hashes of a save's file.
    void checkSave(const RomDigests &digests);
    // A save dump read twice alike: whether it came from the save memory
    // (save_evidence.cpp). False when it shows it did not.
    bool checkSaveSource();
    void decideVerdict();
    bool shapeSave(QByteArray &shaped);
    bool writeFile(const char *data, qint64 size);
    // The path of a name of the cartridge's own for the file's `size` bytes
    // at `data`; empty when a file is in the way. *identical: one of that
    // name holds exactly those bytes already.
    QString namedPath(const char *data, qint64 size, bool *identical);
    const NoIntroDatabase &usedDatabase() const { return m_database; }
    void fail(const QString &text);
    bool allocateBuffer();
    QString saveErrorLine(const QString &path, const QString &reason) const;
    // What the running read does: "Dumping ROM", "Dumping save", "Reading
    // again", "Backing up save", "Writing save" or "Reading back".
    QString readLabel() const;
    void freeBuffer();

    // What the script's process asks for (script/script_process.h).
    int32_t scriptRoom() const override;
    int32_t scriptRead(uint32_t address, uint32_t length) override;
    int32_t scriptWrite(const int32_t *addresses, const int32_t *values, int count) override;
    int32_t scriptReadByte(uint32_t address) override;
    int32_t scriptAppend(const uint8_t *bytes, uint32_t count) override;
    void scriptLog(const std::string &text) override;
    void scriptError(const std::string &text) override;
    void scriptErrorDetail(const std::string &text) override;
    void scriptNotice(const std::string &text) override;
    void scriptLoaded() override;
    bool scriptCancelRequested() const override;
    // The run as it ends: the plain state, the verdict line, the outcome.
    Outcome finish(bool ok);
    // Bytes the reader delivered at the running position: hashed, written.
    void addScriptBytes(int32_t count);

    DumpEvents &m_events;
    ReaderSession *const m_session; // the operation's, on its thread
    // The operation's reader: found by the operation's one search, the
    // first time a step needs it.
    ReaderLink *const m_link;
    // Set by the front end (a Cancel, a signal), polled by the running
    // script's VM and between the steps.
    const std::atomic<int> &cancelRequested;
    const NoIntroDatabase &m_database;
    const QString m_programDir;
    DumpSettings settings;
    std::optional<InfoReport> identification;
    DumpPlan m_plan;
    // The running read's buffer and the write position of cpu_read.
    int32_t bytesDone = 0;
    int32_t bufferSize = 0;
    uint8_t *dumpBuffer = nullptr;
    DumpResult m_result;
    QString m_path;             // the file written, once named
    QString m_folder;           // where a name of the cartridge's own goes, taken when the dump starts
    OutputTarget m_target;      // how the file given with -o is written, once checked
    int m_fifoHold = -1;        // a FIFO output's reader, held from the check to the write
    bool m_hashing = false;     // the running read feeds the digests
    bool m_streaming = false;   // the running read feeds the output file
    uint8_t *m_firstBuffer = nullptr; // the first read's, while the second runs
    int64_t m_deviceFailure = -1; // the first address the reader did not serve in the running read
    // A script ran on the cartridge and may have left it switched (save RAM
    // on, pages moved); the job's own plain-state write clears it.
    bool m_plainStatePending = false;
    // The dump's first read checks the slot against the identification.
    bool m_slotChecked = false;
    QString m_scriptEntry;      // the entry of the next script run; empty: the operation's
    QByteArray m_scriptInput;   // what save_input gives it
    QByteArray m_saveInput;     // SaveWrite: the file to write, read before the reader is touched
    QString m_readLabel;        // set by a write for each of its reads
    ThreadedRomDigest m_digest;
    StreamedOutput m_output;
};

// What the script step of a read runs: the run's script and the entry
// function of its operation ("cpu_dump" or "save_dump", its size twice),
// allowed to read its own folder and the mapper folder.
ScriptRunRequest mapper_script_request(const DumpRun *run);

// The script step of a read: serves the started script process until it
// ends, with the lines around it. True when the entry function ran to its end.
bool run_mapper_script(DumpRun *run, ScriptProcess &script);
