/*
 * Runs one dump job per cartridge until a stop is asked for. The slot's bytes pass from each job
 * into the shelf tally, and the tally goes to the wait for the next cartridge.
 */
#include "cli/each_command.h"

#include "cart/dump_verdict.h"
#include "cli/job_command.h"
#include "cli/worker_run.h"
#include "device/platform.h"
#include "workers/next_cartridge.h"


bool run_each(const CliRequest &request, ConsoleOutput &out, const std::function<bool()> &stopped,
              const std::function<void(int ms)> &pause)
{
    ShelfTally shelf;
    bool allDumped = true;
    for (;;) {
        QJsonObject json;
        DumpVerdict verdict = DumpVerdict::Unverified;
        bool noReader = false;
        QByteArray slot;
        const bool ok = run_job_command(request, out, json, &verdict, &noReader, &slot);
        out.verdict(ok);
        // One failure makes the final result false for good, yet the loop goes on to the next
        // cartridge.
        allDumped = allDumped && ok;
        out.note(shelf.cartridgeEnded(ok, json[QStringLiteral("file")].toString(), verdict_name(verdict),
                                      ok ? QString() : out.reason()));
        if (stopped())
            break;
        // The cartridge just dumped (or tried) is not to be dumped again.
        shelf.tried(slot.isEmpty() ? look_at_slot(current_platform()).bytes : slot);
        out.note(QStringLiteral("Waiting for the next cartridge: take this one out and put the next one in "
                                "(Ctrl-C ends)."));
        SlotLook next;
        // Lives to the end of this pass, so it spans the wait but not the next dump.
        const StoppableWait wait;
        if (!wait_for_next_cartridge(current_platform(), shelf.dumped(), stopped, pause, &next))
            break;
    }
    out.note(shelf.summary());
    return allDumped;
}
