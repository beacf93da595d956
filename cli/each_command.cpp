#include "cli/each_command.h"

#include "cart/dump_verdict.h"
#include "cli/job_command.h"
#include "cli/worker_run.h"
#include "device/platform.h"
#include "workers/next_cartridge.h"

#include <QFileInfo>

bool run_each(const CliRequest &request, ConsoleOutput &out, const std::function<bool()> &stopped,
              const std::function<void(int ms)> &pause)
{
    int count = 0;
    int failed = 0;
    QList<QByteArray> dumped;
    for (;;) {
        ++count;
        QJsonObject json;
        DumpVerdict verdict = DumpVerdict::Unverified;
        bool noReader = false;
        QByteArray slot;
        const bool ok = run_job_command(request, out, json, &verdict, &noReader, &slot);
        out.verdict(ok);
        if (!ok)
            ++failed;
        out.note(ok ? QStringLiteral("Cartridge %1: %2, %3.")
                          .arg(count)
                          .arg(QFileInfo(json[QStringLiteral("file")].toString()).fileName(),
                               QLatin1String(verdict_name(verdict)))
                    : QStringLiteral("Cartridge %1: not dumped: %2").arg(count).arg(out.reason()));
        if (stopped())
            break;
        // The cartridge just dumped (or tried) is not to be dumped again.
        if (slot.isEmpty())
            slot = look_at_slot(current_platform()).bytes;
        dumped << slot;
        out.note(QStringLiteral("Waiting for the next cartridge: take this one out and put the next one in "
                                "(Ctrl-C ends)."));
        SlotLook next;
        const StoppableWait wait;
        if (!wait_for_next_cartridge(current_platform(), dumped, stopped, pause, &next))
            break;
    }
    out.note(QStringLiteral("%1 cartridges: %2 dumped, %3 not.").arg(count).arg(count - failed).arg(failed));
    return failed == 0;
}
