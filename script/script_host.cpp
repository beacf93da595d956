#include "script/script_host.h"

#include "script/script_channel.h"
#include "script/script_source.h"

#include <sqstdaux.h>
#include <sqstdio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The interruption reason of a cancel request.
const char *const kCancelled = "operation cancelled";

// Per-VM state of the host, held as the VM's shared foreign pointer and
// freed with the VM.
struct HostState {
    // The interruption's line has been logged.
    bool reported = false;
    // The first address the reader failed at, or -1 for none. It is 64 bits wide so that -1
    // differs from each 32-bit address, 0xFFFFFFFF included.
    int64_t deviceFailure = -1;
    // The root table the VM was opened with, to tell a script that replaced
    // it (setroottable) from one that lacks an entry function.
    HSQOBJECT root;
};

HostState *state_of(HSQUIRRELVM v)
{
    return static_cast<HostState *>(sq_getsharedforeignptr(v));
}

SQInteger release_state(SQUserPointer state, SQInteger)
{
    delete static_cast<HostState *>(state);
    return 1;
}

// The interrupt hook: a non-null return is the reason the VM is interrupted with, null lets the
// script go on. It is installed only together with an owner, so the cast needs no null check.
const SQChar *poll_cancel(HSQUIRRELVM, SQUserPointer owner)
{
    return static_cast<const ScriptOwner *>(owner)->scriptCancelRequested() ? kCancelled : nullptr;
}

void discard_print(HSQUIRRELVM, const SQChar *, ...)
{
}

// Null for a VM opened without an owner, which is why callers test it before use.
ScriptOwner *vm_owner(HSQUIRRELVM v)
{
    return static_cast<ScriptOwner *>(sq_getforeignptr(v));
}

void error_line(HSQUIRRELVM v, const std::string &text)
{
    if (ScriptOwner *owner = vm_owner(v))
        owner->scriptError(text);
}

// One line per VM for the interruption that ended its script.
void report_interruption(HSQUIRRELVM v)
{
    const SQChar *reason = sq_getinterruption(v);
    HostState *state = state_of(v);
    if (!reason || state->reported)
        return;
    // Set before the line goes out and never cleared: run_script_file and call_script_function
    // both end with this report, and an interrupted VM stays interrupted.
    state->reported = true;
    if (std::strcmp(reason, kCancelled) == 0)
        error_line(v, "Operation cancelled.");
    else
        error_line(v, std::string("The script was stopped: ") + reason + ".");
}

// Stops the script at once when the owner wants it cancelled: the native
// touches the reader no more.
bool interrupt_if_cancelled(HSQUIRRELVM v)
{
    const ScriptOwner *owner = vm_owner(v);
    if (!owner || !owner->scriptCancelRequested())
        return false;
    // The interruption stops the script even inside a try block; the thrown error is what the
    // native itself ends with when its caller returns SQ_ERROR.
    sq_interrupt(v, kCancelled);
    sq_throwerror(v, kCancelled);
    return true;
}

// Keeps the first failure only. A script may catch the error and go on: failures at 0x200 and then
// 0x400 leave 0x200 recorded.
void note_device_failure(HSQUIRRELVM v, uint32_t address)
{
    HostState *state = state_of(v);
    if (state->deviceFailure < 0)
        state->deviceFailure = address;
}

const char *type_name(SQObjectType type)
{
    switch (type) {
    case OT_NULL: return "null";
    case OT_INTEGER: return "an integer";
    case OT_FLOAT: return "a float";
    case OT_BOOL: return "a bool";
    case OT_STRING: return "a string";
    case OT_TABLE: return "a table";
    case OT_ARRAY: return "an array";
    case OT_CLASS: return "a class";
    case OT_INSTANCE: return "an instance";
    case OT_GENERATOR: return "a generator";
    case OT_THREAD: return "a thread";
    default: return "another kind of value";
    }
}

std::string hex_address(uint32_t address)
{
    char text[16];
    // Pads to six digits, so 0x200 reads 0x000200; the longest result, 0xFFFFFFFF, takes 11 bytes
    // with its terminator.
    std::snprintf(text, sizeof text, "0x%06X", address);
    return text;
}

SQRESULT throw_error(HSQUIRRELVM v, const std::string &text)
{
    return sq_throwerror(v, text.c_str());
}

// The natives check their arguments here, not through Squirrel's
// sq_setparamscheck: that refuses a call before the native runs, so before a
// pending cancel request is seen, and in texts of its own ("wrong number of
// parameters", "parameter 2 has an invalid type ...") instead of these.
// Positions are the stack's: 1 is the call's `this`, 2 the owner d, 3 on the
// native's own arguments.

// False, with the error raised, when the call stops short of position `last`.
bool reaches_argument(HSQUIRRELVM v, SQInteger last)
{
    if (sq_gettop(v) >= last)
        return true;
    sq_throwerror(v, "argument number error");
    return false;
}

// False, with the error raised, unless positions `first` to `last` hold integers.
bool integers_at(HSQUIRRELVM v, SQInteger first, SQInteger last)
{
    for (SQInteger position = first; position <= last; ++position) {
        if (sq_gettype(v, position) != OT_INTEGER) {
            sq_throwerror(v, "argument type error");
            return false;
        }
    }
    return true;
}

// The VM's handler of a runtime error: the error's line as the standard
// handler words it, then the call stack and locals, which that handler
// prints through the same function, as details.
SQInteger report_runtime_error(HSQUIRRELVM v)
{
    ScriptOwner *owner = vm_owner(v);
    if (!owner || sq_gettop(v) < 1)
        return 0;
    const SQChar *error = nullptr;
    if (SQ_FAILED(sq_getstring(v, 2, &error)))
        error = "unknown";
    char text[1024] = {};
    std::snprintf(text, sizeof text, "\nAN ERROR HAS OCCURRED [%s]\n", error);
    owner->scriptError(text);
    sq_setprintfunc(v, script_print, script_error_detail_print);
    sqstd_printcallstack(v);
    sq_setprintfunc(v, script_print, script_error_print);
    return 0;
}

// Keeps the low 32 bits, so 0x100000010 gives 16. Callers check for OT_INTEGER first, because
// sq_getinteger would also convert a float or a bool.
int32_t integer_arg(HSQUIRRELVM v, SQInteger position)
{
    SQInteger value = 0;
    sq_getinteger(v, position, &value);
    return static_cast<int32_t>(value);
}

} // namespace

HSQUIRRELVM create_script_vm(ScriptOwner *owner)
{
    sq_setmemorylimit(kScriptMemoryLimit);
    HSQUIRRELVM v = sq_open(1024);
    sq_setsharedforeignptr(v, new HostState);
    sq_setsharedreleasehook(v, release_state);
    if (owner) {
        sq_setforeignptr(v, owner);
        sq_setprintfunc(v, script_print, script_error_print);
        sq_setinterrupthook(v, poll_cancel, owner);
    } else {
        sq_setprintfunc(v, discard_print, discard_print);
    }
    sq_pushroottable(v);
    sq_resetobject(&state_of(v)->root);
    sq_getstackobj(v, -1, &state_of(v)->root);
    sqstd_seterrorhandlers(v);
    if (owner) {
        sq_newclosure(v, report_runtime_error, 0);
        sq_seterrorhandler(v);
    }
    sqstd_register_iolib(v);
    register_script_loaders(v);
    return v;
}

void register_mapper_natives(HSQUIRRELVM v)
{
    register_native(v, "cpu_read", cpu_read);
    register_native(v, "cpu_write", cpu_write);
    register_native(v, "cpu_read_byte", cpu_read_byte);
    register_native(v, "dump_append", dump_append);
    register_native(v, "save_input", save_input);
}

void register_native(HSQUIRRELVM v, const char *name, SQFUNCTION function)
{
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    sq_newclosure(v, function, 0);
    // Takes the name and the closure off the stack, which leaves the root table for the pop below.
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

void close_script_vm(HSQUIRRELVM v)
{
    // Counts on the stack being as create_script_vm left it, which is why the run and call
    // functions restore the top they found.
    sq_pop(v, 1);
    sq_close(v);
}

void script_print(HSQUIRRELVM v, const SQChar *format, ...)
{
    char text[1024] = {};
    va_list args;
    va_start(args, format);
    // The cut at 1023 bytes equals kMaxScriptLine, so a printed text fits into one channel
    // message.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (ScriptOwner *owner = vm_owner(v))
        owner->scriptLog(text);
}

// The standard error handler prints its report piece by piece, so one script error reaches the
// owner as several scriptError calls.
void script_error_print(HSQUIRRELVM v, const SQChar *format, ...)
{
    char text[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (ScriptOwner *owner = vm_owner(v))
        owner->scriptError(text);
}

void script_error_detail_print(HSQUIRRELVM v, const SQChar *format, ...)
{
    char text[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (ScriptOwner *owner = vm_owner(v))
        owner->scriptErrorDetail(text);
}

SQRESULT run_script_file(HSQUIRRELVM v, const std::string &path)
{
    const SQInteger top = sq_gettop(v);
    // An empty result means success, with the compiled closure left on the stack for the call
    // below.
    if (!compile_script_file(v, path, true).empty())
        return SQ_ERROR;
    sq_pushroottable(v);
    SQRESULT result = sq_call(v, 1, SQFalse, SQTrue);
    // A suspended run has not finished: what follows the suspend() never ran.
    if (SQ_SUCCEEDED(result) && sq_getvmstate(v) == SQ_VMSTATE_SUSPENDED) {
        error_line(v, "The script suspended itself (suspend()) before its end.");
        result = SQ_ERROR;
    }
    // sq_call removes its arguments but leaves the closure; this drops it whether the run
    // succeeded or failed.
    sq_settop(v, top);
    report_interruption(v);
    return result;
}

SQRESULT call_script_function(HSQUIRRELVM v, const char *name, ScriptOwner *owner,
                              std::initializer_list<int32_t> args)
{
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    // Looks in the current root table, not the recorded one. On failure sq_get has already taken
    // the name off, so the table searched is on top for the comparison below.
    if (SQ_FAILED(sq_get(v, -2))) {
        HSQOBJECT root;
        sq_getstackobj(v, -1, &root);
        if (root._unVal.pTable != state_of(v)->root._unVal.pTable)
            error_line(v, std::string("The script replaced its root table (setroottable), so its ") + name
                              + " cannot be found.");
        else
            error_line(v, std::string("The script has no function ") + name + ".");
        sq_settop(v, top);
        return -1;
    }
    // A class would be constructed and the script's code would run as its
    // constructor, not as the entry the caller meant.
    const SQObjectType type = sq_gettype(v, -1);
    if (type != OT_CLOSURE && type != OT_NATIVECLOSURE) {
        error_line(v, std::string("The script's ") + name + " is " + type_name(type) + ", not a function.");
        sq_settop(v, top);
        return -2;
    }
    sq_pushroottable(v);
    sq_pushuserpointer(v, owner);
    for (int32_t arg : args)
        sq_pushinteger(v, arg);
    // The two extra parameters are the root table as `this` and the owner pointer: with one value
    // in args the call has three.
    const SQInteger params = static_cast<SQInteger>(args.size()) + 2;
    SQRESULT result = sq_call(v, params, SQFalse, SQTrue);
    // suspend() returns to the host as if the function had ended; the rest
    // of the function (the rest of the dump) never ran.
    if (SQ_SUCCEEDED(result) && sq_getvmstate(v) == SQ_VMSTATE_SUSPENDED) {
        error_line(v, std::string("The script's ") + name + " suspended itself (suspend()) before its end.");
        result = -3;
    }
    sq_settop(v, top);
    report_interruption(v);
    return result;
}

bool script_cancelled(HSQUIRRELVM v)
{
    const SQChar *reason = sq_getinterruption(v);
    // Compared by text, so it does not matter whether the VM keeps the pointer or a copy of the
    // reason.
    return reason && std::strcmp(reason, kCancelled) == 0;
}

int64_t script_device_failure(HSQUIRRELVM v)
{
    return state_of(v)->deviceFailure;
}

SQRESULT get_owner_arg(HSQUIRRELVM v, ScriptOwner **owner)
{
    SQUserPointer pointer = nullptr;
    // Only the owner itself is accepted: any other pointer would be written through.
    if (SQ_FAILED(sq_getuserpointer(v, 2, &pointer)) || !pointer || pointer != sq_getforeignptr(v))
        return sq_throwerror(v, "1st argument must be d (userpointer)");
    *owner = static_cast<ScriptOwner *>(pointer);
    return SQ_OK;
}

// A read the host refuses before the reader is asked: the reader's data
// file is addressed from 0 to 0x7FFFFFFF. Not the reader's failure.
std::string outside_data_file(const char *native, int32_t address)
{
    return std::string(native) + ": the address " + std::to_string(address)
        + " is outside the cartridge's bus as the reader serves it (0 to 0x7FFFFFFF)";
}

SQInteger cpu_read(HSQUIRRELVM v)
{
    if (interrupt_if_cancelled(v))
        return SQ_ERROR;
    if (!reaches_argument(v, 4) || !integers_at(v, 3, 4))
        return SQ_ERROR;
    ScriptOwner *owner = nullptr;
    if (SQ_FAILED(get_owner_arg(v, &owner)))
        return SQ_ERROR;

    if (integer_arg(v, 3) < 0)
        return throw_error(v, outside_data_file("cpu_read", integer_arg(v, 3)));
    const uint32_t address = static_cast<uint32_t>(integer_arg(v, 3));
    // A negative length is a huge unsigned one, which never fits.
    const uint32_t length = static_cast<uint32_t>(integer_arg(v, 4));
    const uint32_t room = static_cast<uint32_t>(std::max(owner->scriptRoom(), 0));
    if (length > room) {
        return throw_error(v, "read of " + std::to_string(length) + " bytes at " + hex_address(address)
                                  + " does not fit in the buffer: " + std::to_string(room) + " bytes left");
    }
    const int32_t delivered = owner->scriptRead(address, length);
    // A read short of the length would leave a hole that the file would carry
    // as if it were cartridge data.
    if (delivered < 0 || static_cast<uint32_t>(delivered) != length) {
        if (interrupt_if_cancelled(v))
            return SQ_ERROR;
        note_device_failure(v, address);
        return throw_error(v, "read at " + hex_address(address) + " delivered "
                                  + std::to_string(std::max(delivered, 0)) + " of " + std::to_string(length)
                                  + " bytes");
    }
    return 0;
}

SQInteger cpu_read_byte(HSQUIRRELVM v)
{
    if (interrupt_if_cancelled(v))
        return SQ_ERROR;
    if (!reaches_argument(v, 3) || !integers_at(v, 3, 3))
        return SQ_ERROR;
    ScriptOwner *owner = nullptr;
    if (SQ_FAILED(get_owner_arg(v, &owner)))
        return SQ_ERROR;
    if (integer_arg(v, 3) < 0)
        return throw_error(v, outside_data_file("cpu_read_byte", integer_arg(v, 3)));
    const uint32_t address = static_cast<uint32_t>(integer_arg(v, 3));
    const int32_t value = owner->scriptReadByte(address);
    if (value < 0 || value > 0xFF) {
        if (interrupt_if_cancelled(v))
            return SQ_ERROR;
        note_device_failure(v, address);
        return throw_error(v, "read of the byte at " + hex_address(address) + " was not delivered");
    }
    sq_pushinteger(v, value);
    return 1;
}

SQInteger dump_append(HSQUIRRELVM v)
{
    if (interrupt_if_cancelled(v))
        return SQ_ERROR;
    if (!reaches_argument(v, 3))
        return SQ_ERROR;
    const SQInteger top = sq_gettop(v);
    if (top - 2 > kMaxAppendValues)
        return throw_error(v, "dump_append takes at most " + std::to_string(kMaxAppendValues) + " values a call");
    if (!integers_at(v, 3, top))
        return SQ_ERROR;
    uint8_t bytes[kMaxAppendValues];
    uint32_t count = 0;
    for (SQInteger position = 3; position <= top; ++position)
        bytes[count++] = static_cast<uint8_t>(integer_arg(v, position));
    ScriptOwner *owner = nullptr;
    if (SQ_FAILED(get_owner_arg(v, &owner)))
        return SQ_ERROR;
    const uint32_t room = static_cast<uint32_t>(std::max(owner->scriptRoom(), 0));
    if (count > room)
        return throw_error(v, "dump_append of " + std::to_string(count) + " bytes does not fit in the buffer: "
                                  + std::to_string(room) + " bytes left");
    if (owner->scriptAppend(bytes, count) != int32_t(count)) {
        if (interrupt_if_cancelled(v))
            return SQ_ERROR;
        return throw_error(v, "dump_append of " + std::to_string(count) + " bytes was not taken");
    }
    return 0;
}

SQInteger save_input(HSQUIRRELVM v)
{
    if (interrupt_if_cancelled(v))
        return SQ_ERROR;
    if (!reaches_argument(v, 4) || !integers_at(v, 3, 4))
        return SQ_ERROR;
    ScriptOwner *owner = nullptr;
    if (SQ_FAILED(get_owner_arg(v, &owner)))
        return SQ_ERROR;
    const uint32_t offset = static_cast<uint32_t>(integer_arg(v, 3));
    const uint32_t count = static_cast<uint32_t>(integer_arg(v, 4));
    const uint32_t size = owner->scriptInputSize();
    if (count > uint32_t(kMaxInputValues) || offset > size || count > size - offset)
        return throw_error(v, "save_input of " + std::to_string(count) + " bytes from " + std::to_string(offset)
                                  + " is past the data's " + std::to_string(size) + " bytes (or over "
                                  + std::to_string(kMaxInputValues) + " a call)");
    uint8_t bytes[kMaxInputValues];
    if (owner->scriptInput(offset, count, bytes) != int32_t(count))
        return throw_error(v, "save_input of " + std::to_string(count) + " bytes was not given");
    sq_newarray(v, 0);
    for (uint32_t i = 0; i < count; ++i) {
        sq_pushinteger(v, bytes[i]);
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger cpu_write(HSQUIRRELVM v)
{
    if (interrupt_if_cancelled(v))
        return SQ_ERROR;
    if (!reaches_argument(v, 4))
        return SQ_ERROR;
    const SQInteger top = sq_gettop(v);
    constexpr int kMaxPairs = 10;
    // A value left out, or a pair past the tenth, would be a write the
    // script meant and the reader never got (the one that switches save RAM
    // off, say): refused, not dropped.
    const SQInteger given = top - 2;
    if (given % 2 != 0)
        return throw_error(v, "cpu_write takes address and value pairs: the last address has no value");
    if (given / 2 > kMaxPairs)
        return throw_error(v, "cpu_write takes at most " + std::to_string(kMaxPairs)
                                  + " address and value pairs a call; " + std::to_string(given / 2)
                                  + " were given");
    if (!integers_at(v, 3, top))
        return SQ_ERROR;
    int32_t addresses[kMaxPairs] = {};
    int32_t values[kMaxPairs] = {};
    int count = 0;
    for (SQInteger position = 3; position + 1 <= top && count < kMaxPairs; position += 2) {
        addresses[count] = integer_arg(v, position);
        values[count] = integer_arg(v, position + 1);
        ++count;
    }
    ScriptOwner *owner = vm_owner(v);
    const int written = owner ? owner->scriptWrite(addresses, values, count) : 0;
    // A batch the reader took only in part has lost commands: the script
    // would go on reading with the cartridge set up wrongly.
    if (written != count * kCommandBlockBytes) {
        if (interrupt_if_cancelled(v))
            return SQ_ERROR;
        note_device_failure(v, static_cast<uint32_t>(addresses[0]));
        return throw_error(v, "write of " + std::to_string(count) + " value(s) from "
                                  + hex_address(static_cast<uint32_t>(addresses[0])) + " was not taken by the reader");
    }
    return 0;
}
