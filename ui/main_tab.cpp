/*
 * Builds the cartridge page and keeps its widgets in step with the work done on other threads. The
 * buttons lead to a dump job or an information report, whose signals come back as console lines
 * and progress; a dump or save write ends in showOutcome, which picks the verdict and hands the
 * return to idle to end_operation. Four flags carry the page's state: actionsEnabled, blocked and
 * reporting decide which widgets can be used, while running and reporting together make the busy
 * state announced by runningChanged.
 */
#include "ui/main_tab.h"

#include "cart/data_dir.h"
#include "ui/console.h"
#include "ui/dump_launch.h"
#include "ui/library_folders.h"
#include "ui/operation_end.h"
#include "ui/question.h"
#include "ui/settings.h"
#include "ui/stored_settings.h"
#include "workers/cancel_note.h"
#include "workers/dump_job.h"
#include "workers/info_thread.h"
#include "workers/next_cartridge_wait.h"
#include "workers/progress_figures.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

MainTab::MainTab(QWidget *parent)
    : QWidget(parent)
    , saveFileDialog(ask_output_file)
    , openFileDialog([](QWidget *parent, const QString &caption, const QString &dir, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    })
    , confirm(ask_yes_or_no)
    , programDir(program_data_dir())
{
    // Creation order is also the keyboard focus order of the page.
    settings = new Settings(this);
    library = new LibraryFolders(this);
    console = new Console(this);
    progressBar = new QProgressBar(this);
    // Every button has an Alt+letter of its own in the whole window (pages
    // and the update page's button too).
    cancelButton = new QPushButton(tr("&Cancel"), this);
    infoButton = new QPushButton(tr("&Info"), this);
    dumpButton = new QPushButton(tr("&Dump"), this);
    flashButton = new QPushButton(tr("F&LASH"), this);
    readRamButton = new QPushButton(tr("&Read RAM"), this);
    writeRamButton = new QPushButton(tr("&Write RAM"), this);
    shelfBox = new QCheckBox(tr("&One after another"), this);
    shelfBox->setToolTip(tr("Dump and Read RAM go on with the next cartridge put in, each into the library's "
                            "folder under its own name, until Cancel"));

    infoButton->setToolTip(tr("Show cartridge information!"));
    dumpButton->setToolTip(tr("Dump ROM from cartridge!"));
    readRamButton->setToolTip(tr("Read SRAM from cartridge!"));
    flashButton->setToolTip(tr("Flash ROM to a writeable cartridge!"));
    writeRamButton->setToolTip(tr("Write SRAM to cartridge!"));

    buttonsColumn = new QVBoxLayout;
    topRow = new QHBoxLayout;
    panelColumn = new QVBoxLayout;
    consoleColumn = new QVBoxLayout;
    bottomRow = new QHBoxLayout;
    mainColumn = new QVBoxLayout;

    buttonsColumn->addWidget(infoButton);
    buttonsColumn->addWidget(dumpButton);
    buttonsColumn->addWidget(flashButton);
    buttonsColumn->addWidget(readRamButton);
    buttonsColumn->addWidget(writeRamButton);
    buttonsColumn->addWidget(shelfBox);
    consoleColumn->addWidget(console);
    bottomRow->addWidget(progressBar);
    bottomRow->addWidget(cancelButton);
    panelColumn->addWidget(settings);
    panelColumn->addWidget(library);
    topRow->addLayout(panelColumn);
    topRow->addLayout(buttonsColumn);
    mainColumn->addLayout(topRow);
    mainColumn->addLayout(consoleColumn);
    mainColumn->addLayout(bottomRow);
    setLayout(mainColumn);

    connect(infoButton, &QPushButton::clicked, this, &MainTab::push_info);
    connect(dumpButton, &QPushButton::clicked, this, &MainTab::push_read_rom);
    connect(readRamButton, &QPushButton::clicked, this, &MainTab::push_read_ram);
    connect(flashButton, &QPushButton::clicked, this, &MainTab::push_write_flash);
    connect(writeRamButton, &QPushButton::clicked, this, &MainTab::push_write_ram);

    // The job outlives the page: it has no parent and is never deleted.
    dumpJob = new DumpJob;
    // The page is the receiver or the lambda's context in these five connections, so Qt runs the
    // slots on the page's thread and drops the connections when the page is destroyed, although
    // the job lives on.
    connect(dumpJob, &DumpJob::set_progress, this, &MainTab::setProgress);
    connect(dumpJob, &DumpJob::finished, this, &MainTab::showOutcome);
    connect(dumpJob, &DumpJob::log, this, &MainTab::message);
    connect(dumpJob, &DumpJob::sectionBreak, this, [this] { console->appendRule(); });
    connect(dumpJob, &DumpJob::planned, this, &MainTab::dumpPlanned);
    connect(cancelButton, &QPushButton::clicked, dumpJob, &DumpJob::canceled);

    // Unlike the job, this thread and nextWait are children of the page and are deleted with it,
    // which is why the destructor has to see both ended first.
    infoThread = new InfoThread(this);
    connect(infoThread, &InfoThread::log, this, &MainTab::message);
    connect(infoThread, &InfoThread::sectionBreak, this, [this] { console->appendRule(); });
    connect(infoThread, &QThread::finished, this, &MainTab::infoFinished);

    nextWait = new NextCartridgeWait(this);
    connect(nextWait, &QThread::finished, this, &MainTab::shelfWaitEnded);
    // One press of Cancel reaches both the job and the wait for the next cartridge, so the button
    // need not know which of them is active.
    connect(cancelButton, &QPushButton::clicked, nextWait, &NextCartridgeWait::cancel);

    // Read once: the panel, the library folders, the last folder and the warning about a broken
    // file below all come from the same state of the settings.
    const StoredSettings stored = StoredSettings::read();
    settings->restore(stored);
    library->restore(stored);
    lastFolder = stored.value(QStringLiteral("dump/folder"));
    resetProgress();
    // The first pass over the button states; it also turns Cancel off, which a new button would
    // not be.
    setEnabledButtons(true);

    console->appendPlain(tr("Vireo Driver Series for MD 3.0 started."));
    console->appendPlain(tr("Not all functions support all dumper device.\r\n"));
    if (stored_settings_path().isEmpty())
        message(MessageKind::Warning, tr("The panel's choices are not kept for the next start: %1.")
                                          .arg(user_base_missing(UserBase::Config)));
    if (stored.broken())
        message(MessageKind::Warning, stored.problem());
    console->appendPlain(tr("\r\n"));
}

MainTab::~MainTab()
{
    // Cancelled before it is waited for, so that closing the page does not hang on a cartridge
    // nobody puts in. The children are deleted after this body, and destroying a QThread that
    // still runs ends the program.
    nextWait->cancel();
    nextWait->wait();
    infoThread->wait();
}

void MainTab::push_write_flash()
{
    info(tr("Not enabled in this client"));
}

void MainTab::push_write_ram()
{
    // The dialog proposes the cartridge's own save: without an
    // identification at hand, the cartridge is identified first.
    if (!identification) {
        // Set before the report starts, so that the request is already noted however soon the
        // report ends. The report runs on its own thread, hence the return: the dialog cannot
        // follow here yet.
        writeAfterInfo = true;
        push_info();
        return;
    }
    askForSaveToWrite();
}

// Needs an identification: it is dereferenced without a check, so a caller has to make sure there
// is one, as push_write_ram does.
void MainTab::askForSaveToWrite()
{
    // A dump of this save went to the save folder (or the one saved to
    // last), under the name the plan gives it.
    const QString proposed = QDir(dialogFolder(Operation::SaveDump)).filePath(planned_save_name(*identification).name);
    // The proposal is a folder with a file name, so the dialog opens in that folder with the name
    // selected if the file is there. An empty answer means the dialog was cancelled, and nothing
    // has been changed by then.
    const QString input = openFileDialog(this, tr("Write save from..."), proposed,
                                         tr("Saves (*.srm *.sav *.eep *.bin);;All files (*)"));
    if (input.isEmpty())
        return;
    startDump(Operation::SaveWrite, input);
}

void MainTab::info(QString text)
{
    // Lines of the worker and the report carry text from outside (script
    // prints, titles, the device tag): never markup.
    console->appendPlain(text);
}

void MainTab::message(MessageKind kind, QString text)
{
    console->appendMessage(kind, text);
}

void MainTab::setProgress(int ile, int max)
{
    // A new total or a count going back is the next read: its rate is its own.
    if (max != progressBar->maximum() || ile < progressBar->value() || !readClock.isValid())
        readClock.start();
    // Set only after the comparison above, which needs the previous report's figures. For example,
    // 0 of 4096 after 0 of 1 starts the clock, 1024 of 4096 lets it run on, and a second read's 0
    // of 4096 starts it again. The range precedes the value because QProgressBar ignores a value
    // outside its range.
    progressBar->setMinimum(0);
    progressBar->setMaximum(max);
    progressBar->setValue(ile);
    // The closing reports (1 of 1) and the busy indicator (0 of 0) are no read.
    progressBar->setFormat(max > 1 && ile <= max
                               ? QStringLiteral("%p%, ") + read_progress_text(ile, max, readClock.elapsed())
                               : QStringLiteral("%p%"));
}

void MainTab::setEnabledButtons(bool stan)
{
    actionsEnabled = stan;
    applyButtonStates();
}

void MainTab::setBlocked(bool on)
{
    blocked = on;
    applyButtonStates();
}

void MainTab::applyButtonStates()
{
    // What the panel shows is what the running operation was given.
    settings->setEnabled(actionsEnabled && !reporting);
    library->setEnabled(actionsEnabled && !reporting);
    // The panel and the folders above leave out blocked, so they can still be edited while the
    // other page works; only what would start something is held back.
    const bool actions = actionsEnabled && !blocked && !reporting;
    infoButton->setEnabled(actions);
    dumpButton->setEnabled(actions);
    readRamButton->setEnabled(actions);
    flashButton->setEnabled(actions);
    writeRamButton->setEnabled(actions);
    shelfBox->setEnabled(actions);
    // Cancel follows actionsEnabled alone: neither a block from the other page nor the reporting
    // flag turns it on.
    cancelButton->setEnabled(!actionsEnabled);
}

void MainTab::setRunning(bool on)
{
    // Taken before the flag changes, since announceBusy compares the old state with the new one.
    // The buttons do not depend on running, so a caller sets them separately with
    // setEnabledButtons.
    const bool wasBusy = running || reporting;
    running = on;
    announceBusy(wasBusy);
}

void MainTab::setReporting(bool on)
{
    const bool wasBusy = running || reporting;
    reporting = on;
    // The buttons are brought up to date before the signal, so its receivers find the page already
    // in its new state.
    applyButtonStates();
    announceBusy(wasBusy);
}

void MainTab::announceBusy(bool wasBusy)
{
    // Only a change of the combined state is announced: if a report ends while running is already
    // true, the page stays busy and no signal goes out, so the other page is not released in
    // between.
    const bool busy = running || reporting;
    if (busy != wasBusy)
        emit runningChanged(busy);
}

void MainTab::showOutcome(Outcome outcome)
{
    // The outcome comes just before the thread body returns: the result is
    // complete.
    OperationEnd end;
    end.console = console;
    end.progress = progressBar;
    end.worker = dumpJob;
    // The outcome is captured by value, so the function does not depend on this call's locals.
    // With a shelf under way shelfDumpEnded takes over, and the page is not put back to idle here
    // between two cartridges.
    end.backToIdle = [this, outcome] {
        if (shelf.on) {
            shelfDumpEnded(outcome);
            return;
        }
        setEnabledButtons(true);
        setRunning(false);
    };
    // Only the two dumps name a file they made; a save write puts its data on the cartridge and
    // leaves that field alone. A new operation needs a case here to get verdict texts.
    switch (dumpJob->settings.operation) {
    case Operation::SaveWrite:
        end.succeeded = tr("The save was written");
        end.failed = tr("Writing the save failed");
        break;
    case Operation::SaveDump:
        end.succeeded = tr("The save dump succeeded");
        end.failed = tr("The save dump failed");
        end.made = dumpJob->result().file;
        break;
    case Operation::RomDump:
        end.succeeded = tr("The ROM dump succeeded");
        end.failed = tr("The ROM dump failed");
        end.made = dumpJob->result().file;
        break;
    }
    // The hint and the cancel note are appended before end_operation is called, so they stand
    // above whatever it adds to the console.
    if (dumpJob->result().noReader)
        showNoReaderHint();
    if (outcome == Outcome::Cancelled)
        info(cancel_note(dumpJob->ranSettings().operation, dumpJob->ranSettings().output, dumpJob->result()));
    end_operation(this, outcome, end);
}

QString MainTab::dialogFolder(Operation operation) const
{
    // Saves share one folder in both directions, so Write RAM looks where Read RAM puts its files.
    const QString libraryFolder = operation == Operation::RomDump ? library->romFolder() : library->saveFolder();
    // The order of the list is the order of preference. A folder that is unset or no longer exists
    // is passed over: with the library's folder deleted, the dialog starts in lastFolder, and
    // without that in the current directory.
    for (const QString &folder : {libraryFolder, lastFolder}) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::currentPath();
}

void MainTab::resetProgress()
{
    // A total of 1 keeps the bar empty with a bare percentage; 0 of 0 would show the busy
    // indicator. A following read with a larger total then differs from this maximum and starts
    // its own clock.
    setProgress(0, 1);
}
