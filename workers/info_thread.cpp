#include "workers/info_thread.h"

#include "device/platform.h"
#include "device/reader_link.h"
#include "device/reader_session.h"

InfoThread::InfoThread(QObject *parent)
    : QThread(parent)
{
    // Queued delivery of log() needs the type registered first.
    register_message_kind();
}

void InfoThread::run()
{
    const NoIntroDatabase &db = database ? *database : NoIntroDatabase::shared();
    ReaderSession session(readersInUse.get());
    // The reader is let go of when the report ends: its drive may be ejected
    // before the next operation.
    ReaderLink link(current_platform());
    lastReport = run_info_report({[this](MessageKind kind, const QString &message) { emit log(kind, message); },
                                  [this] { emit sectionBreak(); }},
                                 &db, link, &session);
}
