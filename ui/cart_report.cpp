#include "ui/main_tab.h"

#include "cart/nointro.h"
#include "ui/console.h"
#include "ui/settings.h"
#include "workers/info_report.h"

void MainTab::push_info()
{
    const QString rule = QString::fromLatin1(kClosingRule);
    const InfoReport report = run_info_report(
        [this, &rule](const QString &message) {
            if (message == rule)
                console->appendLine(message);
            else
                info(message);
        },
        &NoIntroDatabase::shared());
    if (report.romSizePreset >= 0)
        settings->selectRomSize(report.romSizePreset);
    if (report.mapperPreset >= 0)
        settings->selectMMCType(report.mapperPreset);
}
