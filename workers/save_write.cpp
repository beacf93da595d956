// The write step of a dump job: a save file written to the cartridge's save
// memory. The save that is there is read twice, the reads must agree and be
// shown to come from the save memory (save_evidence.cpp), and it is kept
// in the backups folder beside the input; only then does the board's script write the new one
// (save_write), and it is read back, compared and shown to come from the
// save memory too. The reader stays the job's from the first read to the
// last, and the cartridge is put back in its plain state whatever happened.

#include "workers/dump_run.h"

#include "cart/md_bus.h"
#include "cart/save_layout.h"
#include "cart/visible_text.h"
#include "workers/output_file.h"
#include "workers/save_bus.h"

#include <QDir>
#include <QFileInfo>

bool DumpRun::writeSave()
{
    say(MessageKind::Information, tr("Writing %1 to the cartridge's save memory (%2 bytes).")
                                      .arg(visible_text(settings.input))
                                      .arg(m_plan.writeImage.size()));
    if (!backUpSave())
        return false;
    const QString backup = visible_text(m_result.backup);
    if (cancelRequested) {
        failWrite(tr("Operation cancelled. Nothing was written; the save that was there is in %1.").arg(backup));
        return false;
    }

    m_scriptEntry = QStringLiteral("save_write");
    m_readLabel = tr("Writing save");
    m_scriptInput = m_plan.writeImage;
    m_result.saveWriteStarted = true;
    const bool written = readCartridge(false);
    m_scriptInput.clear();
    freeBuffer();
    if (!written) {
        restorePlainState();
        failWrite(tr("The save may be partly written. The save that was there is in %1.").arg(backup));
        return false;
    }
    return readBackSave();
}

bool DumpRun::backUpSave()
{
    const auto noBackup = [this](const QString &why) {
        fail(tr("No backup, so nothing was written."));
        m_result.reason = tr("No backup, so nothing was written: %1.").arg(why);
        return false;
    };
    // Read twice: two reads that differ show a flaky contact; the evidence
    // after them, a reader that did not switch save RAM on.
    m_scriptEntry = QStringLiteral("save_dump");
    m_readLabel = tr("Backing up save");
    if (!readCartridge(false)) {
        fail(tr("The cartridge's save could not be read for a backup: nothing was written."));
        return noBackup(cancelRequested ? tr("the operation was cancelled") : tr("the save could not be read"));
    }
    m_readLabel = tr("Backing up save, second read");
    const bool same = readSecondTime();
    const int64_t difference = m_result.firstDifference;
    // The write's own difference, if any, is the read back's.
    m_result.readTwice = false;
    m_result.firstDifference = -1;
    if (!same) {
        if (difference >= 0 && m_plan.saveKind == SaveKind::Eeprom)
            return noBackup(tr("two reads of the save differ first at EEPROM address %1")
                                .arg(bus_address_text(difference)));
        if (difference >= 0)
            return noBackup(tr("two reads of the save differ first at bus address %1")
                                .arg(bus_address_text(m_plan.saveBase + difference)));
        return noBackup(cancelRequested ? tr("the operation was cancelled")
                                        : tr("the save could not be read a second time"));
    }
    if (saveRamInPlay() && !proveSaveRead(dumpBuffer, bufferSize, tr("the backup")))
        return noBackup(tr("nothing shows that the save read came from the save memory"));

    const QString backup = m_plan.backup;
    QString reason;
    // The backups' folder is made for the first one; a folder that cannot
    // be made fails the write below, which says why.
    QDir().mkpath(QFileInfo(backup).path());
    if (!write_output(backup, reinterpret_cast<const char *>(dumpBuffer), bufferSize, reason,
                      ExistingOutput::Keep)) {
        fail(saveErrorLine(backup, reason));
        return noBackup(tr("%1 could not be written (%2)").arg(visible_text(backup), reason));
    }
    say(MessageKind::Information, tr("Backup of the save that was there: %1").arg(visible_text(backup)));
    m_path = backup;
    m_result.backup = backup;
    freeBuffer();
    return true;
}

bool DumpRun::readBackSave()
{
    const QString backup = visible_text(m_result.backup);
    say(MessageKind::Information, tr("Reading the save back to compare."));
    m_scriptEntry = QStringLiteral("save_dump");
    m_readLabel = tr("Reading back");
    if (!readCartridge(false)) {
        failWrite(tr("The save was written but could not be read back. The save that was there is in %1.")
                      .arg(backup));
        return false;
    }
    const QByteArray &meant = m_plan.writeImage;
    const uint32_t bytes = uint32_t(qMin<int64_t>(bufferSize, meant.size()));
    for (uint32_t i = 0; i < bytes; ++i) {
        if (!is_save_byte(m_plan.saveKind, i) || dumpBuffer[i] == uint8_t(meant.at(int(i))))
            continue;
        const bool eeprom = m_plan.saveKind == SaveKind::Eeprom;
        m_result.firstDifference = i;
        failWrite(tr("The save reads back different from what was written, first at %1 %2 (written %3, read "
                     "%4). The save that was there is in %5: write it back with write-save.")
                      .arg(eeprom ? tr("EEPROM address") : tr("bus address"),
                           bus_address_text(eeprom ? int64_t(i) : m_plan.saveBase + i),
                           byte_text(uint8_t(meant.at(int(i)))), byte_text(dumpBuffer[i]),
                           backup));
        return false;
    }
    if (saveRamInPlay() && !proveSaveRead(dumpBuffer, bufferSize, tr("the read back"))) {
        failWrite(tr("Nothing shows that the read back came from the save memory, so the write is not known to "
                     "have taken. The save that was there is in %1.")
                      .arg(backup));
        return false;
    }
    m_result.verdictLine = tr("Save written: %1 bytes, read back the same.").arg(meant.size());
    return true;
}

void DumpRun::failWrite(const QString &text)
{
    fail(text);
    m_result.reason = text;
}
