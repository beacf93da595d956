#pragma once
// The parts of mdreader-cli's JSON object that describe what was found:
// identification, verification and the settings used. docs/json.md lists
// every field.

#include "cart/options.h"
#include "cart/verify.h"
#include "workers/info_report.h"

#include <QJsonObject>
#include <QJsonValue>

// The value of the "schema" field; a change that breaks readers changes it.
extern const char *const kJsonSchema;

// Text from outside trimmed of blanks; null when nothing is left.
QJsonValue text_json(const QString &text);
// {"name": ..., "bytes": ...} of a settings row, or null.
QJsonValue option_json(const OptionItem *item);
// {"name": the settings row's name or null, "bytes": ...} of a size; null for 0.
QJsonValue size_json(uint32_t bytes);
// The mapper type's name, or null.
QJsonValue mapper_json(const OptionItem *item);
QJsonObject identification_json(const InfoReport &report);
QJsonObject verification_json(const VerifyReport &report);
// {"crc32", "sha1", "md5", "sha256", "size"} of a dump that has no other
// check (a save).
QJsonObject digests_json(const FileHashes &hashes);
