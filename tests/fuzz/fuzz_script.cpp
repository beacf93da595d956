// Mapper scripts are files the user drops into a folder: any bytes must
// compile or fail with a message, never take the program down.
#include "script/script_host.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HSQUIRRELVM v = create_script_vm(nullptr);
    if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar *>(data),
                                      static_cast<SQInteger>(size), "fuzz.nut", SQTrue)))
        sq_pop(v, 1);
    close_script_vm(v);
    return 0;
}
