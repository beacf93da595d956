// The report step of a dump: where its report goes, checked with the file
// before the reader is touched, and the report written once the file is.

#include "workers/dump_run.h"

#include "cart/visible_text.h"
#include "workers/dump_report.h"

#include <QDateTime>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <unistd.h>

bool DumpRun::checkReport()
{
    if (settings.reportFile.isEmpty()) {
        // Beside a file given with -o: in the folder of the name given,
        // which a symlink's target folder does not stand for.
        if (!settings.report || settings.output.isEmpty() || m_target.kind != OutputTarget::Atomic)
            return true;
        const QString folder = QFileInfo(settings.output).absolutePath();
        if (access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
            return true;
        fail(saveErrorLine(report_path_beside(settings.output), QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    OutputTarget target;
    QString reason;
    if (resolve_output(settings.reportFile, target, reason)) {
        // A FIFO or a device could hold the dump's end up; a report is a
        // file, or an open stream such as /dev/stdout.
        if (target.kind == OutputTarget::Direct)
            reason = tr("a report goes to a regular file or an open stream");
        else if (!settings.output.isEmpty() && target.kind == m_target.kind && target.path == m_target.path
                 && target.descriptor == m_target.descriptor)
            reason = tr("it is the dump's own file");
        else if (target.kind == OutputTarget::Descriptor || notOnReaderVolume(QFileInfo(target.path).path(), reason))
            return true;
    }
    fail(saveErrorLine(settings.reportFile, reason));
    return false;
}

bool DumpRun::writeReport()
{
    QString path = settings.reportFile;
    if (path.isEmpty() && !settings.report)
        return true;
    if (path.isEmpty() && !settings.output.isEmpty() && m_target.kind != OutputTarget::Atomic) {
        say(MessageKind::Information, tr("The dump went to a stream, which has no place beside it for a report."));
        return true;
    }
    if (path.isEmpty())
        path = report_path_beside(m_path);
    // A name of the cartridge's own is known only now: the report given
    // must not take the dump's place.
    if (QFileInfo(path).absoluteFilePath() == QFileInfo(m_path).absoluteFilePath()) {
        fail(saveErrorLine(path, tr("it is the dump's own file")));
    } else {
        m_result.file = m_path;
        const QByteArray text = dump_report_text(m_result, m_plan, identification, QDateTime::currentDateTimeUtc());
        QString reason;
        if (write_output(path, text.constData(), text.size(), reason)) {
            m_result.report = path;
            say(MessageKind::Information, tr("Report: %1").arg(visible_text(path)));
            return true;
        }
        fail(saveErrorLine(path, reason));
    }
    const QString kept = tr("%1 is complete and was kept; its report was not written.")
                             .arg(visible_text(QFileInfo(m_path).fileName()));
    say(MessageKind::Failure, kept);
    m_result.reason = kept;
    return false;
}
