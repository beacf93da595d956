// The firmware package generator: values from a check-values file, and the
// inputs it must refuse without leaving an output behind.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <ostream>

namespace {

// exitCode keeps -1 when the generator cannot start or crashes, so such a run matches neither the
// 0 of a success nor the 1 of a refusal.
struct GenResult {
    int exitCode = -1;
    QByteArray errors;
};

class PackageGenTest : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // An ASSERT leaves only this helper, not the calling test: a failed write is reported, but the
    // test runs on.
    void write(const char *name, const QByteArray &content) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }

    // A file that cannot be opened reads as empty, so a missing output and an empty one look the
    // same to the caller.
    QByteArray read(const char *name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    GenResult generate(const QString &image, const QString &checkValues) const
    {
        QStringList args{QStringLiteral("--image"), image, QStringLiteral("--output"), path("out.cpp")};
        if (!checkValues.isEmpty())
            args << QStringLiteral("--check-values") << checkValues;
        QProcess gen;
        gen.start(QStringLiteral(PACKAGE_GEN), args);
        GenResult result;
        // There is no time limit. A failed start makes waitForFinished return false and a crash
        // fails the exit status check; both leave exitCode at -1.
        if (gen.waitForFinished(-1) && gen.exitStatus() == QProcess::NormalExit)
            result.exitCode = gen.exitCode();
        result.errors = gen.readAllStandardError();
        return result;
    }

    // A complete file with boot i = 0x0B00 + i and bank j = 0x0C00 + j.
    static QByteArray full_check_values()
    {
        QByteArray text = "# vendor values\n";
        for (int i = 0; i < 4; ++i)
            text += "boot " + QByteArray::number(i) + " 0x0B0" + QByteArray::number(i) + "\n";
        // The boot values above are hexadecimal and these are decimal, so both notations get
        // parsed: bank 24 is written as 3096, which is 0x0C18. The double spaces and the trailing
        // comment have to be accepted too.
        for (int j = 0; j < 25; ++j)
            text += "bank " + QByteArray::number(j) + "  " + QByteArray::number(0x0C00 + j) + "  # bank\n";
        return text;
    }

    QTemporaryDir dir;
    const QString image = QStringLiteral(FIRMWARE_IMAGE);
};

TEST_F(PackageGenTest, CheckValuesFileReplacesTheComputedValues)
{
    write("values.check", full_check_values());
    const GenResult result = generate(image, path("values.check"));
    ASSERT_EQ(result.exitCode, 0) << result.errors.constData();

    const QByteArray source = read("out.cpp");
    EXPECT_TRUE(source.contains("const char package_tag[16] = \"GEN_PCB02_FW307\";"));
    EXPECT_TRUE(source.contains("boot_check_values[kBootCheckBlocks] = {\n"
                                "    0x0B00, 0x0B01, 0x0B02, 0x0B03,\n};"));
    EXPECT_TRUE(source.contains("bank_check_values[kFirmwareBanks] = {\n"
                                "    0x0C00, 0x0C01, 0x0C02, 0x0C03, 0x0C04, 0x0C05, 0x0C06, 0x0C07,\n"))
        << source.left(600).constData();
    // Eight values go on a row, so 25 banks fill three rows and leave bank 24, 0x0C00 + 24 =
    // 0x0C18, alone on the last.
    EXPECT_TRUE(source.contains("\n    0x0C18,\n};"));
    EXPECT_FALSE(QFile::exists(path("out.cpp.tmp")));
}

TEST_F(PackageGenTest, ImageBytesAreEmittedInOrder)
{
    QFile committed(image);
    ASSERT_TRUE(committed.open(QIODevice::ReadOnly));
    const QByteArray bytes = committed.readAll();
    ASSERT_EQ(generate(image, QString()).exitCode, 0);

    const QByteArray source = read("out.cpp");
    const int start = source.indexOf("firmware_image[kFirmwareImageSize] = {");
    ASSERT_GE(start, 0);
    QByteArray emitted;
    // Each piece between commas gives one byte, from the two digits after 0x; a piece without 0x,
    // such as the closing brace, is skipped. The scan runs to the end of the file, so hexadecimal
    // text after the array would count as image bytes.
    for (const QByteArray &token : source.mid(start).split(',')) {
        const int hex = token.indexOf("0x");
        if (hex >= 0)
            emitted.append(static_cast<char>(token.mid(hex + 2, 2).toInt(nullptr, 16)));
    }
    EXPECT_EQ(emitted, bytes);
}

struct Rejection {
    const char *name;
    QByteArray checkValues;  // empty: values are computed
    QByteArray image;        // empty: the committed image
    const char *message;
};

// GoogleTest finds this through the argument's namespace and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const Rejection &rejection, std::ostream *out)
{
    *out << rejection.name;
}

class PackageGenRejects : public PackageGenTest, public ::testing::WithParamInterface<Rejection> {};

TEST_P(PackageGenRejects, FailsWithAMessageAndKeepsThePreviousOutput)
{
    const Rejection &c = GetParam();
    // A recognisable old output shows whether a refused run truncated or replaced it.
    write("out.cpp", "previous package");
    QString imagePath = image;
    if (!c.image.isEmpty()) {
        write("image.bin", c.image);
        imagePath = path("image.bin");
    }
    QString valuesPath;
    if (!c.checkValues.isEmpty()) {
        write("values.check", c.checkValues);
        valuesPath = path("values.check");
    }
    const GenResult result = generate(imagePath, valuesPath);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.errors.contains(c.message)) << result.errors.constData();
    EXPECT_EQ(read("out.cpp"), QByteArray("previous package"));
    EXPECT_FALSE(QFile::exists(path("out.cpp.tmp")));
}

QByteArray valid_values()
{
    QByteArray text;
    for (int i = 0; i < 4; ++i)
        text += "boot " + QByteArray::number(i) + " 1\n";
    for (int j = 0; j < 25; ++j)
        text += "bank " + QByteArray::number(j) + " 2\n";
    return text;
}

// Replaces every match and returns the valid file unchanged if there is none, so `from` must be
// spelled exactly as valid_values() writes it.
QByteArray values_with(const QByteArray &from, const QByteArray &to)
{
    return valid_values().replace(from, to);
}

// The cases sit at the edges of the rules: boot 4 is the first index past 0 to 3, 0x10000 the
// first value past 16 bits, and 25599 and 25601 bytes lie either side of 25 banks of 1024.
// DuplicateBoot also lacks boot 3, yet the duplicate is what must be reported. The 0xFF image has
// the right length, so that only its missing tag is at fault.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PackageGenRejects,
    ::testing::Values(
        Rejection{"MissingBank", values_with("bank 24 2\n", ""), {}, "bank 24 missing"},
        Rejection{"DuplicateBoot", values_with("boot 3 1\n", "boot 2 1\n"), {}, "entry given twice"},
        Rejection{"IndexOutOfRange", values_with("boot 3 1\n", "boot 4 1\n"), {}, "index out of range"},
        Rejection{"ValueTooWide", values_with("bank 7 2\n", "bank 7 0x10000\n"), {}, "not a 16-bit number"},
        Rejection{"NegativeValue", values_with("bank 7 2\n", "bank 7 -1\n"), {}, "not a 16-bit number"},
        Rejection{"UnknownEntry", values_with("bank 7 2\n", "flash 7 2\n"), {}, "unknown entry"},
        Rejection{"ExtraField", values_with("bank 7 2\n", "bank 7 2 3\n"), {}, "expected"},
        Rejection{"ImageTooShort", valid_values(), QByteArray(25599, '\0'), "not 25600"},
        Rejection{"ImageTooLong", valid_values(), QByteArray(25601, '\0'), "not 25600"},
        Rejection{"ImageWithoutTag", {}, QByteArray(25600, '\xFF'), "does not carry the tag"}),
    [](const ::testing::TestParamInfo<Rejection> &info) { return std::string(info.param.name); });

} // namespace
