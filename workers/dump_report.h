#pragma once
// The record of a dump kept beside its file: plain UTF-8 text, one fact a
// line, with what No-Intro's dump submissions ask for (the file's name,
// size and hashes, the cartridge's header, the board, the dumping tool and
// its version, the date) and how far the dump was checked. Built once, here,
// from what the run found, so that every front end writes the same; a fact
// the run did not establish is said to be unknown, never guessed.

#include "workers/dump_plan.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

struct DumpResult;

// The file a dump's report goes to beside the dump at `dumpPath`: its name
// with ".txt" appended ("game.md.txt"), so that the two sort together and
// the report names its dump.
QString report_path_beside(const QString &dumpPath);

// The program as the report names it: "mdreader 3.0.0".
QString report_program();

// The report of the dump `result` describes, planned as `plan`, from the
// identification it worked from (none when the settings left nothing to
// it), written at `utc`.
QByteArray dump_report_text(const DumpResult &result, const DumpPlan &plan,
                            const std::optional<InfoReport> &identification, const QDateTime &utc);
