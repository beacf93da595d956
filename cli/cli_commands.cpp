/*
 * Carries out one parsed request and turns its outcome into a transcript, an optional JSON object
 * and an exit status. The switch hands the work to the info report, the dump code or the update
 * worker, which report through the shared ConsoleOutput. What they learn comes back in ok,
 * noReader and the dump's verdict. The closing steps run after the switch for each command:
 * database errors, the final reason on stderr, then the JSON text, which has to come last because
 * it copies the collected lines and the reason.
 */
#include "cli/cli_commands.h"

#include "cart/nointro.h"
#include "cart/verify.h"
#include "cli/console_output.h"
#include "cli/dump_command.h"
#include "cli/json_report.h"
#include "cli/reader_hint.h"
#include "cli/worker_run.h"
#include "workers/info_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdio>

int run_cli_request(const CliRequest &request, const UpdateThread::Sleeper &updateSleeper)
{
    ConsoleOutput out(request.quiet, request.json);
    // Keys without a value yet start as null, so a report has the same set of keys whether or not
    // the command fills them; a new key belongs here too.
    QJsonObject json{{QStringLiteral("schema"), QLatin1String(kJsonSchema)},
                     {QStringLiteral("operation"), command_name(request.command)},
                     {QStringLiteral("mapper"), QJsonValue()},
                     {QStringLiteral("romSize"), QJsonValue()},
                     {QStringLiteral("saveSize"), QJsonValue()},
                     {QStringLiteral("saveLayout"), QJsonValue()},
                     {QStringLiteral("script"), QJsonValue()},
                     {QStringLiteral("identification"), QJsonValue()},
                     {QStringLiteral("file"), QJsonValue()},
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
    bool unverified = false;
    bool noReader = false;
    switch (request.command) {
    case CliCommand::Info: {
        const InfoReport report = run_info_report(
            [&out](MessageKind kind, const QString &message) { out.message(kind, message); },
            &NoIntroDatabase::shared());
        json[QStringLiteral("identification")] = identification_json(report);
        ok = report.outcome == InfoReport::Identified;
        noReader = report.outcome == InfoReport::NoDevice;
        break;
    }
    case CliCommand::WriteSave:
        // No verdict is asked for: --fail-unverified is weighed for the two dumps alone.
        ok = run_dump(request, out, json, nullptr, &noReader);
        if (stop_signal())
            out.problem(QStringLiteral("Interrupted."));
        out.verdict(ok);
        break;
    case CliCommand::DumpRom:
    case CliCommand::DumpSave: {
        DumpVerdict verdict = DumpVerdict::Unverified;
        ok = run_dump(request, out, json, &verdict, &noReader);
        // A signal can arrive after the dump is complete, so ok decides which of the two messages
        // is true.
        if (stop_signal() && !ok)
            out.problem(QStringLiteral("Interrupted: no file was written."));
        else if (stop_signal())
            out.note(QStringLiteral("Interrupted once the file was complete."));
        out.verdict(ok);
        // The file stays; only the status tells a script that it is not to
        // be trusted.
        if (ok && request.failUnverified && verdict == DumpVerdict::Unverified) {
            unverified = true;
            // setReason leaves the transcript alone: it still ends in success, while stderr and
            // the JSON error carry this text.
            out.setReason(QStringLiteral("the dump is unverified: the database does not know it, its header "
                                         "checksum is wrong and no second read agreed (--fail-unverified)"));
        }
        break;
    }
    case CliCommand::Update:
        ok = run_update_worker(out, &noReader, updateSleeper);
        out.verdict(ok);
        break;
    case CliCommand::None:
        break;
    }

    // A DAT that could not be read is easy to miss among the transcript's
    // lines: it is named on stderr too.
    if (NoIntroDatabase::shared().loaded()) {
        for (const QString &line : database_error_lines(NoIntroDatabase::shared().loadErrors()))
            out.warn(line);
    }
    const bool succeeded = ok && !unverified;
    out.finish(succeeded, !ok && noReader ? no_reader_hint() : QStringList());
    if (request.json) {
        // This follows ok, not succeeded: an unverified dump under --fail-unverified gives
        // "success" here, together with an error text and status 1.
        json[QStringLiteral("result")] = stop_signal() ? QStringLiteral("interrupted")
                                         : ok            ? QStringLiteral("success")
                                                         : QStringLiteral("failure");
        json[QStringLiteral("log")] = QJsonArray::fromStringList(out.lines());
        json[QStringLiteral("error")] = succeeded ? QJsonValue() : QJsonValue(out.reason());
        const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Indented);
        // ConsoleOutput prints no transcript in JSON mode, so its lines do not mix with this
        // object on stdout.
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
    }
    // The shell's status of a program ended by that signal.
    if (stop_signal())
        return 128 + stop_signal();
    // Reached without a stop signal; a signal decides the status even after a completed dump, so
    // SIGINT, 2, would give 130.
    return succeeded ? 0 : 1;
}
