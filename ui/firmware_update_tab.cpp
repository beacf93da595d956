/*
 * Lets the user start a firmware update and follows it to its end. A press disables the button and
 * starts the worker thread, whose signals fill the console and the progress bar; its one question
 * comes back to the GUI thread and holds the worker until answered. showOutcome waits for the
 * thread before it reads the result and hands the return to idle to end_operation.
 */
#include "ui/firmware_update_tab.h"

#include "cart/visible_text.h"
#include "ui/console.h"
#include "ui/no_reader_hint.h"
#include "ui/operation_end.h"
#include "ui/question.h"
#include "workers/update_thread.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

FirmwareUpdateTab::FirmwareUpdateTab(QWidget *parent)
    : QWidget(parent)
    , confirm(ask_yes_or_no)
{
    console = new Console(this);
    progressBar = new QProgressBar(this);
    updateButton = new QPushButton(tr("Update &Firmware"), this);

    buttonColumn = new QVBoxLayout;
    consoleColumn = new QVBoxLayout;
    progressRow = new QHBoxLayout;
    mainColumn = new QVBoxLayout;
    buttonColumn->addWidget(updateButton);
    consoleColumn->addWidget(console);
    progressRow->addWidget(progressBar);
    mainColumn->addLayout(buttonColumn);
    mainColumn->addLayout(consoleColumn);
    mainColumn->addLayout(progressRow);
    setLayout(mainColumn);

    connect(updateButton, &QPushButton::clicked, this, &FirmwareUpdateTab::push_update);

    // The worker outlives the page: it has no parent and is never deleted.
    updateThread = new UpdateThread;
    connect(updateThread, &UpdateThread::set_progress, this, &FirmwareUpdateTab::setProgress);
    connect(updateThread, &UpdateThread::finished, this, &FirmwareUpdateTab::showOutcome);
    connect(updateThread, &UpdateThread::log, this, &FirmwareUpdateTab::message);
    // The worker waits for the answer; the question is the GUI thread's.
    updateThread->set_confirmation([this](const UpdateOffer &offer) {
        // The lambda may hold references to yes and offer because this call does not return before
        // it has run. Made on the GUI thread it would deadlock, and so would a question asked
        // after the finished signal, since showOutcome then blocks the GUI thread in wait().
        bool yes = false;
        QMetaObject::invokeMethod(
            this, [&] { yes = askToUpdate(offer); },
            Qt::BlockingQueuedConnection);
        return yes;
    });

    resetProgress();

    console->appendPlain(tr("First turn off anti-virus software."));
    console->appendPlain(tr("Next press \"Update Firmware\" to update firmware."));
    console->appendPlain(tr("\r\n"));
}

void FirmwareUpdateTab::push_update()
{
    // The button goes off and runningChanged(true) goes out before the thread starts, so neither a
    // second press nor the other page can get in between.
    setEnabledButtons(false);
    setRunning(true);
    resetProgress();
    updateThread->start(QThread::NormalPriority);
    info(tr("Starting update firmware , pelase wait..."));
}

bool FirmwareUpdateTab::askToUpdate(const UpdateOffer &offer)
{
    if (offer.action == UpdateOffer::Action::RestartIntoApplication)
        return confirm(this, tr("The reader runs the boot loader %1, which this package cannot update.\n\n"
                                "Restart it into its application firmware? Nothing is written.")
                                 .arg(visible_text(offer.readerFirmware)));
    // One arg call fills both places in a single pass: a "%2" inside the reader's own tag stays
    // text, where chained calls would replace it.
    return confirm(this, tr("Update the reader's firmware from %1 to %2?\n\n"
                            "The reader restarts into its boot loader and back; do not unplug it until the "
                            "update has ended.")
                             .arg(visible_text(offer.readerFirmware), offer.packageFirmware));
}

void FirmwareUpdateTab::info(QString text)
{
    // Lines of the worker carry the reader's own tag: never markup.
    console->appendPlain(text);
}

void FirmwareUpdateTab::message(MessageKind kind, QString text)
{
    console->appendMessage(kind, text);
}

void FirmwareUpdateTab::setEnabledButtons(bool stan)
{
    buttonEnabled = stan;
    applyButtonState();
}

void FirmwareUpdateTab::setBlocked(bool on)
{
    blocked = on;
    applyButtonState();
}

void FirmwareUpdateTab::setProgress(int ile, int max)
{
    // The range comes before the value: QProgressBar ignores a value outside its current range,
    // such as 50 while the maximum is still 1.
    progressBar->setMinimum(0);
    progressBar->setMaximum(max);
    progressBar->setValue(ile);
}

void FirmwareUpdateTab::showOutcome(Outcome outcome)
{
    // The outcome is the worker's last signal; what it found is complete
    // once it has returned.
    updateThread->wait();
    if (updateThread->readerMissing()) {
        for (const QString &line : no_reader_hint_lines())
            message(MessageKind::Information, line);
    }
    OperationEnd end;
    end.console = console;
    end.progress = progressBar;
    // Once it has ended, the other page may use the reader without meeting
    // this update.
    end.worker = updateThread;
    end.backToIdle = [this] {
        setEnabledButtons(true);
        setRunning(false);
    };
    end.succeeded = tr("The firmware update succeeded");
    end.failed = tr("The firmware update failed");
    end_operation(this, outcome, end);
}

void FirmwareUpdateTab::applyButtonState()
{
    // Two independent conditions: when the other page ends and clears blocked during an update,
    // buttonEnabled is still false and the button stays off.
    updateButton->setEnabled(buttonEnabled && !blocked);
}

void FirmwareUpdateTab::setRunning(bool on)
{
    if (running == on)
        return;
    // Stored before the signal, so a slot that calls isRunning() sees the new state.
    running = on;
    emit runningChanged(on);
}

void FirmwareUpdateTab::resetProgress()
{
    // 0 of 1 is an empty bar; a maximum of 0 would show the busy indicator.
    setProgress(0, 1);
}
