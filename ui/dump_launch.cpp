#include "ui/dump_launch.h"

#include "cart/visible_text.h"
#include "ui/console.h"
#include "ui/main_tab.h"
#include "ui/settings.h"
#include "ui/stored_settings.h"
#include "workers/cancel_note.h"
#include "workers/dump_job.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

QString filter_suffix(const QString &filter)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    return pattern.match(filter).captured(1);
}

QString with_default_suffix(const QString &path, const QString &suffix)
{
    // An existing file was chosen as it is, and the dialog asked before
    // replacing that one and no other.
    if (path.isEmpty() || suffix.isEmpty() || QFileInfo::exists(path))
        return path;
    const QString name = QFileInfo(path).fileName();
    // A leading dot marks a hidden file, not a suffix; "name." asks for none.
    if (name.isEmpty() || name.lastIndexOf(QLatin1Char('.')) > 0)
        return path;
    return path + QLatin1Char('.') + suffix;
}

QString ask_output_file(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(filter_suffix(filter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void MainTab::push_read_rom()
{
    if (shelfBox->isChecked())
        startShelf(Operation::RomDump);
    else
        startDump(Operation::RomDump);
}

void MainTab::push_read_ram()
{
    if (shelfBox->isChecked())
        startShelf(Operation::SaveDump);
    else
        startDump(Operation::SaveDump);
}

void MainTab::startDump(Operation operation, const QString &input)
{
    // What the user chose by hand since the last identification wins; the
    // rest comes from the identification the job makes when none is at hand.
    DumpSettings wanted;
    wanted.operation = operation;
    wanted.input = input;
    wanted.mapper = settings->mmcTypeChosen() ? settings->getMMCType() : -1;
    wanted.romSize = settings->romSizeChosen() ? uint32_t(settings->getRomSize()) : 0;
    wanted.saveSize = settings->savSizeChosen() ? uint32_t(settings->getSAVSize()) : 0;
    wanted.saveLayout = settings->getSaveLayout();
    wanted.saveLayoutGiven = operation == Operation::SaveWrite && settings->saveLayoutChosen();
    wanted.readTwice = settings->getReadTwice();
    wanted.choicesInPanel = true;
    // A report beside each dump, unless the settings file says "report=false" under [dump].
    wanted.report = StoredSettings::read().value(QStringLiteral("dump/report")) != QLatin1String("false");

    // The job's thread reads these only after the start below.
    dumpJob->settings = wanted;
    dumpJob->programDir = programDir;
    dumpJob->identification = identification;
    identification.reset();
    setEnabledButtons(false);
    setRunning(true);
    resetProgress();
    dumpJob->startPlan();
}

void MainTab::dumpPlanned(bool ok)
{
    // planned() is the last signal of a plan.
    dumpJob->wait();
    const DumpPlan &plan = dumpJob->plan();
    const bool rom = plan.operation == Operation::RomDump;
    if (dumpJob->identification)
        applyPresets(*dumpJob->identification, true);
    bool go = ok;
    // Cancel pressed while the cartridge was identified.
    if (go && dumpJob->cancelRequested) {
        go = false;
        info(tr("Operation cancelled."));
        info(cancel_note(dumpJob->settings.operation, QString(), DumpResult()));
    }
    if (go && plan.readsUndeclaredSave) {
        go = confirm(this, tr("The cartridge's header declares no save memory. Read %1 bytes of the save area "
                              "anyway?")
                               .arg(plan.size));
        if (!go)
            info(tr("Nothing was read."));
    }
    if (go && plan.operation == Operation::SaveWrite) {
        // The write needs no file to be named: it asks before touching the save.
        const QString cartridge = dumpJob->identification ? dumpJob->identification->overseasName.simplified()
                                                          : QString();
        // The file's name is anything the file system allows: a bidi
        // override in it would turn the question around.
        go = confirm(this, tr("Write %1 to the save memory of the cartridge \"%2\"? The save that is there now is "
                              "kept first in %3.")
                               .arg(visible_text(QDir::toNativeSeparators(dumpJob->settings.input)), cartridge,
                                    visible_text(QDir::toNativeSeparators(plan.backup))));
        if (!go) {
            info(tr("Nothing was written."));
            console->appendRule();
            setEnabledButtons(true);
            setRunning(false);
            return;
        }
        dumpJob->startPlannedDump(QString());
        return;
    }
    QString outputPath;
    if (go) {
        // The suffix is the one the plan's name has (save_suffix decides it once).
        const QString suffix = QFileInfo(plan.name.name).suffix();
        const QString filter = rom                              ? tr("MD Rom (*.md)")
                               : suffix == QLatin1String("eep") ? tr("MD EEPROM save (*.eep)")
                                                                : tr("MD Save (*.srm)");
        const QString folder = dialogFolder(plan.operation);
        // Some dialogs return a typed name as it is, suffix or not.
        outputPath = with_default_suffix(
            saveFileDialog(this, tr("Read ROM to..."), QDir(folder).filePath(plan.name.name), filter),
            filter_suffix(filter));
    }
    if (outputPath.isEmpty()) {
        if (dumpJob->result().noReader)
            showNoReaderHint();
        // Nothing was started: the page is idle again; a plan that failed
        // has said why.
        if (!ok || plan.readsUndeclaredSave || dumpJob->cancelRequested)
            console->appendRule();
        setEnabledButtons(true);
        setRunning(false);
        return;
    }
    lastFolder = QFileInfo(outputPath).absolutePath();
    // The user chose the folder: the settings file is written, even over
    // one that could not be read.
    StoredSettings stored = StoredSettings::read();
    stored.setValue(QStringLiteral("dump/folder"), lastFolder);
    stored.write();
    dumpJob->startPlannedDump(outputPath);
}
