/*
 * Words the state of a lock that was not obtained as one translated sentence: a locking failure,
 * an unidentified holder or a named one.
 */
#include "workers/reader_busy.h"

#include "cart/visible_text.h"

#include <QCoreApplication>

QString reader_busy_line(const ReaderLock &lock)
{
    if (!lock.isBusy())
        return QCoreApplication::translate("ReaderLock", "Can not lock the reader: %1")
            .arg(visible_text_of_utf8(QByteArray::fromStdString(lock.failure())));
    // A pid of zero or less counts as holder unknown, so neither name nor pid is shown.
    if (lock.holderPid() <= 0)
        return QCoreApplication::translate("ReaderLock", "The reader is busy with another operation; "
                                                         "try again when it has ended.");
    return QCoreApplication::translate("ReaderLock", "The reader is busy: %1 (pid %2) is using it; "
                                                     "try again when it has ended.")
        .arg(QString::fromLocal8Bit(lock.holderName().c_str()))
        .arg(lock.holderPid());
}
