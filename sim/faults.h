#pragma once
// Faults the simulated reader can be told to show, and their command-line
// spelling (mdreader-sim --fault, the programs' simulate mode, the tests).

#include <cstdint>
#include <string>

namespace sim {

struct Faults {
    bool unplugged = false;              // the drive's files are gone
    int64_t unplugAfterDataReads = -1;   // unplug once this many DUMP.ROM reads have succeeded
    int64_t unplugAfterAccesses = -1;    // unplug once this many reads and writes of any file have succeeded
    bool commandReadOnly = false;        // CMD.CMD cannot be written
    int64_t commandReadOnlyAfter = -1;   // ... once this many batches have been accepted
    int64_t dropCommand = -1;            // the Nth write of CMD.CMD (from 1) is accepted and never carried out
    int64_t dataFailFrom = -1;           // DUMP.ROM reads fail from this address on
    int failingBank = -1;                // application bank (0..24) whose writes never stick
    int64_t replugAfterRestart = -1;     // after a restart the files are gone for this many look-ups
    uint32_t readDelayUs = 0;            // delay of every file read, on top of the link's cost
    int64_t dropSaveWrite = -1;          // the Nth write (from 1) that would change save memory does not
    int64_t stuckSaveBit = -1;           // bit 0 of the save byte at this bus address (EEPROM: byte address) stays 0
};

// Adds one fault, written as the command line takes it, to `faults`:
//   unplugged               the drive's files are gone
//   unplug-after-reads=N    the files vanish after N reads of DUMP.ROM
//   unplug-after-access=N   the files vanish after N reads or writes of any file
//   cmd-readonly            CMD.CMD cannot be written
//   cmd-readonly-after=N    ... after N accepted batches
//   drop-cmd=N              the Nth write of CMD.CMD (from 1) is accepted and ignored
//   dump-fail-from=ADDR     reads of DUMP.ROM fail from ADDR on (decimal or 0x hex)
//   bad-bank=N              application bank N (0..24) never verifies
//   replug=N                after every restart the files are gone for N look-ups
//   drop-save-write=N       the Nth write that would change save memory (from 1) is lost
//   stuck-save-bit=ADDR     bit 0 of the save byte at ADDR (a bus address; an EEPROM's
//                           byte address) stays 0 whatever is written
// false, with a one-line reason in *error, when the text is none of these.
bool parse_fault(const std::string &text, Faults &faults, std::string *error);

// Every spelling parse_fault takes, as a list in words: "unplugged,
// unplug-after-reads=N, ... or stuck-save-bit=ADDR".
std::string fault_spellings();

} // namespace sim
