/*
 * Turns argv into a SimCommandLine in two passes. First getopt_long scans a private copy of the
 * arguments, in which a deprecated spelling has been replaced, storing each value and remembering
 * which options were given. Then the operands left over select the command, and the remembered
 * options are checked against it, since a command may come after its options. Only the first error
 * is kept, and help or version override it. The scan uses getopt's process-wide state (opterr,
 * optind, optarg, optopt), so two threads must not parse at once.
 */
#include "sim/sim_command_line.h"

#include <getopt.h>

#include <cstring>

namespace {

// Long-only options start at 256, above any character value, so they can't collide with a short
// option. Output and Help equal their letters, so "-o" and "--output" arrive in the same case.
enum Option {
    Cart = 256,
    BoardOption,
    SaveOption,
    SaveOutOption,
    FirmwareVersion,
    Boot,
    Tag,
    BootTag,
    AppImage,
    Fault,
    Link,
    ReadDelay,
    Version,
    Output = 'o',
    Help = 'h',
};

// The all-null last entry ends the table for getopt_long; the loops over it here have to skip that
// entry by testing its name.
const option kOptions[] = {
    {"cart", required_argument, nullptr, Cart},
    {"board", required_argument, nullptr, BoardOption},
    {"save", required_argument, nullptr, SaveOption},
    {"save-out", required_argument, nullptr, SaveOutOption},
    {"firmware-version", required_argument, nullptr, FirmwareVersion},
    {"boot", no_argument, nullptr, Boot},
    {"tag", required_argument, nullptr, Tag},
    {"boot-tag", required_argument, nullptr, BootTag},
    {"app-image", required_argument, nullptr, AppImage},
    {"fault", required_argument, nullptr, Fault},
    {"link", required_argument, nullptr, Link},
    {"read-delay-us", required_argument, nullptr, ReadDelay},
    {"output", required_argument, nullptr, Output},
    {"help", no_argument, nullptr, Help},
    {"version", no_argument, nullptr, Version},
    {nullptr, 0, nullptr, 0},
};

// The option as the help spells it, and what its value is called.
std::string spelling(int id)
{
    if (id == Output)
        return "-o";
    for (const option &entry : kOptions) {
        if (entry.name && entry.val == id)
            return std::string("--") + entry.name;
    }
    return "?";
}

const char *value_name(int id)
{
    switch (id) {
    case Cart: return "CART";
    case BoardOption: return "NAME";
    case SaveOption:
    case SaveOutOption: return "FILE";
    case FirmwareVersion:
    case ReadDelay: return "N";
    case Tag:
    case BootTag: return "TEXT";
    case AppImage:
    case Output: return "FILE";
    case Fault: return "FAULT";
    case Link: return "LINK";
    default: return "value";
    }
}

// The long options `typed` ("--bo") abbreviates, when it is not one itself.
std::vector<std::string> abbreviated(const std::string &typed)
{
    std::vector<std::string> found;
    if (typed.rfind("--", 0) != 0)
        return found;
    const std::string name = typed.substr(2);
    for (const option &entry : kOptions) {
        if (!entry.name)
            continue;
        // An exact name beats longer ones: "--boot" is complete although "--boot-tag" also starts
        // with it.
        if (name == entry.name)
            return {};
        // An empty name would be a prefix of every entry.
        if (!name.empty() && std::string(entry.name).rfind(name, 0) == 0)
            found.push_back(std::string("--") + entry.name);
    }
    return found;
}

// Every option but Output counts as a mount option, Help and Version included, so callers have to
// exempt those two themselves.
bool for_mount(int id)
{
    return id != Output;
}

// "--version N", the old spelling of "--firmware-version N", in place.
void rewrite_old_spelling(std::vector<char *> &arguments, SimCommandLine &line)
{
    // Static because the argument list keeps the pointer after this function returns, and an array
    // because getopt_long wants non-const char pointers.
    static char firmwareVersion[] = "--firmware-version";
    for (size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (std::strcmp(arguments[i], "--") == 0)
            return;
        // Only a following word without a leading dash makes this the old form. "--version 7" is
        // rewritten, while "--version" at the end, where the next entry is the null terminator, or
        // before another option still asks for the version.
        if (std::strcmp(arguments[i], "--version") == 0 && arguments[i + 1] && arguments[i + 1][0] != '-') {
            arguments[i] = firmwareVersion;
            line.warnings.push_back("'--version N' is deprecated; use '--firmware-version N'");
        }
    }
}

} // namespace

SimCommandLine parse_sim_command_line(int argc, char **argv)
{
    SimCommandLine line;
    // getopt_long moves operands behind the options, so it gets a copy of the pointers and the
    // caller's argv keeps its order. The list ends in a null pointer as argv does.
    std::vector<char *> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    rewrite_old_spelling(arguments, line);
    // The command leads the line; its name heads the messages about it.
    const std::string lead = argc >= 2 && argv[1][0] != '-' ? argv[1] : std::string();
    const std::string prefix = lead == "mount" || lead == "image" ? lead + ": " : std::string();

    bool help = false;
    bool version = false;
    std::vector<int> given;
    // Silences getopt's own messages, as errors are returned in the result; resetting optind
    // starts the scan afresh on a repeated call.
    opterr = 0;
    optind = 1;
    int id;
    // The leading ':' makes a missing value come back as ':' instead of '?', which lets the two
    // get different messages.
    while ((id = getopt_long(argc, arguments.data(), ":o:h", kOptions, nullptr)) != -1) {
        if (id == '?' || id == ':') {
            // A long option that getopt recognised is named in full from the table, so "--car"
            // without its value is reported as "--cart". Otherwise the typed word is used, cut at
            // '=', so "--bo=x" becomes "--bo".
            const std::string typed = optopt && optopt != Output && optopt != Help
                ? spelling(optopt)
                : std::string(arguments[optind - 1]).substr(0, std::string(arguments[optind - 1]).find('='));
            // Scanning goes on after the first error so that a later --help or --version is still
            // seen.
            if (!line.error.empty())
                continue;
            const std::vector<std::string> candidates = abbreviated(typed);
            if (id == ':') {
                line.error = prefix + "option '" + typed + "' needs a " + value_name(optopt);
            } else if (candidates.size() > 1) {
                std::string names;
                for (const std::string &candidate : candidates)
                    names += (names.empty() ? "" : ", ") + candidate;
                line.error = prefix + "option '" + typed + "' is ambiguous; possibilities: " + names;
            } else {
                line.error = prefix + "unknown option '" + typed + "'";
            }
            continue;
        }
        // optarg is null for options without a value, and a std::string can't be built from null.
        const std::string value = optarg ? optarg : "";
        given.push_back(id);
        // A repeated option overwrites its earlier value, except --fault, which accumulates. The
        // have... flags tell an option given with an empty value from one not given.
        switch (id) {
        case Help: help = true; break;
        case Version: version = true; break;
        case Cart: line.haveCart = true; line.cart = value; break;
        case BoardOption: line.board = value; break;
        case SaveOption: line.save = value; break;
        case SaveOutOption: line.saveOut = value; break;
        case FirmwareVersion: line.haveFirmwareVersion = true; line.firmwareVersion = value; break;
        case Boot: line.boot = true; break;
        case Tag: line.haveTag = true; line.tag = value; break;
        case BootTag: line.haveBootTag = true; line.bootTag = value; break;
        case AppImage: line.appImage = value; break;
        case Fault: line.faults.push_back(value); break;
        case Link: line.link = value; break;
        case ReadDelay: line.readDelayUs = value; break;
        case Output: line.haveOutput = true; line.output = value; break;
        }
    }
    if (help) {
        line.action = SimCommandLine::Action::Help;
        return line;
    }
    if (version) {
        line.action = SimCommandLine::Action::Version;
        return line;
    }
    // Keeps an error that is already set, so passing line.error itself, as the first caller below
    // does, is harmless.
    auto usage = [&line](const std::string &error) {
        line.action = SimCommandLine::Action::Usage;
        if (line.error.empty())
            line.error = error;
        return line;
    };
    if (!line.error.empty())
        return usage(line.error);

    // By now the operands have been moved to the end, starting at optind. Stopping at argc leaves
    // out the added null pointer.
    std::vector<std::string> operands(arguments.begin() + optind, arguments.begin() + argc);
    if (operands.empty())
        return usage("missing command: mount, image or boards");
    line.command = operands[0];
    if (line.command == "boards") {
        if (operands.size() > 1)
            return usage("boards: unexpected argument '" + operands[1] + "'");
        for (int option : given) {
            if (option != Help && option != Version)
                return usage("boards: unknown option '" + spelling(option) + "'");
        }
        return line;
    }
    if (line.command != "mount" && line.command != "image")
        return usage("unknown command '" + line.command + "': use mount, image or boards");
    const bool mount = line.command == "mount";
    const std::string where = line.command + ": ";
    for (int option : given) {
        // Rejects an option whose side differs from the command's: "--boot" with image gives true
        // against false, and "-o" with mount gives false against true.
        if (option != Help && option != Version && for_mount(option) != mount)
            return usage(where + "unknown option '" + spelling(option) + "'");
    }
    // The command itself is operands[0], so a third entry is the first surplus one.
    if (operands.size() > 2)
        return usage(where + "unexpected argument '" + operands[2] + "'");
    if (operands.size() < 2) {
        return usage(mount ? where + "missing DIR, where to mount the reader"
                           : where + "missing CART (none, a ROM file, or KIND:SIZE such as ssf2:5M)");
    }
    line.operand = operands[1];
    if (mount && !line.haveCart)
        return usage(where + "missing option --cart CART, the cartridge in the slot");
    if (!mount && !line.haveOutput)
        return usage(where + "missing option -o FILE (--output), where to write the ROM image");
    // "--output=" counts as given, so the empty name needs a check of its own.
    if (!mount && line.output.empty())
        return usage(where + "the output FILE is empty");
    // The action is still Run here. Values such as the firmware version and the read delay are
    // passed on as text, not yet checked as numbers.
    return line;
}
