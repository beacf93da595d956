// The read that names a save: where the cartridge's header leaves more than
// one database entry (revisions, regional versions and betas of one serial),
// or a placeholder serial leaves none to go by, the save would be named
// after the header while its ROM dump is named after the entry its bytes
// are. So the ROM is read first, as a ROM dump reads it, its end decided
// and its bytes looked up as that dump's are, and the save gets the name
// the ROM dump would get.

#include "workers/dump_run.h"

#include "cart/rom_size_choice.h"
#include "cart/visible_text.h"

namespace {

QString size_text(uint32_t bytes)
{
    return bytes % 1024 == 0 ? QStringLiteral("%1 KiB").arg(bytes / 1024) : QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

bool DumpRun::nameSaveByRom()
{
    DumpSettings romSettings;
    romSettings.operation = Operation::RomDump;
    romSettings.mapper = settings.mapper;
    romSettings.choicesInPanel = settings.choicesInPanel;
    const DumpPlan romPlan = plan_dump(romSettings, &*identification, m_programDir);
    if (!romPlan.ok) {
        say(MessageKind::Warning, tr("The ROM cannot be read to name the save (%1): the save is named after the "
                                     "header.")
                                      .arg(romPlan.problem));
        return true;
    }
    const EntryChoice &choice = identification->entryChoice;
    say(MessageKind::Information,
        choice.candidates.size() > 1
            ? tr("The header leaves %1 database entries; reading the ROM (%2) to tell which, so that the save is "
                 "named like its ROM.")
                  .arg(choice.candidates.size())
                  .arg(size_text(romPlan.size))
            : tr("The header names no cartridge's database entry to go by; reading the ROM (%1) to find it, so that "
                 "the save is named like its ROM.")
                  .arg(size_text(romPlan.size)));

    const DumpPlan savePlan = m_plan;
    m_plan = romPlan;
    m_readLabel = tr("Reading ROM to name the save");
    m_hashing = true;
    m_digest.setCheckpoints(m_plan.romSize.cuts);
    dumpBuffer = nullptr;
    const bool read = readCartridge(false);
    m_hashing = false;
    m_readLabel.clear();
    bool known = false;
    NoIntroEntry entry;
    if (read) {
        RomDigests digests = m_digest.finish(dumpBuffer, bufferSize);
        if (!m_plan.romSize.cuts.isEmpty()) {
            const RomCut cut = decide_rom_cut(m_plan.romSize, digests.prefixCrcs, usedDatabase(), dumpBuffer);
            if (cut.size < uint32_t(bufferSize))
                digests = prefix_digests(digests, dumpBuffer, cut.size);
        }
        if (const NoIntroEntry *found = usedDatabase().findDump(digests.hashes())) {
            entry = *found;
            known = true;
        }
    }
    // A read that stopped half way may have left pages switched.
    if (m_plainStatePending)
        restorePlainState();
    freeBuffer();
    m_plan = savePlan;
    if (!read)
        return false;
    m_plan.name = save_dump_name(known ? &entry : nullptr, identification->overseasName, m_plan.saveKind);
    say(MessageKind::Information,
        known ? tr("The ROM is %1: the save is named like it.").arg(visible_text(entry.name))
              : tr("The database does not know the ROM: the save is named after the header, as the ROM would be."));
    return true;
}
