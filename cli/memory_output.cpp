/*
 * Keeps a dump's output in a memory file, named by path for the writer and read back whole by
 * contents while the object lives.
 */
#include "cli/memory_output.h"

#include <cerrno>
#include <limits>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

MemoryOutput::MemoryOutput(const char *name) : fd(memfd_create(name, MFD_CLOEXEC)) {}

MemoryOutput::~MemoryOutput()
{
    if (fd >= 0)
        close(fd);
}

QString MemoryOutput::path() const
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

bool MemoryOutput::contents(QByteArray &bytes) const
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size > std::numeric_limits<int>::max())
        return false;
    bytes.resize(int(st.st_size));
    qint64 done = 0;
    while (done < st.st_size) {
        // A short read continues at done; 0 bytes before the expected end fails instead of looping
        // forever.
        const ssize_t n = pread(fd, bytes.data() + done, size_t(st.st_size - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
