// The write step of a dump job: a save file written to the cartridge's save
// memory. The save that is there is read first and kept beside the input,
// then the board's script writes the new one (save_write), then it is read
// back and compared. The reader stays the job's from the first read to the
// last, and save RAM is switched off at the end whatever happened.

#include "workers/dump_job.h"

#include "cart/save_layout.h"
#include "cart/visible_text.h"
#include "device/device.h"
#include "device/reader_session.h"
#include "script/script_process.h"
#include "workers/output_file.h"
#include "workers/reader_busy.h"

#include <QFileInfo>

namespace {

// The save RAM register: bit 0 switches save RAM onto the bus, bit 1
// protects it from writes.
constexpr int32_t kSaveControl = 0xA130F1;

QString hex_bus_address(int64_t address)
{
    return QStringLiteral("0x") + QString::number(address, 16).toUpper().rightJustified(6, QLatin1Char('0'));
}

} // namespace

bool DumpJob::writeSave()
{
    const QString backup = m_plan.backup;
    say(MessageKind::Information, tr("Writing %1 to the cartridge's save memory (%2 bytes).")
                                      .arg(visible_text(settings.input))
                                      .arg(m_plan.writeImage.size()));

    // The save that is there now, kept before anything is written.
    m_scriptEntry = QStringLiteral("save_dump");
    m_readLabel = tr("Backing up save");
    if (!readCartridge(false)) {
        fail(tr("The cartridge's save could not be read for a backup: nothing was written."));
        return false;
    }
    QString reason;
    if (!write_output(backup, reinterpret_cast<const char *>(dumpBuffer), bufferSize, reason,
                      ExistingOutput::Keep)) {
        fail(saveErrorLine(backup, reason));
        fail(tr("No backup, so nothing was written."));
        return false;
    }
    say(MessageKind::Information, tr("Backup of the save that was there: %1").arg(visible_text(backup)));
    m_path = backup;
    freeBuffer();
    if (cancelRequested) {
        fail(tr("Operation cancelled. Nothing was written."));
        return false;
    }

    m_scriptEntry = QStringLiteral("save_write");
    m_readLabel = tr("Writing save");
    m_scriptInput = m_plan.writeImage;
    const bool written = readCartridge(false);
    m_scriptInput.clear();
    freeBuffer();
    if (!written) {
        switchSaveOff();
        fail(tr("The save may be partly written. The save that was there is in %1.").arg(visible_text(backup)));
        return false;
    }

    say(MessageKind::Information, tr("Reading the save back to compare."));
    m_scriptEntry = QStringLiteral("save_dump");
    m_readLabel = tr("Reading back");
    if (!readCartridge(false)) {
        fail(tr("The save was written but could not be read back. The save that was there is in %1.")
                 .arg(visible_text(backup)));
        return false;
    }
    const QByteArray &meant = m_plan.writeImage;
    const uint32_t bytes = uint32_t(qMin<int64_t>(bufferSize, meant.size()));
    for (uint32_t i = 0; i < bytes; ++i) {
        if (!is_save_byte(m_plan.saveKind, i) || dumpBuffer[i] == uint8_t(meant.at(int(i))))
            continue;
        const bool eeprom = m_plan.saveKind == SaveKind::Eeprom;
        m_result.firstDifference = i;
        fail(tr("The save reads back different from what was written, first at %1 %2 (written 0x%3, read 0x%4). "
                "The save that was there is in %5: write it back with write-save.")
                 .arg(eeprom ? tr("EEPROM address") : tr("bus address"),
                      hex_bus_address(eeprom ? int64_t(i) : int64_t(0x200000) + i),
                      QString::number(uint8_t(meant.at(int(i))), 16).toUpper().rightJustified(2, QLatin1Char('0')),
                      QString::number(dumpBuffer[i], 16).toUpper().rightJustified(2, QLatin1Char('0')),
                      visible_text(backup)));
        return false;
    }
    m_result.verdictLine = tr("Save written: %1 bytes, read back the same.").arg(meant.size());
    return true;
}

void DumpJob::switchSaveOff()
{
    // The script could not do it itself (it was stopped, or failed before):
    // save RAM left on over ROM, and writable, is what must not stay.
    if (!find_device("c:"))
        return;
    const ReaderClaim claim(device_state.driveRoot, m_session);
    if (!claim.held() || init_device() == 0)
        return;
    const int32_t address = kSaveControl;
    const int32_t value = 0;
    if (dev_write && dev_write(&address, &value, 1) > 0)
        say(MessageKind::Information, tr("Save RAM switched off."));
}
