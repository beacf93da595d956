#include "script/script_host.h"

#include "device/device.h"

#include <sqstdaux.h>
#include <sqstdio.h>

#include <QByteArray>

#include <cstdarg>
#include <cstdio>

namespace {

const char *const kCancelled = "operation cancelled";

// Thrown by the line hook to unwind a cancelled script; caught in run_guarded.
struct ScriptCancelled {
};

// Per-VM state of the cancel mechanism, held as the VM's shared foreign
// pointer and freed with the VM.
struct CancelGuard {
    explicit CancelGuard(ScriptOwner *scriptOwner) : owner(scriptOwner) {}

    ScriptOwner *owner;
    // While the host runs a closure: the VM call depth of that closure's own
    // frame, and an address on the machine stack at the host's call site.
    int entryLevel = -1;
    uintptr_t callSite = 0;
    // How far below the call site the hook runs for a line of the closure's
    // own frame; 0 until the first such line.
    uintptr_t lineDepth = 0;
    // A script was unwound: the VM's frames are abandoned and it may only be
    // closed.
    bool abandoned = false;
};

CancelGuard *guard_of(HSQUIRRELVM v)
{
    return static_cast<CancelGuard *>(sq_getsharedforeignptr(v));
}

SQInteger release_guard(SQUserPointer guard, SQInteger)
{
    delete static_cast<CancelGuard *>(guard);
    return 1;
}

int call_depth(HSQUIRRELVM v)
{
    SQStackInfos info;
    int level = 0;
    while (SQ_SUCCEEDED(sq_stackinfos(v, level, &info)))
        ++level;
    return level;
}

uintptr_t distance(uintptr_t a, uintptr_t b)
{
    return a > b ? a - b : b - a;
}

// The VM calls this before every source line (the scripts are compiled with
// line information for it). Squirrel gives a debug hook no way to raise a
// script error, so a cancel request unwinds the script with a C++ exception
// back to run_guarded. That is only sound while the machine stack between
// the two holds nothing but the interpreter's own loop: a native function or
// a metamethod the VM calls recursively keeps object references in its
// locals, and the closing VM would find them still held. Lines of that
// outermost loop all run at one depth, the depth of the entry closure's own
// lines; deeper lines let the script return there (a native call on the way
// fails anyway, as the natives check the request too).
void cancel_hook(HSQUIRRELVM v, SQInteger type, const SQChar *, SQInteger, const SQChar *)
{
    if (type != 'l')
        return;
    CancelGuard *guard = guard_of(v);
    if (guard->entryLevel < 0)
        return;
    volatile char marker = 0;
    const uintptr_t depth = distance(reinterpret_cast<uintptr_t>(&marker), guard->callSite);
    if (guard->lineDepth == 0) {
        if (call_depth(v) != guard->entryLevel)
            return;
        guard->lineDepth = depth;
    }
    if (depth == guard->lineDepth && guard->owner->scriptCancelRequested())
        throw ScriptCancelled();
}

// Runs `run`, which calls one closure of the script (whose frame will be one
// level above the current call depth). With `cancellable` false the line
// hook leaves it alone.
template <typename Run>
SQRESULT run_guarded(HSQUIRRELVM v, bool cancellable, Run run)
{
    CancelGuard *guard = guard_of(v);
    if (!guard)
        return run();
    if (guard->abandoned)
        return SQ_ERROR;
    volatile char site = 0;
    if (cancellable) {
        guard->entryLevel = call_depth(v) + 1;
        guard->callSite = reinterpret_cast<uintptr_t>(&site);
        guard->lineDepth = 0;
    }
    SQRESULT result;
    try {
        result = run();
    } catch (const ScriptCancelled &) {
        guard->abandoned = true;
        result = SQ_ERROR;
    }
    guard->entryLevel = -1;
    return result;
}

void discard_print(HSQUIRRELVM, const SQChar *, ...)
{
}

ScriptOwner *vm_owner(HSQUIRRELVM v)
{
    return static_cast<ScriptOwner *>(sq_getforeignptr(v));
}

bool cancel_requested(HSQUIRRELVM v)
{
    const ScriptOwner *owner = vm_owner(v);
    return owner && owner->scriptCancelRequested();
}

QByteArray hex_address(uint32_t address)
{
    return "0x" + QByteArray::number(address, 16).toUpper().rightJustified(6, '0');
}

SQRESULT throw_error(HSQUIRRELVM v, const QByteArray &text)
{
    return sq_throwerror(v, text.constData());
}

int32_t integer_arg(HSQUIRRELVM v, SQInteger position)
{
    SQInteger value = 0;
    sq_getinteger(v, position, &value);
    return static_cast<int32_t>(value);
}

} // namespace

HSQUIRRELVM create_script_vm(ScriptOwner *owner)
{
    HSQUIRRELVM v = sq_open(1024);
    if (owner) {
        sq_setforeignptr(v, owner);
        sq_setprintfunc(v, script_print, script_print);
        sq_setsharedforeignptr(v, new CancelGuard(owner));
        sq_setsharedreleasehook(v, release_guard);
        sq_enabledebuginfo(v, SQTrue);
        sq_setnativedebughook(v, cancel_hook);
    } else {
        sq_setprintfunc(v, discard_print, discard_print);
    }
    sq_pushroottable(v);
    sqstd_seterrorhandlers(v);
    sqstd_register_iolib(v);
    return v;
}

void register_native(HSQUIRRELVM v, const char *name, SQFUNCTION function)
{
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    sq_newclosure(v, function, 0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

void close_script_vm(HSQUIRRELVM v)
{
    sq_pop(v, 1);
    sq_close(v);
}

void script_print(HSQUIRRELVM v, const SQChar *format, ...)
{
    char text[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (ScriptOwner *owner = vm_owner(v))
        owner->scriptLog(QString::fromUtf8(text));
}

SQRESULT run_script_file(HSQUIRRELVM v, const char *path)
{
    return run_guarded(v, true, [&] { return sqstd_dofile(v, path, SQFalse, SQTrue); });
}

SQRESULT call_script_function(HSQUIRRELVM v, const char *name, ScriptOwner *owner,
                              std::initializer_list<int32_t> args)
{
    const CancelGuard *guard = guard_of(v);
    if (guard && guard->abandoned)
        return SQ_ERROR;
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    if (SQ_FAILED(sq_get(v, -2))) {
        sq_settop(v, top);
        return -1;
    }
    // Only a script closure called straight from here is unwound by a cancel
    // request; a class or a native in the root table runs its code through
    // frames of the VM's own.
    const bool cancellable = sq_gettype(v, -1) == OT_CLOSURE;
    sq_pushroottable(v);
    sq_pushuserpointer(v, owner);
    for (int32_t arg : args)
        sq_pushinteger(v, arg);
    const SQInteger params = static_cast<SQInteger>(args.size()) + 2;
    const SQRESULT result =
        run_guarded(v, cancellable, [&] { return sq_call(v, params, SQFalse, SQTrue); });
    if (!(guard && guard->abandoned))
        sq_settop(v, top);
    return result;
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

SQInteger cpu_read(HSQUIRRELVM v)
{
    if (cancel_requested(v))
        return sq_throwerror(v, kCancelled);
    if (sq_gettop(v) < 4)
        return sq_throwerror(v, "argument number error");
    if (sq_gettype(v, 3) != OT_INTEGER || sq_gettype(v, 4) != OT_INTEGER)
        return sq_throwerror(v, "argument type error");
    ScriptOwner *owner = nullptr;
    if (SQ_FAILED(get_owner_arg(v, &owner)))
        return SQ_ERROR;

    const uint32_t address = static_cast<uint32_t>(integer_arg(v, 3));
    // A negative length is a huge unsigned one, which never fits.
    const uint32_t length = static_cast<uint32_t>(integer_arg(v, 4));
    const int32_t done = owner->scriptBytesDone();
    const uint32_t room = static_cast<uint32_t>(owner->scriptBufferSize() - done);
    if (length > room) {
        return throw_error(v, "read of " + QByteArray::number(length) + " bytes at "
                                  + hex_address(address) + " does not fit in the buffer: "
                                  + QByteArray::number(room) + " bytes left");
    }
    const int delivered = dev_read ? dev_read(address, owner->scriptBuffer() + done, length) : 0;
    // A read short of the length would leave a hole that the file would carry
    // as if it were cartridge data.
    if (delivered < 0 || static_cast<uint32_t>(delivered) != length) {
        return throw_error(v, "read at " + hex_address(address) + " delivered "
                                  + QByteArray::number(qMax(delivered, 0)) + " of "
                                  + QByteArray::number(length) + " bytes");
    }
    owner->addScriptBytes(delivered);
    owner->scriptProgress(owner->scriptBytesDone(), owner->scriptBufferSize());
    return 0;
}

SQInteger cpu_write(HSQUIRRELVM v)
{
    if (cancel_requested(v))
        return sq_throwerror(v, kCancelled);
    const SQInteger top = sq_gettop(v);
    if (top < 4)
        return sq_throwerror(v, "argument number error");
    constexpr int kMaxPairs = 10;
    int32_t addresses[kMaxPairs] = {};
    int32_t values[kMaxPairs] = {};
    int count = 0;
    for (SQInteger position = 3; position + 1 <= top && count < kMaxPairs; position += 2) {
        if (sq_gettype(v, position) != OT_INTEGER || sq_gettype(v, position + 1) != OT_INTEGER)
            return sq_throwerror(v, "argument type error");
        addresses[count] = integer_arg(v, position);
        values[count] = integer_arg(v, position + 1);
        ++count;
    }
    const int written = dev_write ? dev_write(addresses, values, count) : 0;
    // A batch the reader took only in part has lost commands: the script
    // would go on reading with the cartridge set up wrongly.
    if (written != count * static_cast<int>(sizeof(CommandBlock))) {
        return throw_error(v, "write of " + QByteArray::number(count) + " value(s) from "
                                  + hex_address(static_cast<uint32_t>(addresses[0]))
                                  + " was not taken by the reader");
    }
    return 0;
}
