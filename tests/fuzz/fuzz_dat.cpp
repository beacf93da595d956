// DAT files are read from the user's folders: any bytes must parse or be
// refused with a message, within the parser's limits.
#include "cart/dat_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<int>(size));
    DatFile dat;
    QString error;
    if (!parse_dat(text, QStringLiteral("fuzz.dat"), &dat, &error) && error.isEmpty())
        __builtin_trap(); // a refusal always says why
    return 0;
}
