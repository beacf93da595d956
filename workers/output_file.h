#pragma once
// Where a dump's bytes go. A regular file, new or existing, is replaced
// atomically (a temporary file beside it, renamed over it once complete and
// flushed) and keeps the old file's mode and owner; a symlink is written
// through to its target and stays a symlink; a FIFO or a character device is
// written directly, and so is an already open stream named /dev/stdout,
// /dev/stderr, /dev/fd/N or /proc/self/fd/N. Anything else (a directory, a
// block device, a socket) is refused.

#include <QString>

struct OutputTarget {
    enum Kind { Atomic, Direct, Descriptor };
    Kind kind = Atomic;
    // The file that receives the bytes: a symlink's final target.
    QString path;
    // Descriptor: the open stream written to.
    int descriptor = -1;
    // Direct: the file is a FIFO (else a character device).
    bool fifo = false;
};

// Works out how `path` is written, before anything is read: false, with the
// reason ("No such folder", "Permission denied", "Is a directory", ...), when
// nothing can be written there.
bool resolve_output(const QString &path, OutputTarget &target, QString &reason);

// Whether the bytes written to `target` would reach a terminal: an open
// stream that is one, or a character device that opens as one (opened, not
// written, with O_NOCTTY so that it never becomes the program's own).
bool output_is_terminal(const OutputTarget &target);
// Whether `target` is the program's standard output: an open stream that
// is the very file stdout is (/dev/stdout, /dev/fd/1, a descriptor dup'ed
// from it).
bool output_is_stdout(const OutputTarget &target);

// A FIFO found by resolve_output is opened for writing at once and held
// until the dump is written: a FIFO that nobody reads fails before the
// cartridge is read ("No process is reading it"), and the reader found does
// not see the end of its input in between. `held` is the descriptor to close
// after the write, -1 for any target that is no FIFO.
bool hold_fifo_reader(const OutputTarget &target, int &held, QString &reason);

// Whether a file that is at the path when the bytes are ready may be replaced.
// Keep: the path names a new file, given its name only while the name is
// still free ("File exists" otherwise), so a file that appeared since the
// name was checked is kept; the path is taken as it is, not followed.
enum class ExistingOutput { Replace, Keep };

// Writes `size` bytes to `path` with one write and one sync. False, with the
// reason, when the file did not receive all of them; an atomic target is then
// left as it was.
bool write_output(const QString &path, const char *data, qint64 size, QString &reason,
                  ExistingOutput existing = ExistingOutput::Replace);
