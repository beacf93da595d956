// Every command's --json output against docs/json.md, read at test time: the
// example of each command is run as written there, and the output must have
// the example's keys at every level, no more and no fewer, with the same
// null-ness, and the types the document's field tables give.

#include "cli_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

struct DocExample {
    QString command;   // "info"
    QStringList arguments; // the example's command line without the program
    QJsonObject output;
};

struct JsonDoc {
    QList<DocExample> examples;
    // table ("top", "identification", ...) -> field -> documented type
    QMap<QString, QMap<QString, QString>> types;
};

QString read_doc()
{
    QFile file(QStringLiteral(MDREADER_JSON_DOC));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The field tables and the examples of the document; fails the test on
// anything it cannot read.
JsonDoc parse_doc(const QString &text)
{
    JsonDoc doc;
    const QRegularExpression heading(QStringLiteral("^(#{2,3}) (.*)$"));
    const QRegularExpression row(QStringLiteral("^\\| `(\\w+)` \\| ([^|]+) \\|"));
    const QRegularExpression commandLine(QStringLiteral("^`mdreader-cli ([^`]*)`"));
    QString table;
    DocExample example;
    QString block;
    bool inBlock = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (inBlock) {
            if (line == QLatin1String("```")) {
                inBlock = false;
                QJsonParseError error;
                example.output = QJsonDocument::fromJson(block.toUtf8(), &error).object();
                EXPECT_EQ(error.error, QJsonParseError::NoError) << example.command.toStdString();
                doc.examples << example;
            } else {
                block += line + QLatin1Char('\n');
            }
            continue;
        }
        const QRegularExpressionMatch h = heading.match(line);
        if (h.hasMatch()) {
            const QString title = h.captured(2);
            if (h.captured(1) == QLatin1String("##"))
                table = title == QLatin1String("Top-level fields") ? QStringLiteral("top") : title.mid(1, title.size() - 2);
            else
                example = DocExample{title, {}, {}};
            continue;
        }
        const QRegularExpressionMatch r = row.match(line);
        if (r.hasMatch()) {
            doc.types[table][r.captured(1)] = r.captured(2).trimmed();
            continue;
        }
        const QRegularExpressionMatch c = commandLine.match(line);
        if (c.hasMatch()) {
            example.arguments = c.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            continue;
        }
        if (line == QLatin1String("```json")) {
            inBlock = true;
            block.clear();
        }
    }
    return doc;
}

// Whether `value` is of the documented type, as "string or null", "size",
// "array of strings".
bool fits(const QJsonValue &value, const QString &type)
{
    for (const QString &kind : type.split(QStringLiteral(" or "))) {
        if ((kind == QLatin1String("null") && value.isNull()) || (kind == QLatin1String("string") && value.isString())
            || (kind == QLatin1String("number") && value.isDouble())
            || (kind == QLatin1String("boolean") && value.isBool())
            || (kind == QLatin1String("object") && value.isObject())
            || (kind == QLatin1String("array") && value.isArray()))
            return true;
        if (kind == QLatin1String("size") && value.isObject()) {
            const QJsonObject size = value.toObject();
            return size.keys() == QStringList({QStringLiteral("bytes"), QStringLiteral("name")})
                && size[QStringLiteral("bytes")].isDouble()
                && (size[QStringLiteral("name")].isString() || size[QStringLiteral("name")].isNull());
        }
        if (kind == QLatin1String("array of strings") && value.isArray()) {
            for (const QJsonValue &item : value.toArray()) {
                if (!item.isString())
                    return false;
            }
            return true;
        }
    }
    return false;
}

// The output's keys, at every level, are the example's; a value is null
// exactly where the example's is. Arrays compare their first elements.
void compare_shape(const QJsonValue &documented, const QJsonValue &actual, const QString &where)
{
    SCOPED_TRACE(where.toStdString());
    ASSERT_EQ(actual.isNull(), documented.isNull());
    if (documented.isObject()) {
        ASSERT_TRUE(actual.isObject());
        const QJsonObject doc = documented.toObject();
        const QJsonObject out = actual.toObject();
        EXPECT_EQ(out.keys(), doc.keys());
        for (const QString &key : doc.keys()) {
            if (out.contains(key))
                compare_shape(doc[key], out[key], where + QLatin1Char('.') + key);
        }
    } else if (documented.isArray()) {
        ASSERT_TRUE(actual.isArray());
        if (!documented.toArray().isEmpty() && !actual.toArray().isEmpty())
            compare_shape(documented.toArray().first(), actual.toArray().first(), where + QStringLiteral("[0]"));
    } else {
        EXPECT_EQ(actual.type(), documented.type());
    }
}

// Every field of a documented object is in its table, with a fitting value,
// and every field of the table is in the object.
void check_table(const QMap<QString, QString> &table, const QJsonObject &object, const QString &name)
{
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(object.keys(), table.keys());
    for (auto field = table.begin(); field != table.end(); ++field) {
        if (object.contains(field.key())) {
            EXPECT_TRUE(fits(object[field.key()], field.value()))
                << field.key().toStdString() << ": " << field.value().toStdString();
        }
    }
}

TEST_F(CliTest, JsonOfEveryCommandHasTheDocumentedFields)
{
    const QString text = read_doc();
    ASSERT_FALSE(text.isEmpty()) << MDREADER_JSON_DOC;
    const JsonDoc doc = parse_doc(text);
    QStringList commands;
    for (const DocExample &example : doc.examples)
        commands << example.command;
    EXPECT_EQ(commands, QStringList({QStringLiteral("info"), QStringLiteral("dump-rom"), QStringLiteral("dump-save"),
                                     QStringLiteral("write-save"), QStringLiteral("update")}));
    for (const DocExample &example : doc.examples) {
        SCOPED_TRACE(example.arguments.join(QLatin1Char(' ')).toStdString());
        ASSERT_TRUE(example.arguments.contains(QStringLiteral("--json")));
        ASSERT_TRUE(example.arguments.contains(example.command));
        for (const QString &file : files())
            QFile::remove(path(file));
        const CliRun result = run(example.arguments);
        QJsonParseError error;
        const QJsonDocument output = QJsonDocument::fromJson(result.out.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out.toStdString();
        ASSERT_TRUE(output.isObject());
        const QJsonObject json = output.object();
        EXPECT_EQ(result.exitCode, json[QStringLiteral("result")].toString() == QLatin1String("success") ? 0 : 1);
        EXPECT_EQ(json[QStringLiteral("result")], example.output[QStringLiteral("result")]);

        compare_shape(example.output, json, example.command);
        // The documented objects against their tables, in the output and in
        // the example alike.
        for (const QJsonObject &object : {json, example.output}) {
            check_table(doc.types.value(QStringLiteral("top")), object, QStringLiteral("top"));
            for (const QString &table : doc.types.keys()) {
                if (object[table].isObject())
                    check_table(doc.types.value(table), object[table].toObject(), table);
            }
        }
    }
}

} // namespace
