/*
 * Turns what is known about a written dump into one of three verdicts and into the sentence that
 * explains it. decide_verdict makes the choice from the VerdictBasis alone. verdict_line calls it,
 * then tests the same fields again to word the reason, so a change to the order of tests in one
 * has to be carried over to the other. No state is kept between calls.
 */
#include "cart/dump_verdict.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("DumpVerdict", text);
}

} // namespace

DumpVerdict decide_verdict(const VerdictBasis &basis)
{
    if (basis.databaseKnows)
        return DumpVerdict::Verified;
    // Tested before the checksum and the reads, because two equal reads of an empty bus would
    // otherwise count as consistent.
    if (basis.sourceUnproven || basis.tailUnvouched())
        return DumpVerdict::Unverified;
    if ((basis.hasChecksum && basis.checksumRight) || (basis.readTwice && basis.readsAgree))
        return DumpVerdict::Consistent;
    return DumpVerdict::Unverified;
}

const char *verdict_name(DumpVerdict verdict)
{
    switch (verdict) {
    case DumpVerdict::Verified:
        return "verified";
    case DumpVerdict::Consistent:
        return "consistent";
    case DumpVerdict::Unverified:
        break;
    }
    return "unverified";
}

QString verdict_line(const VerdictBasis &basis)
{
    const DumpVerdict verdict = decide_verdict(basis);
    if (verdict == DumpVerdict::Verified)
        return tr("Verdict: verified, the No-Intro database knows these bytes as %1.").arg(basis.databaseName);
    QStringList grounds;
    if (basis.hasChecksum)
        grounds << (basis.checksumRight ? tr("the header checksum is right") : tr("the header checksum is wrong"));
    if (basis.readTwice)
        grounds << (basis.readsAgree ? tr("two reads agree") : tr("two reads differ"));
    else
        grounds << tr("it was read once");
    const QString why = tr("unknown to the database; %1").arg(grounds.join(QStringLiteral(", ")));
    if (verdict == DumpVerdict::Consistent)
        return tr("Verdict: consistent, %1.").arg(why);
    if (basis.sourceUnproven && basis.sourceAlwaysOn)
        return tr("Verdict: unverified, %1, but the board keeps its save RAM on the bus at all times, so nothing "
                  "shows that it came from the save memory.")
            .arg(why);
    if (basis.sourceUnproven)
        return tr("Verdict: unverified, %1, but it reads as the bus does with save RAM switched off, so nothing "
                  "shows that it came from the save memory.")
            .arg(why);
    // The printed range is inclusive: fileSize 0x200000 with unvouchedFrom 0x100000 gives 0x100000
    // to 0x1FFFFF. tailUnvouched() implies a fileSize of at least 1, so the subtraction cannot
    // wrap.
    if (basis.tailUnvouched())
        return tr("Verdict: unverified, %1, but nothing vouches for 0x%2 to 0x%3, which reads as an empty bus or a "
                  "mirror of what comes before.")
            .arg(why, QString::number(basis.unvouchedFrom, 16).toUpper(),
                 QString::number(basis.fileSize - 1, 16).toUpper());
    return tr("Verdict: unverified, %1. Read it twice to compare.").arg(why);
}
