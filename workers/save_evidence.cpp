// What shows that a read of save RAM came from the save memory, and the
// cartridge's plain state written back by the job itself.
//
// A read of save RAM that the reader made with save RAM switched off (a
// command it dropped) looks like any save: the ROM's bytes on a large ROM,
// the empty bus on a small one. Two such reads agree, so they prove nothing.
// What does: the bus at the save's addresses read with save RAM switched
// off differs from the read made with it switched on. Where the two cannot
// differ (a blank save over an empty bus), a write may probe the memory: one
// byte changed, read back, put back, read back, and the save read again while
// the memory is so shown to answer.

#include "workers/dump_run.h"

#include "cart/md_bus.h"
#include "cart/save_layout.h"
#include "device/reader_link.h"
#include "device/reader_session.h"
#include "workers/save_bus.h"

#include <QtGlobal>

#include <cstring>

namespace {

constexpr size_t kBufferAlignment = 4096;
// A probe's byte that does not come back as written is written again this
// many times before the probe is given up.
constexpr int kProbeRestoreTries = 3;

// A page-aligned buffer for the reader's data file.
class BusBuffer
{
public:
    explicit BusBuffer(int size)
        : m_size(size),
          m_data(static_cast<uint8_t *>(qMallocAligned(
              qMax<size_t>(kBufferAlignment, (size_t(size) + kBufferAlignment - 1) & ~(kBufferAlignment - 1)),
              kBufferAlignment)))
    {
    }
    ~BusBuffer() { qFreeAligned(m_data); }
    BusBuffer(const BusBuffer &) = delete;
    BusBuffer &operator=(const BusBuffer &) = delete;

    uint8_t *data() { return m_data; }
    bool read(ReaderLink &link, uint32_t address)
    {
        return m_data && link.read(address, m_data, uint32_t(m_size)) == m_size;
    }
    QByteArray bytes() const { return QByteArray(reinterpret_cast<const char *>(m_data), m_size); }

private:
    int m_size;
    uint8_t *m_data;
};

bool write_word(ReaderLink &link, int32_t address, int32_t value)
{
    return link.write(&address, &value, 1) == int(protocol::kBlockBytes);
}

} // namespace

bool DumpRun::reachReader()
{
    // The reader the last read worked on, and no other: the binding leads
    // only to its folder, and is not searched for again, since a search
    // could find another reader in its place.
    if (!m_link || !m_link->found())
        return false;
    // The link still holds the lock the reads took. The reader was
    // initialised for them and nobody else had it since.
    return m_link->locked() && (m_link->initialised() || m_link->initialise());
}

bool DumpRun::saveRamInPlay() const
{
    // A save the header does not describe is looked for where save RAM
    // sits, by the shipped scripts; a script of the user's own may read it
    // elsewhere.
    if (m_plan.saveKind == SaveKind::None || m_plan.saveKind == SaveKind::Unknown)
        return settings.script.isEmpty() && m_plan.operation != Operation::RomDump;
    return is_sram(m_plan.saveKind);
}

bool DumpRun::checkSaveSource()
{
    if (!m_plan.saveSwitch.exists) {
        m_result.saveUnproven = true;
        say(MessageKind::Warning, tr("This board keeps its save RAM on the bus at all times: nothing can switch it "
                                     "off to show that the save came from it."));
        return true;
    }
    switch (compareWithSaveOff(dumpBuffer, bufferSize, nullptr)) {
    case SaveEvidence::Answered:
        say(MessageKind::Information, tr("Save RAM is switched off again: its addresses read differently now, so "
                                         "the save came from the save memory."));
        return true;
    case SaveEvidence::SameAsEmptyBus:
        m_result.saveUnproven = true;
        say(MessageKind::Warning, tr("The save reads as the empty bus does with save RAM switched off: a blank save "
                                     "reads so, and so does a reader that did not switch save RAM on."));
        return true;
    case SaveEvidence::SameAsRom:
        // Read anyway, where the header declares none: what is there is the file.
        if (!is_sram(m_plan.saveKind)) {
            m_result.saveUnproven = true;
            say(MessageKind::Warning, tr("The save area reads the same with save RAM switched off: there may be no "
                                         "save memory there."));
            return true;
        }
        fail(tr("The save reads as the bus does with save RAM switched off: the reader did not switch save RAM "
                "on, or the save is not at these addresses. No file was written."));
        return false;
    case SaveEvidence::Unreadable:
        break;
    }
    fail(tr("The reader stopped answering when the save's addresses were read with save RAM switched off."));
    return false;
}

SaveEvidence DumpRun::compareWithSaveOff(const uint8_t *read, int size, QByteArray *off)
{
    // Switching save RAM off is also the plain state the operation leaves.
    const SaveSwitch &saveSwitch = m_plan.saveSwitch;
    if (!reachReader() || !write_word(*m_link, int32_t(saveSwitch.control), saveSwitch.off))
        return SaveEvidence::Unreadable;
    BusBuffer bus(size);
    if (!bus.read(*m_link, m_plan.saveBase))
        return SaveEvidence::Unreadable;
    m_plainStatePending = false;
    const uint8_t *shown = bus.data();
    if (off)
        *off = bus.bytes();
    int first = -1;
    bool uniform = true;
    for (int i = 0; i < size; ++i) {
        if (!is_save_byte(m_plan.saveKind, uint32_t(i)))
            continue;
        if (read[i] != shown[i])
            return SaveEvidence::Answered;
        if (first < 0)
            first = shown[i];
        else if (shown[i] != first)
            uniform = false;
    }
    return uniform ? SaveEvidence::SameAsEmptyBus : SaveEvidence::SameAsRom;
}

bool DumpRun::probeSave(int size, QByteArray &proven)
{
    say(MessageKind::Information, m_plan.saveSwitch.exists
                                      ? tr("The save reads as the bus does with save RAM switched off; probing one "
                                           "byte of it to show that the save memory answers.")
                                      : tr("This board keeps its save RAM on the bus at all times; probing one byte "
                                           "of it to show that the save memory answers."));
    const bool even = m_plan.saveKind == SaveKind::SramEven || m_plan.saveKind == SaveKind::SramBoth;
    const uint32_t base = m_plan.saveBase;
    const int32_t lane = int32_t(even ? base : base + 1);
    // A save RAM always on the bus needs no switching; another board's
    // switch is its own.
    const SaveSwitch &saveSwitch = m_plan.saveSwitch;
    const auto show = [this, &saveSwitch](bool on) {
        return !saveSwitch.exists
            || write_word(*m_link, int32_t(saveSwitch.control), on ? saveSwitch.on : saveSwitch.off);
    };
    BusBuffer word(2);
    const auto laneByte = [&word, even] { return word.data()[even ? 0 : 1]; };
    const auto wordOf = [even](uint8_t high, uint8_t low, uint8_t laneValue) {
        return even ? (int32_t(laneValue) << 8 | low) : (int32_t(high) << 8 | laneValue);
    };
    if (!reachReader() || !show(true) || !word.read(*m_link, base)) {
        fail(tr("The reader stopped answering during the probe of the save memory."));
        return false;
    }
    const uint8_t high = word.data()[0];
    const uint8_t low = word.data()[1];
    const uint8_t held = laneByte();
    const uint8_t probe = uint8_t(~held);
    bool taken = write_word(*m_link, int32_t(base), wordOf(high, low, probe)) && word.read(*m_link, base)
        && laneByte() == probe;
    bool restored = false;
    for (int attempt = 0; attempt < kProbeRestoreTries && !restored; ++attempt)
        restored = write_word(*m_link, int32_t(base), wordOf(high, low, held)) && word.read(*m_link, base)
            && laneByte() == held;
    BusBuffer all(size);
    const bool read = taken && restored && all.read(*m_link, base);
    show(false);
    m_plainStatePending = false;
    if (!restored) {
        fail(tr("The probe's byte at bus address %1 reads %2, not the %3 it held, and could not be put back.")
                 .arg(bus_address_text(lane), byte_text(laneByte()), byte_text(held)));
        return false;
    }
    if (!taken) {
        fail(tr("The save memory did not answer: %1 written at bus address %2 with save RAM switched on did not "
                "read back (the reader may not have switched save RAM on).")
                 .arg(byte_text(probe), bus_address_text(lane)));
        return false;
    }
    if (!read) {
        fail(tr("The reader stopped answering during the probe of the save memory."));
        return false;
    }
    proven = all.bytes();
    say(MessageKind::Information, tr("The save memory answered the probe; its byte is as it was."));
    return true;
}

bool DumpRun::proveSaveRead(const uint8_t *read, int size, const QString &what)
{
    // Save RAM that is always on can only be shown to answer by the probe.
    const SaveEvidence evidence =
        m_plan.saveSwitch.exists ? compareWithSaveOff(read, size, nullptr) : SaveEvidence::SameAsRom;
    switch (evidence) {
    case SaveEvidence::Answered:
        say(MessageKind::Information, tr("Save RAM is switched off again: its addresses read differently now, so "
                                         "%1 came from the save memory.")
                                          .arg(what));
        return true;
    case SaveEvidence::Unreadable:
        fail(tr("The reader stopped answering when the save's addresses were read with save RAM switched off."));
        return false;
    case SaveEvidence::SameAsEmptyBus:
    case SaveEvidence::SameAsRom:
        break;
    }
    QByteArray proven;
    if (!probeSave(size, proven))
        return false;
    for (int i = 0; i < size; ++i) {
        if (is_save_byte(m_plan.saveKind, uint32_t(i)) && uint8_t(proven.at(i)) != read[i]) {
            fail(tr("With the save memory shown to answer, the save reads differently at bus address %1 (%2, "
                    "not %3): %4 did not come from it.")
                     .arg(bus_address_text(m_plan.saveBase + i), byte_text(uint8_t(proven.at(i))), byte_text(read[i]),
                          what));
            return false;
        }
    }
    return true;
}

void DumpRun::restorePlainState()
{
    // What a script that ended early could not do itself: save RAM left on
    // over ROM, and writable, or SSF2 windows left on other pages. The write
    // of 0 to 0xA130F1 comes after the page registers: Sonic & Knuckles
    // latches D0 of any write to 0xA130xx (MAME sk.cpp), and it must end clear.
    const bool ssf2 = m_plan.mapper && m_plan.mapper->value == mmc_types[1].value;
    QVector<int32_t> addresses;
    QVector<int32_t> values;
    if (ssf2) {
        for (int window = 1; window < md_bus::kPageWindows; ++window) {
            addresses << md_bus::page_register(window);
            values << window;
        }
    }
    const SaveSwitch &saveSwitch = m_plan.saveSwitch;
    if (saveSwitch.exists && saveSwitch.control != md_bus::kSaveControl) {
        addresses << int32_t(saveSwitch.control);
        values << saveSwitch.off;
    }
    addresses << md_bus::kSaveControl;
    values << 0;
    const bool sent = reachReader()
        && m_link->write(addresses.constData(), values.constData(), addresses.size())
               == addresses.size() * int(protocol::kBlockBytes);
    if (!sent) {
        say(MessageKind::Warning, tr("The cartridge could not be put back in its plain state: the reader does not "
                                     "answer. Take the cartridge out of the reader (it loses what was switched "
                                     "when it loses power) before using it."));
        return;
    }
    m_plainStatePending = false;
    say(MessageKind::Information, ssf2 ? tr("Put the cartridge back in its plain state: save RAM off, SSF2 windows "
                                            "1 to 7 on pages 1 to 7.")
                                       : tr("Put the cartridge back in its plain state: save RAM off."));
}
