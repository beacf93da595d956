#pragma once
// The Squirrel host of the mapper scripts: one VM per cartridge operation,
// the two natives cpu_read and cpu_write through which a script reaches the
// reader and the operation's buffer, and the routing of everything the VM
// prints into the operation's log. It runs in the script's own process
// (runner/), where the owner is the link to the dump (script_process.h),
// and in tests, where it is a stand-in; it needs no Qt.
//
// Every function here runs on the thread that owns the VM.
//
// Our Squirrel is built for 64-bit integers; every integer that crosses
// between a script and the host is taken as 32-bit signed (cut to its low
// 32 bits).
//
// Our patches to Squirrel (cmake/squirrel-patches/) let the host interrupt a
// VM whatever the script does, and interrupt it themselves past 10000 call
// frames, past kScriptMemoryLimit, or when a single call asks for more than
// the limit leaves; the compiler refuses sources nested more than 500 levels;
// the crash paths a script could reach are script errors. An interruption
// ends the script with an error no try/catch traps and no script code runs
// after it; the host logs one line for it. What no patch reaches, the
// script's process keeps from the program.

#include <squirrel.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

// What the VMs of one thread may hold.
constexpr size_t kScriptMemoryLimit = size_t(512) << 20;
// The machine stack a thread running scripts needs: the interpreter nests at
// most 100 native calls and the compiler 500 levels within it.
constexpr unsigned kScriptStackSize = 8u << 20;

// The running operation a VM belongs to: in the script's own process the
// link to the operation (RemoteOwner, runner/remote_owner.h), in tests a
// stand-in. The natives reach the reader and the operation's buffer only
// through it.
class ScriptOwner
{
public:
    // The bytes the operation's buffer still takes at its running position.
    virtual int32_t scriptRoom() const = 0;
    // cpu_read: `length` (at most scriptRoom()) cartridge bytes at `address`
    // into the buffer at the running position, which advances when all of
    // them came. Returns the bytes delivered.
    virtual int32_t scriptRead(uint32_t address, uint32_t length) = 0;
    // cpu_write: the pairs as one batch of commands. Returns the bytes the
    // reader took, count * 512 when it took all.
    virtual int32_t scriptWrite(const int32_t *addresses, const int32_t *values, int count) = 0;
    // cpu_read_byte: the byte the bus shows at `address`, for the script to
    // look at (a serial EEPROM's data line); the buffer is untouched. -1 when
    // the reader did not deliver it.
    virtual int32_t scriptReadByte(uint32_t address) = 0;
    // dump_append: `count` (at most scriptRoom()) bytes the script computed
    // into the buffer at the running position. Returns the bytes placed.
    virtual int32_t scriptAppend(const uint8_t *bytes, uint32_t count) = 0;
    // save_input: the data a write operation hands its script, `count` bytes
    // from `offset` into `out`. Returns the bytes given; an owner that hands
    // no data (a dump) gives none.
    virtual int32_t scriptInput(uint32_t offset, uint32_t count, uint8_t *out) const
    {
        (void)offset;
        (void)count;
        (void)out;
        return 0;
    }
    // The size of that data.
    virtual uint32_t scriptInputSize() const { return 0; }
    // One console entry: what the script prints. Texts are UTF-8, as far as
    // the script kept to it.
    virtual void scriptLog(const std::string &text) = 0;
    // One console entry that tells why the script failed: the interpreter's
    // error reports and the host's own lines about the script's end.
    virtual void scriptError(const std::string &text) = 0;
    // One piece of what an interpreter's error report holds behind its
    // line: the call stack and each frame's locals. For the script's author
    // and a bug report; an owner that shows only what went wrong drops it.
    virtual void scriptErrorDetail(const std::string &text) { (void)text; }
    // The script's top level ran; its entry function is called next.
    virtual void scriptLoaded() {}
    // One console entry about how the script is run (its sandbox).
    virtual void scriptNotice(const std::string &text) { scriptLog(text); }
    // Polled from the VM's thread (at every call into the VM and every few
    // hundred instructions) while another thread or a signal may raise it.
    virtual bool scriptCancelRequested() const = 0;

protected:
    ~ScriptOwner() = default;
};

// Opens a VM with a stack of 1024 slots and the root table pushed (it stays at
// the bottom of the stack until close_script_vm). With an owner, everything
// the VM prints goes to owner->scriptLog, its error reports to
// owner->scriptError (a runtime error's line "AN ERROR HAS OCCURRED [...]";
// its call stack and locals to owner->scriptErrorDetail), and a cancel
// request of the owner
// interrupts the VM; without one the output is dropped. The standard error
// handlers and the io library are installed, its loadfile and dofile
// replaced by ones that read through read_script_source; no other standard
// library is. Sets the calling thread's Squirrel memory limit to
// kScriptMemoryLimit.
HSQUIRRELVM create_script_vm(ScriptOwner *owner);

// Stores `function` as the normal slot `name` of the root table.
void register_native(HSQUIRRELVM v, const char *name, SQFUNCTION function);
// The natives of a mapper script: cpu_read, cpu_write, cpu_read_byte,
// dump_append and save_input, in that order.
void register_mapper_natives(HSQUIRRELVM v);

// Pops the root table that create_script_vm pushed and closes the VM.
void close_script_vm(HSQUIRRELVM v);

// The VM's print function: one owner->scriptLog per call, the text cut to
// its first 1023 bytes.
void script_print(HSQUIRRELVM v, const SQChar *format, ...);
// The VM's error function: the same, to owner->scriptError.
void script_error_print(HSQUIRRELVM v, const SQChar *format, ...);
// The same, to owner->scriptErrorDetail: the error function while the call
// stack of a runtime error is reported.
void script_error_detail_print(HSQUIRRELVM v, const SQChar *format, ...);

// Loads a script file through compile_script_file (errors printed, the path
// as source name) and runs its top-level code with the root table as `this`,
// no return value kept. Negative on failure, including an interruption and
// a top-level suspend() (which the owner hears of).
SQRESULT run_script_file(HSQUIRRELVM v, const std::string &path);

// Calls the root table's function `name` with the root table as `this`, the
// owner as a userpointer and then `args`, errors reported through the error
// handler. -1 when the root table has no such slot; -2 when the slot holds
// no function; -3 when the function suspended itself before its end;
// otherwise the result of the call, negative on failure. Each of the first
// three is told to the owner in a line (for a missing slot, whether the
// script replaced its root table). The stack is left as it was found.
SQRESULT call_script_function(HSQUIRRELVM v, const char *name, ScriptOwner *owner,
                              std::initializer_list<int32_t> args);

// After run_script_file or call_script_function ended in an interruption,
// the owner got one line for it: "Operation cancelled." for a cancel
// request, "The script was stopped: <reason>." for a limit. Once interrupted
// a VM fails every further call and can only be closed.
bool script_cancelled(HSQUIRRELVM v);

// The address of the first cpu_read or cpu_write the reader did not serve in
// full, or -1.
int64_t script_device_failure(HSQUIRRELVM v);

// Reads the first script argument (stack position 2) as the owner. Raises
// "1st argument must be d (userpointer)" and returns its negative result when
// it is not this VM's owner.
SQRESULT get_owner_arg(HSQUIRRELVM v, ScriptOwner **owner);

// cpu_read(d, address, length): reads `length` cartridge bytes at `address`
// through owner->scriptRead into the owner's buffer at the running position.
// A read that would not fit into the buffer, or that the reader does not
// deliver in full, is a script error naming the address. A pending cancel
// request interrupts the VM instead.
SQInteger cpu_read(HSQUIRRELVM v);

// cpu_write(d, address, value, ...): sends up to ten address/value pairs as
// one batch through owner->scriptWrite. `d` is not examined. A batch the reader does
// not take in full is a script error; a pending cancel request interrupts.
SQInteger cpu_write(HSQUIRRELVM v);

// cpu_read_byte(d, address): the bus byte at `address` as an integer (0 to
// 255), through owner->scriptReadByte; for boards whose answers the script
// must decode (a serial EEPROM clocked bit by bit). Nothing reaches the
// buffer. A byte the reader does not deliver is a script error.
SQInteger cpu_read_byte(HSQUIRRELVM v);

// dump_append(d, value, ...): appends up to kMaxAppendValues bytes (each
// value's low 8 bits) to the owner's buffer at the running position, for
// data the script decoded itself. A call that would not fit is a script error.
constexpr int kMaxAppendValues = 256;
SQInteger dump_append(HSQUIRRELVM v);

// save_input(d, offset, count): an array of `count` integers (0 to 255), the
// bytes of the data a write operation hands its script (the save to write)
// from `offset`, at most kMaxInputValues a call. A range past the data's end
// is a script error.
constexpr int kMaxInputValues = 4096;
SQInteger save_input(HSQUIRRELVM v);
