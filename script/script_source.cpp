/*
 * Turns the bytes of a script file into UTF-8 text and compiles that text in a Squirrel VM.
 * decode_script_source picks the encoding from the first bytes and reports a refusal in the
 * `error` field; compile_script_file reads through read_script_source, compiles, and leaves either
 * a closure on the VM's stack or a reason in its result. The script-side loadfile and dofile both
 * go through compile_argument to that function, so a file loaded by a script meets the same checks
 * as one loaded by the host.
 */
#include "script/script_source.h"

#include <initializer_list>

namespace {

bool starts_with(const std::string &bytes, std::initializer_list<unsigned char> prefix)
{
    if (bytes.size() < prefix.size())
        return false;
    size_t i = 0;
    for (unsigned char c : prefix) {
        // Compared as unsigned: where char is signed, the byte 0xFF would be -1 and match no
        // prefix.
        if (static_cast<unsigned char>(bytes[i++]) != c)
            return false;
    }
    return true;
}

// Appends one code point in 1 to 4 bytes. U+20AC takes the three-byte branch: 0xE0 | 0x2, 0x80 |
// 0x02 and 0x80 | 0x2C give E2 82 AC. Surrogates are not caught here; utf16_to_utf8 replaces them
// first.
void append_utf8(std::string &out, uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | code >> 18);
        out += char(0x80 | (code >> 12 & 0x3F));
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// UTF-16 code units from `from` on (an even count) as UTF-8.
std::string utf16_to_utf8(const std::string &bytes, size_t from, bool bigEndian)
{
    const auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return uint32_t(bigEndian ? a << 8 | b : b << 8 | a);
    };
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = from; i + 1 < bytes.size(); i += 2) {
        const uint32_t first = unit(i);
        // A high surrogate needs a whole second unit after it, hence the bound of i + 3.
        if (first >= 0xD800 && first < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t second = unit(i + 2);
            if (second >= 0xDC00 && second < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2
                // skips the second unit.
                append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Only the lone surrogate is replaced; the unit after it gets its own turn, so no valid
        // character is lost.
        append_utf8(out, first >= 0xD800 && first < 0xE000 ? 0xFFFD : first);
    }
    return out;
}

// Compiles the file named by argument 2 and pushes its closure; argument 3,
// when given, says whether errors are printed.
SQInteger compile_argument(HSQUIRRELVM v, SQBool *printerror)
{
    const SQChar *path = nullptr;
    *printerror = SQFalse;
    sq_getstring(v, 2, &path);
    if (sq_gettop(v) >= 3)
        sq_getbool(v, 3, printerror);
    const std::string error = compile_script_file(v, path ? path : "", *printerror);
    if (!error.empty())
        return sq_throwerror(v, error.c_str());
    // Tells Squirrel that the value on top of the stack, the closure just compiled, is the
    // function's result.
    return 1;
}

SQInteger load_file(HSQUIRRELVM v)
{
    SQBool printerror;
    return compile_argument(v, &printerror);
}

SQInteger do_file(HSQUIRRELVM v)
{
    SQBool printerror;
    if (SQ_FAILED(compile_argument(v, &printerror)))
        return SQ_ERROR;
    // The caller's `this` is the loaded code's too.
    sq_push(v, 1);
    // The one argument is `this`. The call leaves its return value on top of the stack, which
    // becomes dofile's result.
    if (SQ_FAILED(sq_call(v, 1, SQTrue, printerror)))
        return SQ_ERROR;
    return 1;
}

void register_function(HSQUIRRELVM v, const char *name, SQFUNCTION function, const char *typemask)
{
    sq_pushstring(v, name, -1);
    sq_newclosure(v, function, 0);
    // -2 asks for at least two arguments, `this` included, so the mask ".sb" checks a string and,
    // when given, a bool.
    sq_setparamscheck(v, -2, typemask);
    sq_setnativeclosurename(v, -1, name);
    // Takes the name and the closure off the stack, so the table is on top again for the next
    // registration.
    sq_newslot(v, -3, SQFalse);
}

} // namespace

ScriptSource decode_script_source(const std::string &bytes)
{
    ScriptSource source;
    // The tag that opens Squirrel's serialised closures.
    if (starts_with(bytes, {0xFA, 0xFA})) {
        source.error = "it is precompiled Squirrel bytecode; only source text is accepted";
    } else if (starts_with(bytes, {0xFF, 0xFE}) || starts_with(bytes, {0xFE, 0xFF})) {
        // The mark is two bytes long, so an odd length means that the last code unit is cut in
        // half.
        if (bytes.size() % 2 != 0)
            source.error = "it is not valid UTF-16: its length is odd";
        else
            source.text = utf16_to_utf8(bytes, 2, static_cast<unsigned char>(bytes[0]) == 0xFE);
    } else if (starts_with(bytes, {0xEF, 0xBB, 0xBF})) {
        source.text = bytes.substr(3);
    } else {
        source.text = bytes;
    }
    // The compiler would take a NUL for the end and drop the rest unseen.
    if (source.error.empty() && source.text.find('\0') != std::string::npos) {
        source.text.clear();
        source.error = "it contains NUL characters, which source text does not";
    }
    return source;
}

std::string compile_script_file(HSQUIRRELVM v, const std::string &path, bool printerror)
{
    const ScriptSource source = read_script_source(path);
    if (!source.error.empty()) {
        const std::string reason = "Cannot load the script " + path + ": " + source.error + ".";
        if (printerror) {
            if (SQPRINTFUNCTION print = sq_geterrorfunc(v))
                print(v, "%s\n", reason.c_str());
        }
        return reason;
    }
    if (SQ_FAILED(sq_compilebuffer(v, source.text.data(), SQInteger(source.text.size()), path.c_str(),
                                   printerror ? SQTrue : SQFalse))) {
        const SQChar *error = nullptr;
        sq_getlasterror(v);
        if (SQ_FAILED(sq_getstring(v, -1, &error)))
            error = "compile error";
        // Copied before the pop, since the VM owns the string and may free it once it is off the
        // stack.
        const std::string reason = error;
        sq_pop(v, 1);
        return reason;
    }
    return std::string();
}

void register_script_loaders(HSQUIRRELVM v)
{
    register_function(v, "loadfile", load_file, ".sb");
    register_function(v, "dofile", do_file, ".sb");
}
