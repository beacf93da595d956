// The cartridge in the slot against the identification a dump plans from:
// a cartridge swapped, or a reader pulled and another plugged in, between
// the identification and the operation must not have the operation planned
// for the first one. One 512-byte read tells.

#include "workers/dump_run.h"

#include "device/reader_link.h"
#include "device/reader_session.h"

#include <cstring>

bool DumpRun::slotHoldsIdentified(QString *why)
{
    const InfoReport &report = *identification;
    if (report.reader.bound() && !m_link->binding().same_mount(report.reader)) {
        *why = tr("The reader is not the one the cartridge was identified on");
        return false;
    }
    alignas(4096) uint8_t slot[kSlotHeaderBytes];
    if (m_link->read(0, slot, kSlotHeaderBytes) != kSlotHeaderBytes) {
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

void DumpRun::dropStaleIdentification()
{
    QString why = tr("No reader is there now");
    switch (m_link->open(m_session)) {
    case ReaderLink::Opened::NotFound:
        break;
    case ReaderLink::Opened::Busy:
        // A reader another program has: the operation says so when it runs.
        return;
    case ReaderLink::Opened::Found:
        why = tr("The reader did not take its initialise");
        if (m_link->initialise() && slotHoldsIdentified(&why))
            return;
        break;
    }
    say(MessageKind::Information, tr("%1: identifying it again.").arg(why));
    identification.reset();
    m_slotChecked = false;
}
