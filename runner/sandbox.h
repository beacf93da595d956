#pragma once
// What the process of a mapper script may do, enforced by the kernel from
// the moment it is entered: no new privileges, no core file, no file grows,
// an address-space cap, Landlock (read-only access beneath the given folders,
// no write anywhere, no TCP, no signal or abstract socket outside) and a
// seccomp filter (no new process, socket, write-mode open, file change,
// tracing or namespace). A part the kernel lacks is left out; each such part
// gives one line for the user.

#include <string>
#include <vector>

struct SandboxRules {
    // Folders whose files the script may read (its own, the mapper folder).
    std::vector<std::string> readable;
    // The address space the process may grow to past what it holds when it
    // enters the sandbox; 0 for no cap.
    unsigned long long addressSpace = 0;
};

// Enters the sandbox for the rest of the process's life. The lines say what
// could not be enforced; empty when everything is.
std::vector<std::string> enter_sandbox(const SandboxRules &rules);
