#pragma once
// mdreader-sim's command line, read the GNU way by getopt_long: options
// before or after the operands, "--name value" or "--name=value", unambiguous
// prefixes of long names, "-oFILE", "--" ending the options.

#include <string>
#include <vector>

struct SimCommandLine {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    std::string error;           // why the command line is bad (Usage)
    std::string command;         // "mount", "image" or "boards"
    std::string operand;         // mount: DIR; image: CART
    // mount
    bool haveCart = false;
    std::string cart;
    std::string board;           // empty: plain
    std::string save;            // the save RAM's content at start, empty: 0xFF
    std::string saveOut;         // where the save memory's content goes when the mount ends
    bool boot = false;
    bool haveFirmwareVersion = false;
    std::string firmwareVersion;
    bool haveTag = false;
    std::string tag;
    bool haveBootTag = false;
    std::string bootTag;
    std::string appImage;
    std::vector<std::string> faults;
    std::string link;
    std::string readDelayUs;
    // image
    bool haveOutput = false;
    std::string output;
    // Lines to print on stderr before anything else (a deprecated spelling).
    std::vector<std::string> warnings;
};

// --help wins over everything, then --version, then the first error.
SimCommandLine parse_sim_command_line(int argc, char **argv);
