/*
 * Picks the one sentence that tells what a cancelled operation left behind, from the operation,
 * the output path and how far a save write got.
 */
#include "workers/cancel_note.h"

#include "cart/visible_text.h"
#include "workers/dump_job.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// A free function has no tr() of its own, so the context is named here.
QString text(const char *source)
{
    return QCoreApplication::translate("CancelNote", source);
}

} // namespace

QString cancel_note(Operation operation, const QString &output, const DumpResult &result)
{
    if (operation != Operation::SaveWrite) {
        if (!output.isEmpty() && QFileInfo::exists(output))
            return text("No file was written: %1 was kept as it was.")
                .arg(visible_text(QDir::toNativeSeparators(output)));
        return text("No file was written.");
    }
    // Tested before the backup: once writing has begun, the sentence below that calls the save
    // unchanged would be wrong.
    if (result.saveWriteStarted)
        return text("The save on the cartridge may be partly written; the save that was there is in %1.")
            .arg(visible_text(QDir::toNativeSeparators(result.backup)));
    if (!result.backup.isEmpty())
        return text("The save on the cartridge was not changed; the save that was there is also in %1.")
            .arg(visible_text(QDir::toNativeSeparators(result.backup)));
    return text("The save on the cartridge was not changed, and no backup was written.");
}
