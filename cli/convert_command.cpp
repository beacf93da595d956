/*
 * Converts a save file from one save layout to another: the input is read into memory, converted
 * there, and written only once the conversion has succeeded. A step that fails reports one line
 * and ends the command with false, so no later step runs. The JSON object is filled along the way
 * and holds what was known when the command ended.
 */
#include "cli/convert_command.h"

#include "cart/save_convert.h"
#include "cli/console_output.h"
#include "cli/json_report.h"
#include "workers/dump_plan.h"
#include "workers/output_file.h"

#include <QFile>

bool run_convert_save(const CliRequest &request, ConsoleOutput &out, QJsonObject &json)
{
    // Filled before anything can fail, so a refused conversion still tells what was asked for. The
    // "file" field alone is therefore no sign that the file was written.
    json[QStringLiteral("input")] = request.input;
    json[QStringLiteral("file")] = request.convertedOutput;
    json[QStringLiteral("saveLayout")] = QLatin1String(save_layout_name(request.convertTo));
    const auto refuse = [&out](const QString &line) {
        out.problem(line);
        return false;
    };

    QByteArray input;
    QString why;
    if (!read_save_file(request.input, &input, &why))
        return refuse(QStringLiteral("%1 cannot be converted: %2. Nothing was written.").arg(request.input, why));
    SaveConversion converted;
    // Null when the user named no input layout, so that the request's unset field is not taken for
    // a choice.
    const SaveLayout *from = request.saveLayoutGiven ? &request.saveLayout : nullptr;
    if (!convert_save(input, request.saveKind, request.saveSize, from, request.convertTo, &converted, &why))
        return refuse(QStringLiteral("%1 cannot be converted: %2. Nothing was written.").arg(request.input, why));
    // Taken from the conversion's result, as the request may leave the input layout open.
    json[QStringLiteral("inputLayout")] = QLatin1String(save_layout_name(converted.from));
    json[QStringLiteral("saveSize")] = size_json(converted.busBytes);
    // A name the user gave: a file there is kept unless asked to replace it,
    // and kept too if one appears meanwhile.
    if (!request.force && QFile::exists(request.convertedOutput))
        return refuse(QStringLiteral("%1 exists and was kept: give --force to replace it. Nothing was written.")
                          .arg(request.convertedOutput));
    if (!write_output(request.convertedOutput, converted.file.constData(), converted.file.size(), why,
                      request.force ? ExistingOutput::Replace : ExistingOutput::Keep))
        return refuse(QStringLiteral("%1 cannot be written: %2.").arg(request.convertedOutput, why));
    out.note(QStringLiteral("%1 (%2, %3 bytes of bus image) written to %4 as a %5 save of %6 bytes.")
                 .arg(request.input, QLatin1String(save_layout_name(converted.from)))
                 .arg(converted.busBytes)
                 .arg(request.convertedOutput, QLatin1String(save_layout_name(request.convertTo)))
                 .arg(converted.file.size()));
    return true;
}
