// Command lines come from users and from other programs' scripts: any list
// of arguments must parse or be refused with a message.
#include "cli/command_line.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // NUL bytes separate the arguments.
    QStringList arguments;
    QByteArray current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments << QString::fromUtf8(current);
            current.clear();
        } else {
            current.append(static_cast<char>(data[i]));
        }
    }
    arguments << QString::fromUtf8(current);
    const CliParse parse = parse_command_line(arguments);
    if (!parse.ok && parse.error.isEmpty())
        __builtin_trap(); // a refusal always says why
    return 0;
}
