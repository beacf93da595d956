#include "cli/command_line.h"

#include "cli/cli_options.h"

#include <QMap>

namespace {

enum CommandBit : unsigned {
    InfoBit = 1u << 0,
    DumpRomBit = 1u << 1,
    DumpSaveBit = 1u << 2,
    UpdateBit = 1u << 3,
    AllCommands = InfoBit | DumpRomBit | DumpSaveBit | UpdateBit,
};

struct OptionSpec {
    const char *name;  // long name, without the dashes
    char shortName;    // 0 when there is none
    bool takesValue;
    unsigned commands; // where the option applies
};

const OptionSpec kOptions[] = {
    {"simulate", 0, true, AllCommands},
    {"quiet", 'q', false, AllCommands},
    {"json", 0, false, AllCommands},
    {"help", 'h', false, AllCommands},
    {"version", 0, false, AllCommands},
    {"mapper", 0, true, DumpRomBit | DumpSaveBit},
    {"script", 0, true, DumpRomBit | DumpSaveBit},
    {"output", 'o', true, DumpRomBit | DumpSaveBit},
    {"rom-size", 0, true, DumpRomBit},
    {"save-size", 0, true, DumpSaveBit},
    {"verify-read", 0, false, DumpRomBit},
};

struct CommandSpec {
    CliCommand command;
    const char *name;
    unsigned bit;
};

const CommandSpec kCommands[] = {
    {CliCommand::Info, "info", InfoBit},
    {CliCommand::DumpRom, "dump-rom", DumpRomBit},
    {CliCommand::DumpSave, "dump-save", DumpSaveBit},
    {CliCommand::Update, "update", UpdateBit},
};

const OptionSpec *find_long(const QString &name)
{
    for (const OptionSpec &entry : kOptions) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

const OptionSpec *find_short(QChar letter)
{
    for (const OptionSpec &entry : kOptions) {
        if (entry.shortName != 0 && letter == QLatin1Char(entry.shortName))
            return &entry;
    }
    return nullptr;
}

const CommandSpec *find_command(const QString &name)
{
    for (const CommandSpec &entry : kCommands) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

const CommandSpec *entry_of(CliCommand command)
{
    for (const CommandSpec &entry : kCommands) {
        if (entry.command == command)
            return &entry;
    }
    return nullptr;
}

QString dashed(const OptionSpec &entry)
{
    return QStringLiteral("--") + QLatin1String(entry.name);
}

CliParse failure(const QString &error)
{
    CliParse result;
    result.error = error;
    return result;
}

} // namespace

QString command_name(CliCommand command)
{
    const CommandSpec *entry = entry_of(command);
    return entry ? QString::fromLatin1(entry->name) : QString();
}

CliParse parse_command_line(const QStringList &arguments)
{
    // Options as given, last one winning, with the spelling the user typed
    // for messages.
    QMap<const OptionSpec *, QString> values;
    QMap<const OptionSpec *, QString> spelling;
    const CommandSpec *command = nullptr;

    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const OptionSpec *entry = nullptr;
        QString value;
        bool hasInlineValue = false;
        if (argument.startsWith(QLatin1String("--")) && argument.size() > 2) {
            const int equals = argument.indexOf(QLatin1Char('='));
            const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
            entry = find_long(name);
            if (equals >= 0) {
                value = argument.mid(equals + 1);
                hasInlineValue = true;
            }
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() == 2) {
            entry = find_short(argument[1]);
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 2) {
            return failure(QStringLiteral("unknown option '%1'").arg(argument));
        } else {
            if (command)
                return failure(QStringLiteral("unexpected argument '%1'").arg(argument));
            command = find_command(argument);
            if (!command)
                return failure(QStringLiteral("unknown command '%1'").arg(argument));
            continue;
        }
        if (!entry)
            return failure(QStringLiteral("unknown option '%1'").arg(argument.section(QLatin1Char('='), 0, 0)));
        if (entry->takesValue && !hasInlineValue) {
            if (i + 1 >= arguments.size())
                return failure(QStringLiteral("option '%1' needs a value").arg(dashed(*entry)));
            value = arguments[++i];
        } else if (!entry->takesValue && hasInlineValue) {
            return failure(QStringLiteral("option '%1' takes no value").arg(dashed(*entry)));
        }
        if (entry->takesValue && value.isEmpty())
            return failure(QStringLiteral("option '%1' needs a value").arg(dashed(*entry)));
        values[entry] = value;
        spelling[entry] = argument.section(QLatin1Char('='), 0, 0);
    }

    CliParse result;
    CliRequest &request = result.request;
    request.command = command ? command->command : CliCommand::None;
    request.help = values.contains(find_long(QStringLiteral("help")));
    request.version = values.contains(find_long(QStringLiteral("version")));
    if (request.help || request.version) {
        result.ok = true;
        return result;
    }
    if (!command)
        return failure(QStringLiteral("no command given"));

    for (auto it = spelling.cbegin(); it != spelling.cend(); ++it) {
        if ((it.key()->commands & command->bit) == 0) {
            return failure(QStringLiteral("option '%1' does not apply to %2")
                               .arg(it.value(), QLatin1String(command->name)));
        }
    }

    auto value = [&values](const char *name) { return values.value(find_long(QLatin1String(name))); };
    auto given = [&values](const char *name) { return values.contains(find_long(QLatin1String(name))); };

    QString error;
    if (given("mapper")) {
        request.mapper = parse_option(value("mapper"), kMmcTypes, QStringLiteral("mapper type"), &error);
        if (!request.mapper)
            return failure(error);
    }
    if (given("rom-size")) {
        request.romSize = parse_option(value("rom-size"), kRomSizes, QStringLiteral("ROM size"), &error);
        if (!request.romSize)
            return failure(error);
    }
    if (given("save-size")) {
        request.saveSize = parse_option(value("save-size"), kSavSizes, QStringLiteral("save size"), &error);
        if (!request.saveSize)
            return failure(error);
    }
    request.simulate = value("simulate");
    request.output = value("output");
    request.script = value("script");
    request.quiet = given("quiet");
    request.json = given("json");
    request.verifyRead = given("verify-read");

    if ((request.command == CliCommand::DumpRom || request.command == CliCommand::DumpSave)
        && request.output.isEmpty()) {
        return failure(QStringLiteral("%1 needs an output file: -o FILE").arg(QLatin1String(command->name)));
    }
    result.ok = true;
    return result;
}

QString usage_text(CliCommand command)
{
    const QString common = QStringLiteral(
        "Common options:\n"
        "  --simulate CART     use a simulated reader holding CART: a ROM file, or\n"
        "                      KIND:SIZE[:SEED] with KIND plain, sram or ssf2\n"
        "                      (plain:1M, sram:2M, ssf2:5M), or none for an empty slot\n"
        "  -q, --quiet         print nothing but errors\n"
        "  --json              print one JSON object with the result instead of the console\n"
        "  -h, --help          show this help\n"
        "  --version           show the program's version\n"
        "\n"
        "Exit status: 0 success, 1 the operation failed, 2 bad usage.\n");

    switch (command) {
    case CliCommand::Info:
        return QStringLiteral(
                   "usage: mdreader-cli [--simulate CART] info [options]\n"
                   "\n"
                   "Shows what the reader says about itself and names the inserted cartridge,\n"
                   "with the ROM size and mapper type a dump of it would use. Fails when no\n"
                   "reader is found or the cartridge cannot be identified.\n"
                   "\n")
            + common;
    case CliCommand::DumpRom:
        return QStringLiteral(
                   "usage: mdreader-cli [--simulate CART] dump-rom -o FILE [options]\n"
                   "\n"
                   "Dumps the cartridge's ROM into FILE (exactly the ROM size) and checks the\n"
                   "dump: CRC-32, SHA-1, header checksum and the No-Intro database.\n"
                   "Without --rom-size or --mapper the cartridge is identified first and the\n"
                   "missing ones are taken from that.\n"
                   "\n"
                   "  -o, --output FILE   the file to write\n"
                   "  --rom-size SIZE     %1, or the size in bytes\n"
                   "  --mapper TYPE       %2\n"
                   "  --script FILE       a mapper script of your own instead of the mapper's\n"
                   "  --verify-read       read the cartridge twice; fail when the reads differ\n"
                   "\n")
                   .arg(option_names(kRomSizes), option_names(kMmcTypes))
            + common;
    case CliCommand::DumpSave:
        return QStringLiteral(
                   "usage: mdreader-cli [--simulate CART] dump-save -o FILE [options]\n"
                   "\n"
                   "Dumps the cartridge's save memory into FILE (exactly the save size).\n"
                   "Without --save-size and --mapper the settings panel's defaults are used\n"
                   "(16 K, NORMAL).\n"
                   "\n"
                   "  -o, --output FILE   the file to write\n"
                   "  --save-size SIZE    %1, or the size in bytes\n"
                   "  --mapper TYPE       %2\n"
                   "  --script FILE       a mapper script of your own instead of the mapper's\n"
                   "\n")
                   .arg(option_names(kSavSizes), option_names(kMmcTypes))
            + common;
    case CliCommand::Update:
        return QStringLiteral(
                   "usage: mdreader-cli [--simulate CART] update [options]\n"
                   "\n"
                   "Updates the reader's firmware from the package built into the program,\n"
                   "through the reader's boot loader. Do not unplug the reader meanwhile; if an\n"
                   "update is interrupted, run it again to finish it.\n"
                   "\n")
            + common;
    case CliCommand::None:
        break;
    }
    return QStringLiteral(
               "usage: mdreader-cli [--simulate CART] <command> [options]\n"
               "\n"
               "Commands:\n"
               "  info        identify the reader and the inserted cartridge\n"
               "  dump-rom    dump the cartridge's ROM into a file\n"
               "  dump-save   dump the cartridge's save memory into a file\n"
               "  update      update the reader's firmware\n"
               "\n"
               "'mdreader-cli <command> --help' tells more about a command.\n"
               "\n")
        + common;
}
