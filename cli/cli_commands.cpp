#include "cli/cli_commands.h"

#include "cart/nointro.h"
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

int run_cli_request(const CliRequest &request)
{
    ConsoleOutput out(request.quiet, request.json);
    QJsonObject json{{QStringLiteral("schema"), QLatin1String(kJsonSchema)},
                     {QStringLiteral("operation"), command_name(request.command)},
                     {QStringLiteral("mapper"), QJsonValue()},
                     {QStringLiteral("romSize"), QJsonValue()},
                     {QStringLiteral("saveSize"), QJsonValue()},
                     {QStringLiteral("saveLayout"), QJsonValue()},
                     {QStringLiteral("script"), QJsonValue()},
                     {QStringLiteral("identification"), QJsonValue()},
                     {QStringLiteral("file"), QJsonValue()},
                     {QStringLiteral("verification"), QJsonValue()},
                     {QStringLiteral("verifyRead"), QJsonValue()},
                     {QStringLiteral("simulate"), text_json(request.simulate)}};

    bool ok = false;
    switch (request.command) {
    case CliCommand::Info: {
        const InfoReport report = run_info_report([&out](const QString &message) { out.message(message); },
                                                  &NoIntroDatabase::shared());
        json[QStringLiteral("identification")] = identification_json(report);
        ok = report.outcome == InfoReport::Identified;
        break;
    }
    case CliCommand::DumpRom:
    case CliCommand::DumpSave:
        ok = run_dump(request, out, json);
        if (stop_signal() && !ok)
            out.problem(QStringLiteral("Interrupted: no file was written."));
        else if (stop_signal())
            out.note(QStringLiteral("Interrupted once the file was complete."));
        out.verdict(ok);
        break;
    case CliCommand::Update:
        ok = run_update_worker(out);
        out.verdict(ok);
        break;
    case CliCommand::None:
        break;
    }

    out.finish(ok, !ok && is_no_reader_line(out.reason()) ? no_reader_hint() : QStringList());
    if (request.json) {
        json[QStringLiteral("result")] = stop_signal() ? QStringLiteral("interrupted")
                                         : ok            ? QStringLiteral("success")
                                                         : QStringLiteral("failure");
        json[QStringLiteral("log")] = QJsonArray::fromStringList(out.lines());
        json[QStringLiteral("error")] = ok ? QJsonValue() : QJsonValue(out.reason());
        const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Indented);
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
    }
    // The shell's status of a program ended by that signal.
    if (stop_signal())
        return 128 + stop_signal();
    return ok ? 0 : 1;
}
