#pragma once
// Script files as source text. The host reads and decodes every script
// itself and compiles the text, so Squirrel's own file loader (which reads
// UTF-16 through wchar_t and accepts precompiled bytecode, an unchecked
// format) is never used.

#include <squirrel.h>

#include <cstdint>
#include <string>

// A script file's text as UTF-8, or why it cannot be had.
struct ScriptSource {
    std::string text;
    // Empty when `text` holds the source.
    std::string error;
};

// Scripts are a few KiB; anything near this is not a mapper script.
constexpr int64_t kMaxScriptFileSize = 16 * 1024 * 1024;

// Decodes the bytes of a script file: UTF-8 with or without a byte-order
// mark, or UTF-16 of either byte order with its mark. Precompiled bytecode and
// text holding NUL characters (UTF-16 without its mark, for one) are refused.
// Lone UTF-16 surrogates become U+FFFD.
ScriptSource decode_script_source(const std::string &bytes);

// Reads and decodes the regular file at `path` (never blocking on a FIFO or
// a device), at most kMaxScriptFileSize bytes.
ScriptSource read_script_source(const std::string &path);

// Reads the file and compiles it with `path` as its source name; on success
// the closure is pushed and the result is empty. On failure nothing is pushed
// and the reason is returned; with `printerror` it has also been printed
// (through the VM's error function, or the compiler's error handler).
std::string compile_script_file(HSQUIRRELVM v, const std::string &path, bool printerror);

// Replaces the io library's loadfile and dofile in the root table (on top of
// the stack) with versions that load through compile_script_file.
void register_script_loaders(HSQUIRRELVM v);
