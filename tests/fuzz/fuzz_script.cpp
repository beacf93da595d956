// Mapper scripts are files the user drops into a folder: any bytes must
// decode and compile, or fail with a message, never take the program down.
#include "script/script_host.h"
#include "script/script_source.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ScriptSource source =
        decode_script_source(QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)));
    if (!source.error.isEmpty())
        return 0;
    HSQUIRRELVM v = create_script_vm(nullptr);
    if (SQ_SUCCEEDED(sq_compilebuffer(v, source.text.constData(), source.text.size(), "fuzz.nut", SQTrue)))
        sq_pop(v, 1);
    close_script_vm(v);
    return 0;
}
