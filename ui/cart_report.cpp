#include "ui/main_tab.h"

#include "cart/options.h"
#include "ui/settings.h"
#include "workers/info_thread.h"

void MainTab::push_info()
{
    if (infoThread->isRunning())
        return;
    setReporting(true);
    infoThread->start();
}

void MainTab::infoFinished()
{
    const InfoReport &report = infoThread->report();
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
    setReporting(false);
}
