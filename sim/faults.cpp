/*
 * Turns one command-line fault spelling into a field of Faults. parse_fault splits the text at its
 * first equals sign, parse_number converts what follows, and the name picks the field together
 * with the range its value must keep. Text that matches nothing ends in an error listing
 * fault_spellings. A successful call sets one field, so repeated calls on the same Faults add up.
 */
#include "sim/faults.h"

#include "device/reader_flash.h"

#include <cerrno>
#include <cstdlib>

namespace sim {

namespace {

constexpr int64_t kMaxAddress = 0x80000000ll;

bool parse_number(const std::string &text, int64_t &value)
{
    // strtoll would accept a sign, so a leading one is refused here; one hidden behind blanks is
    // caught below if the result is negative.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char *end = nullptr;
    errno = 0;
    // Base 0 takes 0x200001 as hex and 010 as octal 8; trailing text such as 12x leaves end short
    // of the NUL.
    const long long parsed = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || parsed < 0)
        return false;
    value = parsed;
    return true;
}

constexpr const char *kSpellings[] = {
    "unplugged", "unplug-after-reads=N", "unplug-after-access=N", "cmd-readonly", "cmd-readonly-after=N",
    "drop-cmd=N (from 1)", "dump-fail-from=ADDR", "bad-bank=N (0 to 24)", "replug=N",
    "drop-save-write=N (from 1)", "stuck-save-bit=ADDR",
};

} // namespace

std::string fault_spellings()
{
    std::string list;
    const size_t count = sizeof kSpellings / sizeof kSpellings[0];
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            list += i + 1 == count ? " or " : ", ";
        list += kSpellings[i];
    }
    return list;
}

bool parse_fault(const std::string &text, Faults &faults, std::string *error)
{
    // Without an equals sign, find gives npos and substr keeps the whole text as the name.
    const size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    const bool hasArgument = equals != std::string::npos;
    const std::string argument = hasArgument ? text.substr(equals + 1) : std::string();
    int64_t value = 0;

    if (!hasArgument && name == "unplugged") {
        faults.unplugged = true;
        return true;
    }
    if (!hasArgument && name == "cmd-readonly") {
        faults.commandReadOnly = true;
        return true;
    }
    if (hasArgument && parse_number(argument, value)) {
        if (name == "unplug-after-reads") {
            faults.unplugAfterDataReads = value;
            return true;
        }
        if (name == "unplug-after-access") {
            faults.unplugAfterAccesses = value;
            return true;
        }
        if (name == "cmd-readonly-after") {
            faults.commandReadOnlyAfter = value;
            return true;
        }
        // An out-of-range value, such as drop-cmd=0, falls through the remaining names to the
        // error below.
        if (name == "drop-cmd" && value >= 1) {
            faults.dropCommand = value;
            return true;
        }
        if (name == "dump-fail-from" && value < kMaxAddress) {
            faults.dataFailFrom = value;
            return true;
        }
        if (name == "bad-bank" && value < reader_flash::kAppBanks) {
            faults.failingBank = static_cast<int>(value);
            return true;
        }
        if (name == "replug") {
            faults.replugAfterRestart = value;
            return true;
        }
        if (name == "drop-save-write" && value >= 1) {
            faults.dropSaveWrite = value;
            return true;
        }
        if (name == "stuck-save-bit" && value < kMaxAddress) {
            faults.stuckSaveBit = value;
            return true;
        }
    }
    if (error)
        *error = "Unknown fault \"" + text + "\": use " + fault_spellings() + ".";
    return false;
}

} // namespace sim
