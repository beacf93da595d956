#pragma once
// The cartridge operation worker: one ROM or save dump per run, away from the
// GUI thread. It finds and initialises the reader, runs the mapper script's
// entry function into its buffer and writes the buffer to the chosen file,
// reporting only through its three signals.

#include "cart/threaded_digest.h"
#include "cart/verify.h"
#include "device/reader_binding.h"
#include "script/script_host.h"
#include "workers/streamed_output.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>

enum OperationKind : int32_t {
    RomDump = 0,
    SaveDump = 2,
};

class FamicomThread : public QThread, public ScriptOwner
{
    Q_OBJECT

public:
    explicit FamicomThread(QObject *parent = nullptr);
    // Stops a running script and waits a bounded time for the run to end;
    // a run that does not end by then (stuck outside the interpreter) ends
    // the process, since the run still uses this object.
    ~FamicomThread() override;

    // The bytes of the running operation's buffer, bufferSize of them. Valid
    // only inside run() while the buffer is held: after a successful dump they
    // are exactly what the output file received.
    QByteArray dumpedBytes() const;

    // Starts one operation (QThread::start at normal priority, with the
    // machine stack scripts need) with no cancel request pending.
    void startOperation();

    // Set by canceled() on the GUI thread, polled by the running script's
    // VM; cleared by startOperation().
    std::atomic<int> cancelRequested{0};
    // Set before each start.
    QString outputPath;
    QString scriptPath;
    int32_t operation = RomDump;
    uint32_t romSize = 0;
    uint32_t saveSize = 0;
    // The running operation's buffer and the write position of cpu_read.
    int32_t bytesDone = 0;
    int32_t bufferSize = 0;
    uint8_t *dumpBuffer = nullptr;
    // The No-Intro database a finished ROM dump is checked against; the
    // program's shared one when null.
    const NoIntroDatabase *database = nullptr;
    // Whether a successful ROM dump is checked and the check printed; off
    // for a read that is only compared with another one.
    bool checkRomDump = true;
    // When bound, the reader a run must find: one that finds another volume
    // (the list changed since this one was identified) reads nothing.
    ReaderBinding expectedReader;
    // The check of the last run's ROM dump, valid when hasVerification (a
    // successful, checked ROM dump). Read it once the run has ended.
    bool hasVerification = false;
    VerifyReport verification;

signals:
    void log(QString text);
    void set_progress(int ile, int max);
    // 1 for success, 0 for failure; the last signal of every run.
    void error(int err);

public slots:
    void canceled();

protected:
    void run() override;

private:
    bool dump();
    void verifyDump(const NoIntroDatabase &db);
    bool allocateBuffer();
    bool saveBuffer();
    // "Save file error." with the path and why.
    QString saveErrorLine(const QString &reason) const;
    void freeBuffer();

    uint8_t *scriptBuffer() override;
    int32_t scriptBufferSize() const override;
    int32_t scriptBytesDone() const override;
    void addScriptBytes(int32_t count) override;
    void scriptLog(const QString &text) override;
    void scriptProgress(int ile, int max) override;
    bool scriptCancelRequested() const override;

    // The ROM digests, fed as cpu_read fills the buffer and computed while
    // the next read is under way.
    ThreadedRomDigest m_digest;
    // The output file, written as cpu_read fills the buffer.
    StreamedOutput m_output;
};

// The script step of a run: opens a VM for the worker with cpu_read and
// cpu_write, runs run_dump_script and closes the VM. True when the entry
// function ran to its end.
bool run_mapper_script(FamicomThread *thread);

// Loads the worker's script file into `v` and calls the entry function of the
// worker's operation ("cpu_dump" or "save_dump") with its size twice.
bool run_dump_script(HSQUIRRELVM v, FamicomThread *thread);
