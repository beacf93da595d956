#include "ui/dump_launch.h"

#include "script/mapper_choice.h"
#include "ui/console.h"
#include "ui/main_tab.h"
#include "ui/settings.h"
#include "workers/famicom_thread.h"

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
    startDump(RomDump, tr("MD Rom (*.md)"));
}

void MainTab::push_read_ram()
{
    startDump(SaveDump, tr("MD Save (*.srm)"));
}

void MainTab::startDump(int32_t operation, const QString &filter)
{
    const QString scriptPath = mapper_script_path(programDir, settings->getMMCType());
    if (!QFileInfo(scriptPath).isFile()) {
        info(tr("Not exists script file :"));
        info(scriptPath);
        console->appendLine(QStringLiteral("<hr><br>"));
        return;
    }

    // Some dialogs return a typed name as it is, suffix or not.
    const QString outputPath = with_default_suffix(
        saveFileDialog(this, tr("Read ROM to..."), QStringLiteral("."), filter), filter_suffix(filter));
    if (outputPath.isEmpty())
        return;

    // The worker's thread reads these only after the start below.
    famicomThread->scriptPath = scriptPath;
    famicomThread->outputPath = outputPath;
    famicomThread->operation = operation;
    famicomThread->romSize = uint32_t(settings->getRomSize());
    famicomThread->saveSize = uint32_t(settings->getSAVSize());

    setEnabledButtons(false);
    setRunning(true);
    famicomThread->startOperation();
    info(tr("Reading data from ROM to file:") + QLatin1Char('\n') + outputPath);
}
