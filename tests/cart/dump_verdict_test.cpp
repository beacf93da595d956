// The verdict of a written dump from what it rests on: the database, the
// header checksum and a second read.

#include "cart/dump_verdict.h"

#include <gtest/gtest.h>

namespace {

// One row pairs the facts known about a dump with the verdict and the full sentence they must
// give.
struct VerdictCase {
    const char *name;
    // Filled by position: known to the database, its name there, has a header checksum, checksum
    // right, read twice, reads agree, reads like the bus with save RAM off. Rows that leave out
    // the last flag get its default.
    VerdictBasis basis;
    DumpVerdict verdict;
    const char *line;
};

TEST(DumpVerdict, FromWhatItRestsOn)
{
    // The first row is verified despite a wrong checksum and a single read, so a database match
    // outranks both. Without one, a right checksum or two agreeing reads is enough for consistent,
    // except in the last row, where the agreement proves nothing.
    const VerdictCase cases[] = {
        {"known to the database", {true, QStringLiteral("Game (World)"), true, false, false, false},
         DumpVerdict::Verified, "Verdict: verified, the No-Intro database knows these bytes as Game (World)."},
        {"checksum right", {false, QString(), true, true, false, false}, DumpVerdict::Consistent,
         "Verdict: consistent, unknown to the database; the header checksum is right, it was read once."},
        {"checksum wrong, reads agree", {false, QString(), true, false, true, true}, DumpVerdict::Consistent,
         "Verdict: consistent, unknown to the database; the header checksum is wrong, two reads agree."},
        {"checksum wrong, read once", {false, QString(), true, false, false, false}, DumpVerdict::Unverified,
         "Verdict: unverified, unknown to the database; the header checksum is wrong, it was read once. Read it "
         "twice to compare."},
        {"no checksum, read once", {false, QString(), false, false, false, false}, DumpVerdict::Unverified,
         "Verdict: unverified, unknown to the database; it was read once. Read it twice to compare."},
        {"no checksum, reads differ", {false, QString(), false, false, true, false}, DumpVerdict::Unverified,
         "Verdict: unverified, unknown to the database; two reads differ. Read it twice to compare."},
        {"save read twice alike, as the bus with save RAM off", {false, QString(), false, false, true, true, true},
         DumpVerdict::Unverified,
         "Verdict: unverified, unknown to the database; two reads agree, but it reads as the bus does with save "
         "RAM switched off, so nothing shows that it came from the save memory."},
    };
    for (const VerdictCase &c : cases) {
        // Names the row in a failure, since the expectations below don't stop the loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decide_verdict(c.basis), c.verdict);
        EXPECT_EQ(verdict_line(c.basis).toStdString(), c.line);
    }
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(verdict_name(DumpVerdict::Verified), "verified");
    EXPECT_STREQ(verdict_name(DumpVerdict::Consistent), "consistent");
    EXPECT_STREQ(verdict_name(DumpVerdict::Unverified), "unverified");
}

} // namespace
