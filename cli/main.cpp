// mdreader-cli: the reader's operations from the command line, with the
// window's console lines on stdout.

#include "cart/nointro.h"
#include "cart/visible_text.h"
#include "cli/cli_commands.h"
#include "cli/command_line.h"
#include "cli/help_text.h"
#include "cli/output_preflight.h"
#include "cli/standard_streams.h"
#include "cli/worker_run.h"
#include "device/platform.h"
#include "device/traced_platform.h"
#include "sim/sim_platform.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

} // namespace

int main(int argc, char *argv[])
{
    bool stdoutClosed = false;
    if (!fill_closed_standard_streams(stdoutClosed))
        return 2;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("mdreader-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MDREADER_VERSION));

    // A name reaches the file system through Unicode text: bytes that are no
    // text in the locale's encoding would come out as other bytes, naming
    // another file. Such an argument is refused, never changed.
    for (int i = 1; i < argc; ++i) {
        if (QFile::encodeName(QFile::decodeName(argv[i])) != QByteArray(argv[i]))
            return shown_usage_error(QStringLiteral("argument %1 (%2) is not valid text in this locale's encoding; "
                                                    "name files with valid characters")
                                         .arg(i)
                                         .arg(visible_text_of_utf8(argv[i])),
                                     CliCommand::None);
    }
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const CliParse parsed = parse_command_line(arguments);
    if (!parsed.ok)
        return usage_error(parsed.error, parsed.command);
    const CliRequest &request = parsed.request;
    // Closed, stdout is /dev/null by now: a dump sent there would be lost.
    if (stdoutClosed && preflight_output(request).toStdout)
        return usage_error(QStringLiteral("-o %1: standard output is closed").arg(request.output), request.command);
    if (request.help) {
        print(stdout, usage_text(request.command));
        return 0;
    }
    if (request.version) {
        print(stdout, QStringLiteral("mdreader-cli %1\n"
                                     "Copyright (C) 2026 the mdreader developers.\n"
                                     "License: Expat (MIT) <https://spdx.org/licenses/MIT.html>.\n"
                                     "This is free software: you are free to change and redistribute it.\n"
                                     "There is NO WARRANTY, to the extent permitted by law.\n")
                          .arg(QCoreApplication::applicationVersion()));
        return 0;
    }

    if (!request.readers.isEmpty()) {
        std::vector<std::string> roots;
        for (const QString &dir : request.readers) {
            if (!QFileInfo(dir).isDir())
                return usage_error(QStringLiteral("--reader %1: No such folder").arg(dir), request.command);
            roots.push_back(QFile::encodeName(QFileInfo(dir).absoluteFilePath()).toStdString());
        }
        name_volumes(roots);
    }
    // A DAT that cannot be read is reported where the database is used, as
    // every DAT of the database folders is.
    // A DAT named on the command line that is not there is bad usage, as a
    // --reader folder that is not there is.
    for (const QString &dat : request.dats) {
        if (!QFileInfo(dat).isFile())
            return usage_error(QStringLiteral("--dat %1: No such file").arg(dat), request.command);
        NoIntroDatabase::addSharedDatFile(QFileInfo(dat).absoluteFilePath());
    }
    if (!request.simulate.isEmpty()) {
        std::string error;
        if (!sim::install_simulated_reader(request.simulate.toStdString(), &error))
            return usage_error(QStringLiteral("--simulate %1: %2").arg(request.simulate, QString::fromStdString(error)),
                               request.command);
    }
    std::string traceError;
    const bool traced = request.trace.isEmpty()
        ? start_device_trace_from_environment(&traceError)
        : start_device_trace(QFile::encodeName(request.trace).toStdString(), &traceError);
    if (!traced) {
        // The error names the trace file, as the user or the environment gave it.
        print(stderr,
              QStringLiteral("mdreader-cli: %1\n").arg(visible_text_of_utf8(QByteArray::fromStdString(traceError))));
        return 2;
    }
    install_interrupt_handler();
    return run_cli_request(request);
}
