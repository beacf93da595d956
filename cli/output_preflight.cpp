/*
 * Resolves the -o argument and reports whether it leads to standard output and whether the request
 * must be refused for that.
 */
#include "cli/output_preflight.h"

#include "workers/output_file.h"

#include <unistd.h>

OutputPreflight preflight_output(const CliRequest &request)
{
    OutputPreflight result;
    if (request.output.isEmpty())
        return result;
    // A lone dash takes the same path as /dev/stdout, so both spellings get the same answers.
    const bool dash = request.output == QLatin1String("-");
    OutputTarget target;
    QString unused;
    if (!resolve_output(dash ? QStringLiteral("/dev/stdout") : request.output, target, unused))
        return result;
    result.toStdout = output_is_stdout(target);
    const QString named = QStringLiteral("-o %1").arg(request.output);
    // The terminal test comes first, so with --json on a terminal its refusal is the one given.
    // toStdout is already set by then and holds even for a refused request.
    if (output_is_terminal(target)) {
        // A terminal's stderr is the same file as its stdout; only stdout
        // itself is to be sent elsewhere.
        const bool stdoutItself = target.kind == OutputTarget::Descriptor && target.descriptor == STDOUT_FILENO;
        result.refusal = QStringLiteral("%1 would write the dump's bytes to the terminal: %2")
                             .arg(named, stdoutItself ? QStringLiteral("send stdout to a file or a pipe")
                                                      : QStringLiteral("name a file or a pipe"));
    } else if (result.toStdout && request.json) {
        result.refusal = QStringLiteral("%1 writes the dump to stdout, where --json would write too: leave one out")
                             .arg(named);
    }
    return result;
}
