// The dump's output on Windows is written whole at the end, as
// write_output() writes it: Windows has no unnamed file (O_TMPFILE) to
// stream into, and a named one would be left behind by a dump that is
// killed. Nothing is queued, so the writer thread never runs.
#include "workers/streamed_output.h"

void StreamedOutput::begin(const QString &path)
{
    abort();
    m_path = path;
}

void StreamedOutput::add(int64_t, const char *, int64_t) {}

void StreamedOutput::flushAhead(const char *, qint64) {}

bool StreamedOutput::finish(const char *data, qint64 size, QString &reason)
{
    return write_output(m_path, data, size, reason);
}

bool StreamedOutput::finishAs(const QString &path, ExistingOutput existing, const char *data, qint64 size,
                              QString &reason)
{
    return write_output(path, data, size, reason, existing);
}

void StreamedOutput::abort() {}

void StreamedOutput::write(const Piece &, Queue::Lock &) {}
