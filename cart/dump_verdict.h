#pragma once
// How far a written dump can be trusted, in three levels that every front
// end shows alike:
//   verified    the No-Intro database knows these bytes;
//   consistent  the database does not know them, but the header checksum is
//               right or two reads agree, over every byte of the file (and,
//               for a save, something shows that it came from the save
//               memory);
//   unverified  neither.

#include <QString>

enum class DumpVerdict { Verified, Consistent, Unverified };

struct VerdictBasis {
    bool databaseKnows = false;   // the database lists the dump's bytes
    QString databaseName;         // the entry's name, when it does
    bool hasChecksum = false;     // a ROM with a header checksum word
    bool checksumRight = false;
    bool readTwice = false;       // a second read was compared
    bool readsAgree = false;      // and it was equal to the first
    // A save whose reads nothing shows to have come from the save memory
    // (it reads as the bus does with save RAM switched off).
    bool sourceUnproven = false;
    // ... because the board keeps its save RAM on the bus at all times:
    // nothing can switch it off to compare.
    bool sourceAlwaysOn = false;
    // A ROM whose end nothing vouches for: from `unvouchedFrom` to
    // `fileSize` it reads as an empty bus or a mirror, and neither the
    // database nor the header checksum tells that stretch from one.
    uint32_t fileSize = 0;
    uint32_t unvouchedFrom = 0;
    bool tailUnvouched() const { return unvouchedFrom < fileSize; }
};

DumpVerdict decide_verdict(const VerdictBasis &basis);

// "verified", "consistent" or "unverified".
const char *verdict_name(DumpVerdict verdict);

// The transcript's line for the verdict, with what it rests on.
QString verdict_line(const VerdictBasis &basis);
