#include "ui/main_tab.h"

#include "cart/options.h"
#include "ui/no_reader_hint.h"
#include "ui/settings.h"
#include "workers/info_thread.h"

void MainTab::push_info()
{
    if (infoThread->isRunning())
        return;
    setReporting(true);
    resetProgress();
    infoThread->start();
}

void MainTab::infoFinished()
{
    const InfoReport &report = infoThread->report();
    const bool write = writeAfterInfo;
    writeAfterInfo = false;
    // Write RAM's identification, like a dump's, leaves what the user chose
    // by hand.
    applyPresets(report, write);
    if (report.outcome == InfoReport::NoDevice)
        showNoReaderHint();
    // The next dump is of the cartridge just identified.
    if (report.outcome == InfoReport::Identified)
        identification = report;
    else
        identification.reset();
    setReporting(false);
    // A cartridge that was not identified is not written: the report said why.
    if (write && identification)
        askForSaveToWrite();
}

void MainTab::showNoReaderHint()
{
    for (const QString &line : no_reader_hint_lines())
        message(MessageKind::Information, line);
}

void MainTab::readerChanged(const QString &root)
{
    if (!identification || identification->reader.root() != root.toStdString())
        return;
    identification.reset();
    message(MessageKind::Information,
            tr("The reader of the last Info changed: the next dump identifies the cartridge again."));
}

void MainTab::applyPresets(const InfoReport &report, bool keepChoices)
{
    // A dump's identification leaves what the user chose by hand; the Info
    // button sets everything it found.
    if (report.romSizePreset >= 0 && !(keepChoices && settings->romSizeChosen()))
        settings->selectRomSize(report.romSizePreset);
    // The panel's list ends at 40 Mbit: a size it does not offer leaves the
    // ROM size as it was and the mapper NORMAL.
    if (report.mapperPreset >= 0 && !(keepChoices && settings->mmcTypeChosen())) {
        const bool listed = find_option_by_value(kRomSizes, report.romSizePreset) != nullptr;
        settings->selectMMCType(listed ? report.mapperPreset : mmc_types[0].value);
    }
    if (report.savTypePreset >= 0)
        settings->selectSAVType(report.savTypePreset);
    if (report.savSizePreset >= 0 && !(keepChoices && settings->savSizeChosen()))
        settings->selectSAVSize(report.savSizePreset);
    if (!keepChoices)
        settings->forgetChoices();
}
