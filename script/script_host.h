#pragma once
// The Squirrel host of the mapper scripts: one VM per cartridge operation,
// the two natives cpu_read and cpu_write through which a script reaches the
// reader and the operation's buffer, and the routing of everything the VM
// prints into the operation's log.
//
// Every function here runs on the thread of the operation that owns the VM.
//
// Our Squirrel is built for 64-bit integers; every integer that crosses
// between a script and the host is taken as 32-bit signed (cut to its low
// 32 bits).

#include <squirrel.h>

#include <QString>

#include <cstdint>
#include <initializer_list>

// The running operation a VM belongs to (FamicomThread). The host writes the
// bytes that cpu_read delivers at scriptBuffer() + scriptBytesDone() and never
// allocates, frees or resizes the buffer.
class ScriptOwner
{
public:
    virtual uint8_t *scriptBuffer() = 0;
    virtual int32_t scriptBufferSize() const = 0;
    virtual int32_t scriptBytesDone() const = 0;
    virtual void addScriptBytes(int32_t count) = 0;
    // One console entry.
    virtual void scriptLog(const QString &text) = 0;
    virtual void scriptProgress(int ile, int max) = 0;
    // Read between script steps from the VM's thread while another thread may
    // raise it.
    virtual bool scriptCancelRequested() const = 0;

protected:
    ~ScriptOwner() = default;
};

// Opens a VM with a stack of 1024 slots and the root table pushed (it stays at
// the bottom of the stack until close_script_vm). With an owner, everything
// the VM prints goes to owner->scriptLog and a cancel request of the owner
// stops the script (see cpu_read and call_script_function); without one the
// output is dropped. The standard error handlers and the io library are
// installed; no other standard library is.
HSQUIRRELVM create_script_vm(ScriptOwner *owner);

// Stores `function` as the normal slot `name` of the root table.
void register_native(HSQUIRRELVM v, const char *name, SQFUNCTION function);

// Pops the root table that create_script_vm pushed and closes the VM.
void close_script_vm(HSQUIRRELVM v);

// The VM's print and error function: one owner->scriptLog per call, the text
// cut to its first 1023 bytes and read as UTF-8.
void script_print(HSQUIRRELVM v, const SQChar *format, ...);

// Loads and runs a script file (sqstd_dofile, errors printed, no return value
// kept). Negative on failure, including a cancel request that stopped it.
SQRESULT run_script_file(HSQUIRRELVM v, const char *path);

// Calls the root table's function `name` with the root table as `this`, the
// owner as a userpointer and then `args`, errors reported through the error
// handler. -1 when the root table has no such slot; otherwise the result of
// the call, negative on failure. The stack is left as it was found.
//
// A cancel request stops a script that never calls a native by unwinding it
// from the VM's line hook; after that the VM can only be closed, and further
// calls fail at once.
SQRESULT call_script_function(HSQUIRRELVM v, const char *name, ScriptOwner *owner,
                              std::initializer_list<int32_t> args);

// Reads the first script argument (stack position 2) as the owner. Raises
// "1st argument must be d (userpointer)" and returns its negative result when
// it is not this VM's owner.
SQRESULT get_owner_arg(HSQUIRRELVM v, ScriptOwner **owner);

// cpu_read(d, address, length): reads `length` cartridge bytes at `address`
// through dev_read into the owner's buffer at the running position, which
// then advances, and reports progress. A read that would not fit into the
// buffer, or that the reader does not deliver in full, is a script error
// naming the address.
SQInteger cpu_read(HSQUIRRELVM v);

// cpu_write(d, address, value, ...): sends up to ten address/value pairs as
// one batch through dev_write. `d` is not examined.
SQInteger cpu_write(HSQUIRRELVM v);
