// The MD page's shelf: one cartridge after another, as dump-rom --each and
// dump-save --each do on the command line.

#include "cart/dump_verdict.h"
#include "ui/console.h"
#include "ui/library_folders.h"
#include "ui/main_tab.h"
#include "ui/settings.h"
#include "workers/dump_job.h"
#include "workers/next_cartridge_wait.h"

#include <QDir>
#include <QFileInfo>

void MainTab::startShelf(Operation operation)
{
    QString folder = operation == Operation::RomDump ? library->romFolder() : library->saveFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        // Asked once for the whole shelf: no file is asked for afterwards.
        folder = library->folderDialog(this, tr("Dump one cartridge after another into..."),
                                       dialogFolder(operation));
        if (folder.isEmpty())
            return;
    }
    shelf = Shelf();
    shelf.on = true;
    shelf.operation = operation;
    shelf.folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    info(tr("One cartridge after another into %1, until Cancel.").arg(QDir::toNativeSeparators(shelf.folder)));
    startShelfDump();
}

void MainTab::startShelfDump()
{
    // Each cartridge is identified afresh: nothing of the one before, nor a
    // size chosen in the panel for it, is taken for this one.
    DumpSettings wanted;
    wanted.operation = shelf.operation;
    wanted.folder = shelf.folder;
    wanted.saveLayout = settings->getSaveLayout();
    wanted.readTwice = settings->getReadTwice();
    wanted.choicesInPanel = true;

    // The job's thread reads these only after the start below.
    dumpJob->settings = wanted;
    dumpJob->programDir = programDir;
    dumpJob->identification.reset();
    identification.reset();
    setEnabledButtons(false);
    setRunning(true);
    resetProgress();
    dumpJob->startDump();
}

void MainTab::shelfDumpEnded(Outcome outcome)
{
    const DumpResult &result = dumpJob->result();
    const bool ok = outcome == Outcome::Succeeded;
    info(shelf.tally.cartridgeEnded(ok, result.file, verdict_name(result.verdict), ok ? QString() : result.reason));
    if (outcome == Outcome::Cancelled || dumpJob->cancelRequested) {
        endShelf();
        return;
    }
    // The cartridge just dumped (or tried) is not to be dumped again.
    const QByteArray slot = dumpJob->identification ? dumpJob->identification->slotHeader : QByteArray();
    shelf.tally.tried(slot);
    info(tr("Waiting for the next cartridge: take this one out and put the next one in (Cancel ends)."));
    nextWait->readersInUse = dumpJob->readersInUse;
    nextWait->startWaiting(shelf.tally.dumped(), slot);
}

void MainTab::shelfWaitEnded()
{
    if (!shelf.on)
        return;
    if (!nextWait->found()) {
        info(tr("Operation cancelled."));
        endShelf();
        return;
    }
    shelf.tally.tried(nextWait->next().bytes);
    startShelfDump();
}

void MainTab::endShelf()
{
    info(shelf.tally.summary());
    console->appendRule();
    shelf.on = false;
    setEnabledButtons(true);
    setRunning(false);
}
