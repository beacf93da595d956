#include "ui/operation_end.h"

#include "ui/console.h"
#include "ui/desktop_notice.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QThread>

void end_operation(QWidget *page, Outcome outcome, const OperationEnd &end)
{
    const bool ok = outcome == Outcome::Succeeded;
    const bool failed = outcome == Outcome::Failed || outcome == Outcome::Cancelled;
    if (ok)
        end.console->appendPlain(QCoreApplication::translate("OperationEnd", ">Success!"));
    else if (failed)
        end.console->appendPlain(QCoreApplication::translate("OperationEnd", ">Operation failure."));
    end.console->appendRule();
    // A success leaves the bar full; the next operation clears it.
    end.progress->setMinimum(0);
    end.progress->setMaximum(1);
    end.progress->setValue(ok ? 1 : 0);
    // The figures of the last read are no longer news.
    end.progress->setFormat(QStringLiteral("%p%"));
    end.worker->wait();
    end.backToIdle();
    if (ok)
        announce_operation_end(page, end.succeeded, end.made);
    else if (failed)
        announce_operation_end(page, end.failed, QString());
}
