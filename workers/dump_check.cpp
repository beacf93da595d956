// The check step of a dump job: a second read compared with the first, the
// ROM's digests, header checksum and database verdict, a save's digests,
// and the verdict over every byte of the file.

#include "workers/dump_run.h"

#include "cart/rom_size_choice.h"
#include "cart/visible_text.h"

#include <algorithm>

namespace {

QString hex_address(int64_t address)
{
    return QStringLiteral("%1").arg(address, 6, 16, QLatin1Char('0')).toUpper();
}

// Where the end of a ROM read that nothing vouches for starts: the stretch
// past its data's end (an empty bus, a mirror), unless the header checksum,
// right over the whole file and wrong without that stretch, shows it is the
// ROM's. `size` when there is none.
uint32_t unvouched_tail(const uint8_t *image, uint32_t size)
{
    const uint32_t end = data_end(image, size);
    if (end == size)
        return size;
    uint16_t stored = 0;
    if (stored_header_checksum(image, int(size), &stored) && header_checksum(image, int(size)) == stored
        && header_checksum(image, int(end)) != stored)
        return size;
    return end;
}

// The first offset at which two reads of `size` bytes differ, or -1.
int64_t first_difference(const uint8_t *x, const uint8_t *y, int size)
{
    const uint8_t *differs = std::mismatch(x, x + size, y).first;
    return differs == x + size ? -1 : differs - x;
}

} // namespace

bool DumpRun::readSecondTime()
{
    say(MessageKind::Information, tr("Reading the cartridge a second time to compare."));
    uint8_t *const first = dumpBuffer;
    const int32_t firstSize = bufferSize;
    m_firstBuffer = first;
    dumpBuffer = nullptr;
    const bool read = readCartridge(false);
    uint8_t *const second = dumpBuffer;
    dumpBuffer = first;
    m_firstBuffer = nullptr;
    bufferSize = firstSize;
    bool same = false;
    if (read) {
        m_result.readTwice = true;
        m_result.firstDifference = first_difference(first, second, firstSize);
        same = m_result.firstDifference < 0;
        if (same) {
            say(MessageKind::Information, tr("Verify read: both reads are identical."));
        } else {
            fail(tr("Verify read failed: the two reads differ first at address 0x%1.")
                     .arg(hex_address(m_result.firstDifference)));
            say(MessageKind::Warning, tr("The cartridge does not read the same twice: clean its contacts, seat it "
                                         "again, check the mapper type and ROM size, and dump again."));
        }
    }
    qFreeAligned(second);
    return read && same;
}

bool DumpRun::checkRom()
{
    RomDigests digests = m_digest.finish(dumpBuffer, bufferSize);
    if (!m_plan.romSize.cuts.isEmpty()) {
        // Where the dump ends: at the prefix the database knows, or at the header's size.
        const RomCut cut = decide_rom_cut(m_plan.romSize, digests.prefixCrcs, usedDatabase(), dumpBuffer);
        for (const QString &line : cut.lines)
            say(cut.warning ? MessageKind::Warning : MessageKind::Information, visible_text(line));
        if (cut.size < uint32_t(bufferSize)) {
            bufferSize = int32_t(cut.size);
            // A checkpoint's digests came with the read; a cut the bus decided
            // elsewhere is hashed again over its prefix.
            digests = prefix_digests(digests, dumpBuffer, cut.size);
        }
    }
    m_result.romCheck = verify_dump(dumpBuffer, bufferSize, digests, usedDatabase());
    m_result.hasRomCheck = true;
    m_result.unvouchedFrom = unvouched_tail(dumpBuffer, uint32_t(bufferSize));
    // The identification named the DATs the database skipped already.
    for (const VerifyLine &line : verify_report_messages(m_result.romCheck, !identification))
        say(line.warning ? MessageKind::Warning : MessageKind::Information, visible_text(line.text));
    m_result.hashes = m_result.romCheck.hashes();
    // A reader that took no command, or a cartridge not seated, reads the
    // same byte everywhere: no file of that is a dump.
    if (m_result.romCheck.blankByte >= 0) {
        const QString byte = QStringLiteral("%1").arg(m_result.romCheck.blankByte, 2, 16, QLatin1Char('0')).toUpper();
        fail(tr("No cartridge data was read: every byte is 0x%1. Seat the cartridge again and dump again.").arg(byte));
        return false;
    }
    // Nothing vouches for a dump the database does not know and whose
    // checksum is wrong: a second read must agree with it.
    const bool doubtful = !m_result.romCheck.verified && !m_result.romCheck.checksumOk();
    if (!settings.readTwice && !doubtful)
        return true;
    if (!settings.readTwice) {
        say(MessageKind::Warning, tr("The database does not know this dump and its header checksum is wrong: "
                                     "reading the cartridge a second time to compare."));
    }
    return readSecondTime();
}

void DumpRun::checkSave(const RomDigests &digests)
{
    m_result.hashes = digests.hashes();
    for (const QString &line : hash_lines(m_result.hashes))
        say(MessageKind::Information, line);
}

void DumpRun::decideVerdict()
{
    VerdictBasis basis;
    if (m_result.hasRomCheck) {
        basis.databaseKnows = m_result.romCheck.verified;
        basis.databaseName = m_result.romCheck.match.name;
        basis.hasChecksum = m_result.romCheck.hasHeader;
        basis.checksumRight = m_result.romCheck.checksumOk();
    }
    basis.readTwice = m_result.readTwice;
    basis.readsAgree = m_result.readTwice && m_result.firstDifference < 0;
    basis.sourceUnproven = m_result.saveUnproven;
    basis.sourceAlwaysOn = !m_plan.saveSwitch.exists;
    if (m_result.hasRomCheck && !basis.databaseKnows) {
        basis.fileSize = uint32_t(bufferSize);
        basis.unvouchedFrom = m_result.unvouchedFrom;
    }
    m_result.hasVerdict = true;
    m_result.verdict = decide_verdict(basis);
    m_result.verdictLine = verdict_line(basis);
}

