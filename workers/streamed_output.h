#pragma once
// A dump's output file written while the dump is still being read, so that
// the end of a dump only flushes what is left and renames. Each piece is
// written on a thread of its own (add() only queues it) and its writeback is
// started at once. The file is an unnamed one in the target's folder until
// finish(): a dump that fails, is cancelled or is killed leaves nothing.
//
// Only a target that write_output() would replace atomically is streamed.
// Pieces that do not follow each other (a read out of order or over an
// earlier one), a failed write, or a target that changed kind meanwhile make
// finish() fall back to write_output() of the whole buffer, so the result and
// its guarantees are always write_output()'s.

#include "cart/single_worker_queue.h"
#include "workers/output_file.h"

#include <QString>

#include <cstdint>

class StreamedOutput {
public:
    StreamedOutput() = default;
    ~StreamedOutput() { abort(); }
    StreamedOutput(const StreamedOutput &) = delete;
    StreamedOutput &operator=(const StreamedOutput &) = delete;

    // Starts the file for `path`; when it cannot be streamed, nothing is
    // written until finish().
    void begin(const QString &path);
    // The `count` bytes at `offset` of the output, which must stay as they
    // are until finish() or abort() returns.
    void add(int64_t offset, const char *data, int64_t count);
    // Writes what is left of the `size` bytes of `data` (the whole output,
    // holding what add() was given) and flushes the file to the device on the
    // writer thread, without waiting: the caller checks the dump meanwhile.
    // A later finish() or finishAs() of the same bytes only waits for it.
    void flushAhead(const char *data, qint64 size);
    // Completes the file with the `size` bytes of `data` (the whole output,
    // holding what add() was given) as write_output() would.
    bool finish(const char *data, qint64 size, QString &reason);
    // The same for a file at `path` instead, which when streamed must lie in
    // the folder of begin()'s path; with ExistingOutput::Keep it is given
    // its name only while the name is free.
    bool finishAs(const QString &path, ExistingOutput existing, const char *data, qint64 size, QString &reason);
    // Drops the file; queued pieces are not written. Waits for a piece being
    // written, so the buffer may be freed once this returns.
    void abort();

private:
    struct Piece {
        int64_t offset;
        const char *data;
        int64_t count;
    };
    using Queue = SingleWorkerQueue<Piece>;

    // On the writer thread: one piece, or the flush of flushAhead().
    void write(const Piece &piece, Queue::Lock &lock);
    // Gives the complete unnamed file the target's name; false when it could not.
    bool publish(const QString &target, ExistingOutput existing);

    QString m_path;
    QString m_target;       // the resolved file the bytes replace
    int m_fd = -1;          // the unnamed file, -1 when not streaming
    int64_t m_next = 0;     // where the file ends so far
    int64_t m_given = 0;    // where the pieces given to the queue end
    bool m_broken = false;  // the file no longer follows the buffer
    int64_t m_synced = -1;  // the size the file had when it reached the device, -1: not flushed

    // Its lock guards the file and its state above; declared last, its
    // worker ends before they go.
    Queue m_queue{[this](const Piece &piece, Queue::Lock &lock) { write(piece, lock); }};
};
