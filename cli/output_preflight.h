#pragma once
// What -o names, resolved before anything else is done the way the dump's
// write will resolve it (workers/output_file.h: symlinks, /dev/stdout,
// /dev/fd/N, /proc/self/fd/N), so that "-o /dev/stdout" is held to the
// rules of "-o -".

#include "cli/command_line.h"

#include <QString>

struct OutputPreflight {
    // The dump's bytes go to standard output: the transcript goes to stderr.
    bool toStdout = false;
    // Why the request is refused as bad usage (the bytes would reach a
    // terminal, or share stdout with --json); empty when it is not. A name
    // that cannot be written at all is left to the dump, which says why.
    QString refusal;
};

OutputPreflight preflight_output(const CliRequest &request);
