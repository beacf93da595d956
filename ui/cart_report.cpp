#include "ui/main_tab.h"

#include "cart/nointro.h"
#include "cart/options.h"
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
    // The panel's list ends at 40 Mbit: a size it does not offer leaves the
    // ROM size as it was and the mapper NORMAL.
    if (report.mapperPreset >= 0) {
        const bool listed = find_option_by_value(kRomSizes, report.romSizePreset) != nullptr;
        settings->selectMMCType(listed ? report.mapperPreset : mmc_types[0].value);
    }
    if (report.savTypePreset >= 0)
        settings->selectSAVType(report.savTypePreset);
    if (report.savSizePreset >= 0)
        settings->selectSAVSize(report.savSizePreset);
}
