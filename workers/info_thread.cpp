#include "workers/info_thread.h"

#include "device/reader_session.h"

InfoThread::InfoThread(QObject *parent)
    : QThread(parent)
{
    register_message_kind();
}

void InfoThread::run()
{
    const QString rule = QString::fromLatin1(kClosingRule);
    const NoIntroDatabase &db = database ? *database : NoIntroDatabase::shared();
    ReaderSession session(readersInUse.get());
    lastReport = run_info_report(
        [this, &rule](MessageKind kind, const QString &message) {
            if (message == rule)
                emit separator();
            else
                emit log(kind, message);
        },
        &db, &session);
}
