#include "app/tab_dialog.h"

#include "cart/visible_text.h"
#include "device/readers_in_use.h"
#include "ui/firmware_update_tab.h"
#include "ui/main_tab.h"
#include "ui/stored_settings.h"
#include "ui/tab_about.h"
#include "workers/dump_job.h"
#include "workers/info_thread.h"
#include "workers/reader_watch.h"
#include "workers/update_thread.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr unsigned long kDumpStopWaitMs = 3000;

} // namespace

TabDialog::TabDialog(QWidget *parent)
    : QDialog(parent)
    , readersInUse(std::make_shared<ReadersInUse>())
{
    askToClose = [this](const QString &question) {
        return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No)
            == QMessageBox::Yes;
    };
    tellBeforeClosing = [this](const QString &notice) {
        QMessageBox::information(this, windowTitle(), notice);
    };

    // The product's name as its console's first line gives it; no build
    // date, so that two builds of one source are the same program.
    setWindowTitle(tr("Vireo Driver Series for MD 3.0"));

    tabWidget = new QTabWidget;
    // One page per line, each built completely before the next.
    mdPage = new MainTab;
    tabWidget->addTab(mdPage, tr("&MD"));
    updatePage = new FirmwareUpdateTab;
    tabWidget->addTab(updatePage, tr("&Update"));
    tabWidget->addTab(new TabAbout, tr("&About"));

    // Both pages drive the same reader through process-wide device state, so
    // while one runs an operation the other starts nothing.
    connect(mdPage, &MainTab::runningChanged, updatePage, &FirmwareUpdateTab::setBlocked);
    connect(updatePage, &FirmwareUpdateTab::runningChanged, mdPage, &MainTab::setBlocked);
    mdPage->worker()->readersInUse = readersInUse;
    mdPage->reportThread()->readersInUse = readersInUse;
    updatePage->worker()->readersInUse = readersInUse;

    auto *layout = new QVBoxLayout;
    layout->addWidget(tabWidget);
    // However small the window is dragged or set, the pages keep the room
    // their layouts need, also once a page's content or the font changes.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    setLayout(layout);

    // Where the last run left the window; a size below what the pages need
    // now is grown by the layout.
    const QByteArray geometry =
        QByteArray::fromBase64(StoredSettings::read().value(QStringLiteral("window/geometry")).toLatin1());
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void TabDialog::done(int result)
{
    // A file that could not be read is left for the user to look at, as the
    // panel leaves it.
    StoredSettings stored = StoredSettings::read();
    if (!stored_settings_path().isEmpty() && !stored.broken()) {
        stored.setValue(QStringLiteral("window/geometry"), QString::fromLatin1(saveGeometry().toBase64()));
        stored.write();
    }
    QDialog::done(result);
}

void TabDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TabDialog::operationRunning() const
{
    return mdPage->isRunning() || updatePage->isRunning();
}

void TabDialog::watchReaders()
{
    if (readerWatch)
        return;
    // A child of the window: stopped and awaited when the window goes.
    readerWatch = new ReaderWatch(readersInUse, this);
    // A reader alone is named by its label; beside another, by its root too.
    connect(readerWatch, &ReaderWatch::connected, mdPage,
            [this](const QString &label, const QString &root, const QString &tag, bool alone) {
                const QString line = alone ? tr("Reader connected: %1 firmware %2").arg(visible_text(label),
                                                                                        visible_text(tag))
                                           : tr("Reader connected: %1 at %2 firmware %3")
                                                 .arg(visible_text(label), visible_text(root), visible_text(tag));
                mdPage->message(MessageKind::Information, line);
                mdPage->readerChanged(root);
            });
    connect(readerWatch, &ReaderWatch::removed, mdPage,
            [this](const QString &label, const QString &root, bool alone) {
                const QString line = alone ? tr("Reader removed.")
                                           : tr("Reader removed: %1 at %2.").arg(visible_text(label),
                                                                                 visible_text(root));
                mdPage->message(MessageKind::Information, line);
                mdPage->readerChanged(root);
            });
    readerWatch->start(QThread::LowPriority);
}

void TabDialog::reject()
{
    if (updatePage->isRunning()) {
        if (!askToClose(tr("A firmware update is running; closing now interrupts it. Close anyway?")))
            return;
        // The update cannot be stopped halfway; it ends with the program.
        tellBeforeClosing(tr("The reader may be left in its boot loader. "
                             "Running the update again will finish it."));
    } else if (mdPage->isRunning()) {
        if (!askToClose(tr("A dump is running; closing now loses it. Close anyway?")))
            return;
        // Stopped and awaited, so the output file is never left half written.
        // A cancelled script stops at once; a run still going after the
        // bounded wait is stuck on a reader that does not answer, and the
        // program then ends with it still running, as after an update.
        mdPage->worker()->canceled();
        mdPage->worker()->wait(kDumpStopWaitMs);
    }
    QDialog::reject();
}
