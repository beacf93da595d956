#include "ui/main_tab.h"

#include "script/mapper_choice.h"
#include "ui/console.h"
#include "ui/settings.h"
#include "workers/famicom_thread.h"

#include <QFileInfo>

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

    const QString outputPath = saveFileDialog(this, tr("Read ROM to..."), QStringLiteral("."), filter);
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
