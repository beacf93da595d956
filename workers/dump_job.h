#pragma once
// One dump of a cartridge's ROM or save memory, from the settings to the
// file, for every front end. The job identifies the cartridge when the
// settings leave something to it, plans the dump (dump_plan.h), checks the
// mapper script, finds and initialises the reader, runs the script's entry
// function into its buffer, reads a second time when asked, checks what was
// read (CRC-32 and SHA-1; for a ROM the header checksum and the No-Intro
// database), shapes a save, names and writes the file, and ends with a
// verdict. A front end fills the settings, starts it, shows its messages and
// progress, and presents its result.

#include "cart/dump_verdict.h"
#include "cart/threaded_digest.h"
#include "cart/verify.h"
#include "script/script_host.h"
#include "script/script_process.h"
#include "workers/dump_plan.h"
#include "workers/info_report.h"
#include "workers/message.h"
#include "workers/outcome.h"
#include "workers/streamed_output.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class ReaderLink;
class ReaderSession;
class ReadersInUse;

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
    uint32_t crc32 = 0;          // of the file's bytes, when hasVerdict
    QByteArray sha1;             // raw, when hasVerdict
    bool readTwice = false;      // a second read was made and compared
    int64_t firstDifference = -1; // where the two reads differ first, -1 when they agree
    // A save dump that nothing shows to have come from the save memory.
    bool saveUnproven = false;
    // A ROM dump: where the stretch at its end that nothing vouches for
    // starts (an empty bus or a mirror the checksum cannot tell); its size
    // when there is none.
    uint32_t unvouchedFrom = 0;
    QString backup;              // SaveWrite: the backup written, once it is
};

class DumpJob : public QThread, public ScriptOwner
{
    Q_OBJECT

public:
    explicit DumpJob(QObject *parent = nullptr);
    // Stops a running script and waits a bounded time for the run to end;
    // a run that does not end by then (stuck outside the interpreter) ends
    // the process, since the run still uses this object.
    ~DumpJob() override;

    // Set before each start.
    DumpSettings settings;
    // An identification of the inserted cartridge at hand; the job makes one
    // itself when the settings need one and none is given. A run keeps the
    // one it made here.
    std::optional<InfoReport> identification;
    // The No-Intro database used; the program's shared one when null.
    const NoIntroDatabase *database = nullptr;
    // The folder whose mapper/ holds the scripts: program_data_dir() unless set.
    QString programDir;
    // Told of each search for the reader and of the reader found, until the
    // run ends; nothing is told when null. Set before the first start.
    std::shared_ptr<ReadersInUse> readersInUse;

    // Plans the dump (identifying the cartridge first when needed) and ends
    // with planned(): the window asks for the file in between. The next
    // startDump() uses that plan; between the two only settings.output may
    // change.
    void startPlan();
    // The whole dump; ends with finished(Outcome).
    void startDump();

    // The plan of the last run, once planned() came.
    const DumpPlan &plan() const { return m_plan; }
    // The result of the last dump. Read it once the run has ended.
    const DumpResult &result() const { return m_result; }

    // The first address the reader did not serve in the running read, or -1.
    int64_t deviceFailure() const { return m_deviceFailure; }

    // The entry function and the data of the next script run.
    QString scriptEntry() const;
    const QByteArray &scriptInput() const { return m_scriptInput; }

    // The bytes of the running read's buffer, bufferSize of them. Valid only
    // inside the run while the buffer is held.
    QByteArray dumpedBytes() const;

    // Set by canceled() on the GUI thread or a signal handler, polled by the
    // running script's VM; cleared by every start.
    std::atomic<int> cancelRequested{0};
    // The running read's buffer and the write position of cpu_read.
    int32_t bytesDone = 0;
    int32_t bufferSize = 0;
    uint8_t *dumpBuffer = nullptr;

signals:
    void log(MessageKind kind, QString text);
    void set_progress(int ile, int max);
    // The break that closes the section of the identification's report.
    void sectionBreak();
    // The plan is made (ok) or cannot be (its reasons were logged).
    void planned(bool ok);
    // A script run on the cartridge starts; `label` says what it does
    // ("Dumping ROM", "Reading again", "Writing save", ...).
    void readStarted(QString label);
    // How the dump ended: a failure that came after a Cancel is Cancelled.
    // The last signal of every dump.
    void finished(Outcome outcome);

public slots:
    void canceled();

protected:
    void run() override;

private:
    enum class Phase { Plan, Dump };

    void begin(Phase phase);
    void runPhase(Phase phase);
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
    void checkSave(const uint8_t *data, int size);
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
    const NoIntroDatabase &usedDatabase() const;
    void say(MessageKind kind, const QString &text);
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
    void scriptNotice(const std::string &text) override;
    void scriptLoaded() override;
    bool scriptCancelRequested() const override;
    // Bytes the reader delivered at the running position: hashed, written.
    void addScriptBytes(int32_t count);

    Phase m_phase = Phase::Dump;
    ReaderSession *m_session = nullptr; // the running operation's, on its thread
    // The running operation's reader, on its thread: found by the
    // operation's one search, the first time a step needs it.
    ReaderLink *m_link = nullptr;
    bool m_hasPlan = false;     // startPlan() made m_plan for the next startDump()
    DumpPlan m_plan;
    DumpResult m_result;
    QString m_path;             // the file written, once named
    QString m_folder;           // where a name of the cartridge's own goes, taken when the dump starts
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

// What the script step of a read runs: the job's script and the entry
// function of its operation ("cpu_dump" or "save_dump", its size twice),
// allowed to read its own folder and the mapper folder.
ScriptRunRequest mapper_script_request(const DumpJob *job);

// The script step of a read: serves the started script process until it
// ends, with the lines around it. True when the entry function ran to its end.
bool run_mapper_script(DumpJob *job, ScriptProcess &script);
