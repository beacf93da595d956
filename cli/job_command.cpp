/*
 * Carries a command line request through a dump job and turns the outcome into console reason,
 * JSON fields and the caller's out parameters. The request is first mapped to the job's settings;
 * after the run, the plan tells what was decided and the result what happened. Most fields are
 * filled for failed jobs too, while verification and verdict need a success.
 */
#include "cli/job_command.h"

#include "cli/json_report.h"
#include "cli/worker_run.h"
#include "workers/dump_job.h"

#include <QFileInfo>
#include <QJsonObject>

namespace {

// Anything that is neither a ROM dump nor a save write becomes a save dump, so only those three
// commands belong here.
DumpSettings dump_settings(const CliRequest &request)
{
    DumpSettings settings;
    const bool rom = request.command == CliCommand::DumpRom;
    settings.operation = rom                                        ? Operation::RomDump
                         : request.command == CliCommand::WriteSave ? Operation::SaveWrite
                                                                    : Operation::SaveDump;
    settings.input = request.input;
    // -1 stands for no mapper given, as the request's pointer is null then.
    settings.mapper = request.mapper ? request.mapper->value : -1;
    // The size that does not belong to the operation is set to 0. A save write takes the save
    // size, like a save dump.
    settings.romSize = rom ? request.romSize : 0;
    settings.saveSize = rom ? 0 : request.saveSize;
    settings.script = request.script;
    settings.saveLayout = request.saveLayout;
    settings.saveLayoutGiven = request.saveLayoutGiven;
    settings.readTwice = request.verifyRead;
    // "-" is stdout, written like any open stream once the dump is right.
    settings.output = request.output == QLatin1String("-") ? QStringLiteral("/dev/stdout") : request.output;
    settings.replace = request.force;
    settings.folder = request.folder;
    settings.report = !request.noReport;
    settings.reportFile = request.report;
    return settings;
}

} // namespace

// `noReader` must point to a bool, as it is written on every call. `verdict` and `slotBytes` may
// be null.
bool run_job_command(const CliRequest &request, ConsoleOutput &out, QJsonObject &json, DumpVerdict *verdict,
                     bool *noReader, QByteArray *slotBytes)
{
    const bool rom = request.command == CliCommand::DumpRom;
    DumpJob job;
    job.settings = dump_settings(request);
    const bool ok = run_dump_job(job, out) == Outcome::Succeeded;
    // These refer into `job`, which therefore has to live until the JSON object is filled.
    const DumpPlan &plan = job.plan();
    const DumpResult &result = job.result();
    // The job keeps a file in the way; how to have it replaced is the
    // command line's to say.
    if (!result.keptExisting.isEmpty())
        out.setReason(QStringLiteral("%1 exists and was kept: give --force to replace it, or another name with -o.")
                          .arg(QFileInfo(result.keptExisting).fileName()));
    else if (!result.reason.isEmpty())
        out.setReason(result.reason);
    *noReader = result.noReader;
    // Empty when the job made no identification; run_each then looks at the slot itself.
    if (slotBytes)
        *slotBytes = job.identification ? job.identification->slotHeader : QByteArray();

    if (job.identification)
        json[QStringLiteral("identification")] = identification_json(*job.identification);
    json[QStringLiteral("mapper")] = mapper_json(plan.mapper);
    json[rom ? QStringLiteral("romSize") : QStringLiteral("saveSize")] = size_json(plan.size);
    if (request.command == CliCommand::DumpSave)
        json[QStringLiteral("saveLayout")] = QLatin1String(save_layout_name(request.saveLayout));
    // The script is reported only from a plan that worked out, whereas mapper and size are
    // reported even from a failed one.
    if (plan.ok)
        json[QStringLiteral("script")] = plan.script;
    // A dump whose report could not be written failed, and its file stays.
    if (!result.file.isEmpty())
        json[QStringLiteral("file")] = result.file;
    else if (plan.ok && !request.output.isEmpty())
        json[QStringLiteral("file")] = request.output;
    // A negative offset means no difference: -1 gives identical true and a null firstDifference,
    // while 512 gives false and 512.
    if (result.readTwice) {
        json[QStringLiteral("verifyRead")] = QJsonObject{
            {QStringLiteral("identical"), result.firstDifference < 0},
            {QStringLiteral("firstDifference"),
             result.firstDifference < 0 ? QJsonValue() : QJsonValue(qint64(result.firstDifference))}};
    }
    if (!result.report.isEmpty())
        json[QStringLiteral("report")] = result.report;
    if (ok && result.hasRomCheck)
        json[QStringLiteral("verification")] = verification_json(result.romCheck);
    // A save write ends here with its own fields and gets neither save digests nor a verdict. A
    // missing backup or input layout is an explicit null, so these keys are present after a
    // failure as well.
    if (request.command == CliCommand::WriteSave) {
        json[QStringLiteral("input")] = request.input;
        json[QStringLiteral("backup")] = result.backup.isEmpty() ? QJsonValue() : QJsonValue(result.backup);
        json[QStringLiteral("inputLayout")] = plan.ok ? QJsonValue(QLatin1String(save_layout_name(plan.inputLayout)))
                                                      : QJsonValue();
        json[QStringLiteral("firstDifference")] =
            result.firstDifference < 0 ? QJsonValue() : QJsonValue(qint64(result.firstDifference));
        return ok;
    }
    if (ok && !rom)
        json[QStringLiteral("saveVerification")] = digests_json(result.hashes);
    // Without a verdict the caller's variable keeps its value, so the caller has to set it
    // beforehand, as run_each does with Unverified.
    if (ok && result.hasVerdict) {
        json[QStringLiteral("verdict")] = QLatin1String(verdict_name(result.verdict));
        if (verdict)
            *verdict = result.verdict;
    }
    return ok;
}
