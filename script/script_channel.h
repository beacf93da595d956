#pragma once
// The link between a dump and the process that runs its mapper script: one
// SOCK_SEQPACKET socket, one message per packet (on Windows, a named pipe in
// message mode, its handle as a C runtime descriptor). The script's process asks
// (a read, a write, a line to show, its end); the operation answers a read or
// a write with one int32_t. A cancel request reaches the script's process as
// SIGTERM. Both sides check every packet they get: a packet of the wrong
// size or kind ends the link.

#include <cstddef>
#include <cstdint>

enum class ScriptMessageKind : uint32_t {
    Read = 1,   // address, length; answered with the bytes delivered
    ReadByte,   // address; answered with the byte the bus shows there, or -1
    Append,     // text: bytes the script computed, for the buffer; answered
                // with the bytes placed
    Write,      // count pairs; answered with the bytes the reader took
    Print,      // text: a line the script printed
    Error,      // text: a line about why the script failed
    Notice,     // text: a line about the sandbox the script runs in
    Loaded,     // the script's top level ran; its entry function is called next
    Finished,   // outcome: how the entry function ended
    ErrorDetail, // text: a piece of the report behind an Error (call stack, locals)
};

// How the script's run ended, as its process tells it.
enum class ScriptOutcome : uint32_t {
    Completed = 0, // the entry function returned
    Failed,        // an error, already told in Error lines
    Cancelled,     // stopped by a cancel request
};

constexpr int kMaxWritePairs = 10;
// What the reader takes per value written: one command block.
constexpr int kCommandBlockBytes = 512;
constexpr size_t kMaxScriptLine = 1023;

struct ScriptMessage {
    ScriptMessageKind kind;
    uint32_t address = 0;
    uint32_t length = 0;   // Read: bytes; Finished: the outcome; text: its bytes
    int32_t count = 0;     // Write: pairs
    int32_t addresses[kMaxWritePairs] = {};
    int32_t values[kMaxWritePairs] = {};
    char text[kMaxScriptLine] = {}; // Append: the bytes
};

// The bytes of `message` that travel: all but the unused end of its text.
size_t script_message_size(const ScriptMessage &message);
// Whether `received` bytes make a whole, well-formed `message`.
bool script_message_valid(const ScriptMessage &message, size_t received);

// Sends one message; false when the link is gone.
bool send_script_message(int socket, const ScriptMessage &message);
// Receives one message, checked. 1 for a message, 0 when the link ended, -1
// for a packet that is none (the link should end). Retries on EINTR unless
// `interruptible`, in which case EINTR gives -2.
int receive_script_message(int socket, ScriptMessage &message, bool interruptible = false);

// Answers of the operation.
bool send_script_answer(int socket, int32_t answer);
// 1 with the answer, 0 when the link ended, -1 for a packet that is none,
// -2 when interrupted by a signal.
int receive_script_answer(int socket, int32_t &answer);
