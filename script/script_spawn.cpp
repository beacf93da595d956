#include "script/script_spawn.h"

#include "script/script_process.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

QString program_folder()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(path, int(length))).absolutePath();
}

} // namespace

int sealed_input_file(const QByteArray &data)
{
    const int fd = ::memfd_create("mdreader-save", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += n;
    }
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

int high_descriptor(int fd)
{
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

QString signal_name(int sig)
{
    const char *abbreviation = sigabbrev_np(sig);
    const char *description = sigdescr_np(sig);
    QString name = abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation) : QString::number(sig);
    if (description)
        name += QStringLiteral(" (%1)").arg(QString::fromLatin1(description));
    return name;
}

QString script_runner_path()
{
    const QString folder = program_folder();
    const QString beside = folder + QStringLiteral("/mdreader-script");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QFileInfo(folder + QStringLiteral("/" MDREADER_RUNNER_FROM_BIN "/mdreader-script")).absoluteFilePath();
}
