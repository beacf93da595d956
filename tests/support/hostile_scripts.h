/*
 * Holds a table of scripts with the outcome expected of each, and two helpers for whoever runs
 * them. A runner takes an entry from hostile_scripts, gets the text to write from hostile_source,
 * and asks needs_cancel whether to wait for the script's own failure or to cancel it after its
 * first output. The table is shared and constant, so the folder is filled in on a copy for each
 * run.
 */
#pragma once
// Mapper scripts that once crashed the program or held it: each must end in
// a failed dump with a line that says why, by itself or within moments of a
// cancel, leaving no file. The CLI's table and the dump job's table run them.

#include <QByteArray>
#include <QString>

#include <vector>

struct HostileScript {
    const char *name;
    // The script; "%DIR%" stands for the folder it is written to.
    QByteArray source;
    // A text of the line that tells why it failed; for a script that needs a
    // cancel (it prints "started" first), empty.
    const char *reason;
};

// QByteArray::replace works in place, hence the local copy: the table keeps its placeholder for
// the next folder. A script without one comes back unchanged.
inline QByteArray hostile_source(const HostileScript &script, const QString &folder)
{
    QByteArray source = script.source;
    return source.replace("%DIR%", folder.toUtf8());
}

// An empty reason marks the scripts that run until cancelled. The pointer is read without a check,
// so an entry must give "" and not null.
inline bool needs_cancel(const HostileScript &script)
{
    return !*script.reason;
}

// Built on the first call and returned by reference, so it stays valid for the rest of the
// program.
inline const std::vector<HostileScript> &hostile_scripts()
{
    // A script that throws "survived" proves by that text that the step before it ended without
    // taking the process down. The smallest integer is written as -9223372036854775807 - 1 because
    // its positive form doesn't fit a signed 64-bit literal. The string for tolower() doubles from
    // 1 character to 134217728 in 27 steps before "started" is printed, so a cancel lands in the
    // slow call. The FIFO entry needs a FIFO named "fifo" in the folder beforehand; opening it for
    // reading blocks until a writer comes.
    static const std::vector<HostileScript> scripts = {
        {"newthread of a native function",
         "function cpu_dump(d, size, u) { local t = newthread(print); t.call(\"x\"); }\n",
         "newthread takes a function written in the script"},
        {"smallest integer divided by -1",
         "function cpu_dump(d, size, u) { local m = -9223372036854775807 - 1; print(m / -1); }\n",
         "integer overflow"},
        {"smallest integer modulo -1",
         "function cpu_dump(d, size, u) { local m = -9223372036854775807 - 1; print(m % -1); throw \"survived\"; }\n",
         "[survived]"},
        {"sort comparator that empties the array",
         "function cpu_dump(d, size, u) {\n"
         "  local a = []; for (local i = 0; i < 100; i++) a.append(i);\n"
         "  a.sort(function(x, y) { a.clear(); return 0; });\n"
         "}\n",
         "the array was changed while it was being sorted"},
        {"500,000 nested arrays released at once",
         "function cpu_dump(d, size, u) {\n"
         "  local a = null; for (local i = 0; i < 500000; i++) a = [a];\n"
         "  a = null; throw \"survived\";\n"
         "}\n",
         "[survived]"},
        {"2 million nested tables kept to the end",
         "function cpu_dump(d, size, u) {\n"
         "  local t = null; for (local i = 0; i < 2000000; i++) t = {next = t};\n"
         "  ::keep <- t; throw \"survived\";\n"
         "}\n",
         "[survived]"},
        {"20,000 nested threads",
         "function f(n) { if (n > 0) return newthread(f).call(n - 1); return 0; }\n"
         "function cpu_dump(d, size, u) { f(20000); }\n",
         "Native stack overflow"},
        {"an array extended by itself without end",
         "function cpu_dump(d, size, u) { local a = [1, 2, 3, 4]; while (true) a.extend(a); }\n",
         "memory limit of 512 MiB reached"},
        {"clones of a 256 MiB array",
         "function cpu_dump(d, size, u) { local a = array(16777216); local k = []; while (true) k.append(clone a); }\n",
         "memory limit of 512 MiB reached"},
        {"suspend() in the entry function",
         "function cpu_dump(d, size, u) { cpu_read(d, 0, 0x100); suspend(); cpu_read(d, 0x100, size - 0x100); }\n",
         "suspended itself"},
        {"no entry function", "function dump(d, size, u) { cpu_read(d, 0, size); }\n", "has no function cpu_dump"},
        {"root table replaced", "function cpu_dump(d, size, u) { cpu_read(d, 0, size); }\nsetroottable({});\n",
         "replaced its root table"},
        {"a file written through the io library",
         "function cpu_dump(d, size, u) { local f = file(\"%DIR%/written.txt\", \"w\"); f.writen(65, 'c'); }\n",
         "[cannot open file]"},
        {"a read of stdin", "function cpu_dump(d, size, u) { print(stdin.readn('i')); }\n", "[io error]"},
        {"an endless loop", "function cpu_dump(d, size, u) { print(\"started\"); while (true) {} }\n", ""},
        {"tolower() of a 128 MiB string",
         "function cpu_dump(d, size, u) {\n"
         "  local s = \"x\"; while (s.len() < 134217728) s += s;\n"
         "  print(\"started\"); while (true) s.tolower();\n"
         "}\n",
         ""},
        {"a print flood", "function cpu_dump(d, size, u) { while (true) print(\"started flooding the console\"); }\n",
         ""},
        {"an open of a FIFO nobody writes",
         "function cpu_dump(d, size, u) { print(\"started\"); local f = file(\"%DIR%/fifo\", \"r\"); while (true) {} }\n",
         ""},
    };
    return scripts;
}
