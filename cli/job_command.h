#pragma once
// dump-rom, dump-save and write-save, the commands that run a dump job
// (workers/dump_job.h): the options as its settings, its messages on the
// console, its result in the JSON object.

#include "cart/dump_verdict.h"
#include "cli/command_line.h"
#include "cli/console_output.h"

#include <QJsonObject>

// Runs the job the request asks for; fills the JSON object's fields of a
// dump or a save write, `verdict` when a file was written and `noReader`
// when it failed for want of a reader, `slotBytes` (when given) with the
// slot's first bytes as the identification read them. True when the job
// succeeded.
bool run_job_command(const CliRequest &request, ConsoleOutput &out, QJsonObject &json, DumpVerdict *verdict,
                     bool *noReader, QByteArray *slotBytes = nullptr);
