/*
 * Runs one parsed request and turns its outcome into an exit status. Refusals of the request
 * itself come first, then a ConsoleOutput and a JSON object are prepared, and the command's branch
 * of the switch leaves its result in `ok`, `unverified` and `noReader`. The steps after the switch
 * are common to the commands: warnings about data files, the closing output, the JSON and the
 * status. A stop signal outranks the result in both the JSON and the status.
 */
#include "cli/cli_commands.h"

#include "cart/nointro.h"
#include "cart/visible_text.h"
#include "cart/verify.h"
#include "cli/console_output.h"
#include "cli/convert_command.h"
#include "cli/each_command.h"
#include "cli/job_command.h"
#include "cli/json_report.h"
#include "cli/output_preflight.h"
#include "cli/reader_hint.h"
#include "cli/worker_run.h"
#include "device/platform.h"
#include "device/reader_link.h"
#include "workers/info_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// The update's question: on stderr, which stays the terminal's.
void ask(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    // The questions end without a newline, so they are flushed to be on screen before the answer
    // is awaited.
    std::fflush(stderr);
}

// Who agrees to a firmware update: --yes, the user at the terminal, or
// nobody in a dry run, which says what would have been done.
UpdateThread::Confirmation update_confirmation(const CliRequest &request, ConsoleOutput &out)
{
    // Tested before --yes, so a dry run given both options still agrees to nothing.
    if (request.dryRun) {
        // `out` is held by reference and must outlive the returned function; run_cli_request keeps
        // it until its own end.
        return [&out](const UpdateOffer &offer) {
            if (offer.action == UpdateOffer::Action::RestartIntoApplication)
                out.note(QStringLiteral("Dry run: the update would clear the reader's boot flag and restart it into "
                                        "its application firmware, and write nothing."));
            else
                out.note(QStringLiteral("Dry run: the update would restart the reader into its boot loader, rewrite "
                                        "and check the flash banks that differ from %1's, and restart it with %1.")
                             .arg(offer.packageFirmware));
            // The refusal is what keeps a dry run from writing. run_cli_request counts a declined
            // dry run as a success.
            return false;
        };
    }
    if (request.yes)
        return [](const UpdateOffer &) { return true; };
    // The firmware text that comes from the reader goes through visible_text, so that it cannot
    // control the terminal the question is shown on.
    return [](const UpdateOffer &offer) {
        if (offer.action == UpdateOffer::Action::RestartIntoApplication)
            ask(QStringLiteral("Restart the reader from its boot loader %1 into its application firmware? Nothing "
                               "is written. [y/N] ")
                    .arg(visible_text(offer.readerFirmware)));
        else
            ask(QStringLiteral("Update the reader's firmware from %1 to %2? Do not unplug the reader until it has "
                               "ended. [y/N] ")
                    .arg(visible_text(offer.readerFirmware), offer.packageFirmware));
        // Zeroed so that a failed read, such as end of input, leaves an empty answer, which counts
        // as no. The newline then ends the line of the unanswered question.
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin))
            ask(QStringLiteral("\n"));
        const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
        // Only "y" or "yes" agrees, in either case and with blanks around it; a bare Enter is a
        // no, as "[y/N]" promises.
        return answer == QLatin1String("y") || answer == QLatin1String("yes");
    };
}

} // namespace

int run_cli_request(const CliRequest &request, const UpdateThread::Sleeper &sleeper,
                    const std::function<bool()> &stopped)
{
    // The update asks first; with nobody at a terminal to answer it needs
    // to be told, before the reader is touched.
    if (request.command == CliCommand::Update && !request.yes && !request.dryRun && isatty(STDIN_FILENO) != 1)
        return usage_error(QStringLiteral("update asks before it starts, and standard input is not a terminal: "
                                          "give --yes to update without asking, or --dry-run to see what it "
                                          "would do"),
                           request.command);
    // With -o - (or a name that leads to stdout) the dump itself goes to
    // stdout, the transcript to stderr; a terminal takes no dump.
    const OutputPreflight output = preflight_output(request);
    // Returns before any reader is opened or ConsoleOutput made, with the status of a usage error.
    if (!output.refusal.isEmpty())
        return usage_error(output.refusal, request.command);
    ConsoleOutput out(request.quiet, request.json, output.toStdout ? stderr : stdout);
    out.setDetailsShown(request.details);
    // The fields start out as null, so one that the command has nothing for is still printed, as
    // null, instead of being absent.
    QJsonObject json{{QStringLiteral("schema"), QLatin1String(kJsonSchema)},
                     {QStringLiteral("operation"), command_name(request.command)},
                     {QStringLiteral("mapper"), QJsonValue()},
                     {QStringLiteral("romSize"), QJsonValue()},
                     {QStringLiteral("saveSize"), QJsonValue()},
                     {QStringLiteral("saveLayout"), QJsonValue()},
                     {QStringLiteral("script"), QJsonValue()},
                     {QStringLiteral("identification"), QJsonValue()},
                     {QStringLiteral("file"), QJsonValue()},
                     {QStringLiteral("report"), QJsonValue()},
                     {QStringLiteral("input"), QJsonValue()},
                     {QStringLiteral("inputLayout"), QJsonValue()},
                     {QStringLiteral("backup"), QJsonValue()},
                     {QStringLiteral("firstDifference"), QJsonValue()},
                     {QStringLiteral("verification"), QJsonValue()},
                     {QStringLiteral("verifyRead"), QJsonValue()},
                     {QStringLiteral("saveVerification"), QJsonValue()},
                     {QStringLiteral("verdict"), QJsonValue()},
                     {QStringLiteral("simulate"), text_json(request.simulate)}};

    bool ok = false;
    // Kept apart from `ok`, because the file was written: with --fail-unverified the JSON result
    // stays "success", while `error` holds the reason and the exit status is 1.
    bool unverified = false;
    // Set when no reader was found; together with a failure it adds the hint passed to finish()
    // below.
    bool noReader = false;
    switch (request.command) {
    case CliCommand::Info: {
        ReaderLink link(current_platform());
        const InfoReport report =
            run_info_report({[&out](MessageKind kind, const QString &message) { out.message(kind, message); },
                             [&out] { out.rule(); }},
                            &NoIntroDatabase::shared(), link);
        json[QStringLiteral("identification")] = identification_json(report);
        // Any outcome but Identified is a failure, and only NoDevice asks for the hint about the
        // reader.
        ok = report.outcome == InfoReport::Identified;
        noReader = report.outcome == InfoReport::NoDevice;
        break;
    }
    case CliCommand::WriteSave:
        ok = run_job_command(request, out, json, nullptr, &noReader);
        // What was and was not written, and where the backup is, stays the reason.
        if (stop_signal())
            out.problem(ok ? QStringLiteral("Interrupted.") : QStringLiteral("Interrupted. %1").arg(out.reason()));
        out.verdict(ok);
        break;
    case CliCommand::DumpRom:
    case CliCommand::DumpSave: {
        if (request.each) {
            // `json` is not passed on, since parse_command_line refuses --each together with
            // --json. A stop signal and the caller's `stopped` each end the run, and without a
            // `sleeper` the thread really sleeps.
            ok = run_each(
                request, out, [&stopped] { return stop_signal() != 0 || (stopped && stopped()); },
                sleeper ? sleeper : [](int ms) { QThread::msleep(ulong(ms)); });
            break;
        }
        // Starts at the cautious value, so a job that succeeds without setting a verdict counts as
        // unverified under --fail-unverified.
        DumpVerdict verdict = DumpVerdict::Unverified;
        ok = run_job_command(request, out, json, &verdict, &noReader);
        // A signal can arrive once the file is already complete. `ok` is then true and only a note
        // is made, but the exit status is still that of the signal.
        if (stop_signal() && !ok)
            out.problem(QStringLiteral("Interrupted: no file was written."));
        else if (stop_signal())
            out.note(QStringLiteral("Interrupted once the file was complete."));
        out.verdict(ok);
        // The file stays; only the status tells a script that it is not to
        // be trusted.
        if (ok && request.failUnverified && verdict == DumpVerdict::Unverified) {
            unverified = true;
            out.setReason(QStringLiteral("the dump is unverified: the database does not know it, its header "
                                         "checksum is wrong and no second read agreed (--fail-unverified)"));
        }
        break;
    }
    case CliCommand::Update: {
        const Outcome outcome = run_update_worker(out, &noReader, update_confirmation(request, out), sleeper);
        // Declining is how a dry run is meant to end; outside one it leaves `ok` false and the
        // exit status 1.
        ok = outcome == Outcome::Succeeded || (outcome == Outcome::Declined && request.dryRun);
        if (outcome == Outcome::Declined) {
            // Neither a success nor a failure: nothing was done.
            out.rule();
            if (!request.dryRun)
                out.setReason(QStringLiteral("the update was not agreed to; nothing was sent to the reader"));
        } else {
            out.verdict(ok);
        }
        break;
    }
    case CliCommand::ConvertSave:
        ok = run_convert_save(request, out, json);
        break;
    // `ok` is still false, so a request without a command ends with status 1.
    case CliCommand::None:
        break;
    }

    // A DAT or a board row that could not be read is easy to miss among the
    // transcript's lines: it is named on stderr too.
    if (NoIntroDatabase::shared().loaded()) {
        const NoIntroDatabase &database = NoIntroDatabase::shared();
        for (const QString &line : database_error_lines(database.loadErrors(), database.folderNotes()))
            out.warn(line);
    }
    if (const BoardTable *boards = BoardTable::sharedIfRead()) {
        for (const QString &line : boards->reportLines())
            out.warn(line);
    }
    // The stricter of the two results, used for the closing output, `error` and the exit status;
    // the JSON's `result` goes by `ok`.
    const bool succeeded = ok && !unverified;
    out.finish(succeeded, !ok && noReader ? no_reader_hint() : QStringList());
    if (request.json) {
        // The signal is asked about first, so a run stopped after its file was complete reads
        // "interrupted", not "success".
        json[QStringLiteral("result")] = stop_signal() ? QStringLiteral("interrupted")
                                         : ok            ? QStringLiteral("success")
                                                         : QStringLiteral("failure");
        json[QStringLiteral("log")] = QJsonArray::fromStringList(out.lines());
        json[QStringLiteral("error")] = succeeded ? QJsonValue() : QJsonValue(out.reason());
        const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Indented);
        // parse_command_line refuses --json with "-o -", so the two do not compete for stdout.
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
    }
    // The shell's status of a program ended by that signal.
    if (stop_signal())
        return 128 + stop_signal();
    // Not reached after a stop signal: SIGINT, number 2, has returned 130 above.
    return succeeded ? 0 : 1;
}
