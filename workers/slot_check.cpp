// The cartridge in the slot against the identification a dump plans from:
// a cartridge swapped, or a reader pulled and another plugged in, between
// the identification and the operation must not have the operation planned
// for the first one. One 512-byte read tells.

#include "workers/dump_job.h"

#include "device/device.h"
#include "device/reader_session.h"

#include <cstring>

bool DumpJob::slotHoldsIdentified(QString *why)
{
    const InfoReport &report = *identification;
    if (report.reader.bound() && !device_binding.same_mount(report.reader)) {
        *why = tr("The reader is not the one the cartridge was identified on");
        return false;
    }
    alignas(4096) uint8_t slot[kSlotHeaderBytes];
    if (!dev_read || dev_read(0, slot, kSlotHeaderBytes) != kSlotHeaderBytes) {
        *why = tr("The cartridge's header could not be read again");
        return false;
    }
    if (report.slotHeader.size() != kSlotHeaderBytes
        || std::memcmp(slot, report.slotHeader.constData(), kSlotHeaderBytes) != 0) {
        *why = tr("The cartridge in the reader is not the one identified before: its header differs");
        return false;
    }
    return true;
}

void DumpJob::dropStaleIdentification()
{
    QString why = tr("No reader is there now");
    if (find_device("c:")) {
        const ReaderClaim claim(device_state.driveRoot, m_session);
        // A reader another program has: the operation says so when it runs.
        if (!claim.held())
            return;
        why = tr("The reader did not take its initialise");
        if (init_device() != 0 && slotHoldsIdentified(&why))
            return;
    }
    say(MessageKind::Information, tr("%1: identifying it again.").arg(why));
    identification.reset();
    m_slotChecked = false;
}
