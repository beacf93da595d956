// The report beside a dump and the hashes of the JSON: every hash of the
// file as written, checked against hashes computed here over the bytes the
// file must hold, for whole, cut and save dumps; what the report says; and
// where a report goes (beside the file, --report FILE, --no-report), never
// without its dump.

#include "cli_fixture.h"
#include "support/case_name.h"
#include "support/reference_hashes.h"

#include "cart/save_layout.h"
#include "cart/verify.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

namespace {

constexpr uint32_t MiB = 1024 * 1024;

// The report's "Key: value" lines.
QMap<QString, QString> report_fields(const QByteArray &report)
{
    QMap<QString, QString> fields;
    for (const QString &line : QString::fromUtf8(report).split(QLatin1Char('\n'))) {
        const int colon = line.indexOf(QStringLiteral(": "));
        if (colon > 0)
            fields.insert(line.left(colon), line.mid(colon + 2));
    }
    return fields;
}

// `rom` with the header checksum that is right over its `length` first bytes.
QByteArray with_checksum_over(QByteArray rom, uint32_t length)
{
    const uint16_t sum = header_checksum(reinterpret_cast<const uint8_t *>(rom.constData()), int(length));
    rom[0x18E] = char(sum >> 8);
    rom[0x18F] = char(sum & 0xFF);
    return rom;
}

QByteArray save_image(const char *cart, SaveLayout layout)
{
    sim::Cartridge cartridge;
    std::string error;
    if (!sim::Cartridge::parse(cart, cartridge, &error))
        return QByteArray();
    const std::vector<uint8_t> bus = cartridge.save_bus_image();
    QByteArray shaped;
    QString reason;
    apply_save_layout(QByteArray(reinterpret_cast<const char *>(bus.data()), int(bus.size())), SaveKind::SramOdd,
                      layout, &shaped, &reason);
    return shaped;
}

struct HashCase {
    const char *name;
    const char *command;  // dump-rom or dump-save
    QByteArray cartridge; // a ROM file to simulate, or empty for `simulate`
    const char *simulate;
    QByteArray dat;       // the DAT given with --dat, empty for none
    QStringList options;
    QByteArray expected;  // what the file must hold
    const char *cutLine;  // a line the dump says of where it ends, or null
    const char *matchedBy; // the JSON's noIntroMatchedBy, null for none
};

// A 1 MiB cartridge whose header claims 2 MiB: cut where the database knows
// it (a checkpoint of the read) or, unknown, where its data ends and the
// header checksum is right (hashed again over that prefix).
const QByteArray kShortCart = with_checksum_over(
    claiming_size(with_serial(rom_of("plain:4M").left(int(MiB)), "GM T-77002 -00"), 2 * MiB), MiB);

const HashCase kHashCases[] = {
    {"ROM dump", "dump-rom", {}, "plain:1M", {}, {}, rom_of("plain:1M"), nullptr, nullptr},
    {"ROM cut where the database knows it", "dump-rom", kShortCart, nullptr,
     dat_entry(QStringLiteral("Short (USA)"), "T-77002", MiB, crc_of(kShortCart, MiB)), {}, kShortCart.left(int(MiB)),
     "The database knows the first 1 MiB as Short (USA); the header says 2 MiB.", "crc32"},
    {"ROM cut where its data ends", "dump-rom", kShortCart, nullptr, {}, {}, kShortCart.left(int(MiB)),
     "the header checksum is right over 1 MiB: the dump keeps 1 MiB.", nullptr},
    {"save dump", "dump-save", {}, "sram:2M", {}, {}, save_image("sram:2M", SaveLayout::Bus), nullptr, nullptr},
    {"save dump in another layout", "dump-save", {}, "sram:2M", {}, {"--save-layout", "compact"},
     save_image("sram:2M", SaveLayout::Compact), nullptr, nullptr},
};

class DumpHashes : public CliTest, public ::testing::WithParamInterface<HashCase> {};

TEST_P(DumpHashes, ReportAndJsonCarryEveryHashOfTheFile)
{
    const HashCase &c = GetParam();
    ASSERT_FALSE(c.expected.isEmpty());
    QStringList arguments{QStringLiteral("--simulate")};
    if (c.cartridge.isEmpty()) {
        arguments << QLatin1String(c.simulate);
    } else {
        write_file(path(QStringLiteral("cart.bin")), c.cartridge);
        arguments << path(QStringLiteral("cart.bin"));
    }
    if (!c.dat.isEmpty()) {
        write_file(path(QStringLiteral("cart.dat")), c.dat);
        arguments << QStringLiteral("--dat") << path(QStringLiteral("cart.dat"));
    }
    const bool rom = QLatin1String(c.command) == QLatin1String("dump-rom");
    const QString file = rom ? QStringLiteral("game.md") : QStringLiteral("game.srm");
    arguments << QLatin1String(c.command) << QStringLiteral("-o") << file << c.options << QStringLiteral("--json");
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const CliRun result = run(arguments);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    ASSERT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
    ASSERT_TRUE(read_file(path(file)) == c.expected);
    const ReferenceHashes expected = reference_hashes(c.expected);

    const QJsonObject json = QJsonDocument::fromJson(result.outBytes).object();
    const QJsonObject hashes = json[rom ? QStringLiteral("verification") : QStringLiteral("saveVerification")].toObject();
    EXPECT_EQ(hashes[QStringLiteral("size")].toInt(), expected.size);
    EXPECT_EQ(hashes[QStringLiteral("crc32")].toString(), expected.crc32);
    EXPECT_EQ(hashes[QStringLiteral("md5")].toString(), expected.md5);
    EXPECT_EQ(hashes[QStringLiteral("sha1")].toString(), expected.sha1);
    EXPECT_EQ(hashes[QStringLiteral("sha256")].toString(), expected.sha256);
    if (rom) {
        EXPECT_EQ(hashes[QStringLiteral("noIntroMatchedBy")].toString(), QLatin1String(c.matchedBy ? c.matchedBy : ""));
    }
    QStringList log;
    for (const QJsonValue &line : json[QStringLiteral("log")].toArray())
        log << line.toString();
    // The console's lines, in their order.
    const QStringList lines = expected.lines();
    const int first = log.indexOf(lines.first());
    ASSERT_GE(first, 0) << log.join('\n').toStdString();
    EXPECT_EQ(log.mid(first, lines.size()), lines);
    if (c.cutLine) {
        EXPECT_TRUE(log.join('\n').contains(QLatin1String(c.cutLine))) << log.join('\n').toStdString();
    }

    EXPECT_EQ(json[QStringLiteral("report")].toString(), file + QStringLiteral(".txt"));
    EXPECT_EQ(files().filter(QStringLiteral("game.")), QStringList({file, file + QStringLiteral(".txt")}));
    const QMap<QString, QString> report = report_fields(read_file(path(file + QStringLiteral(".txt"))));
    EXPECT_EQ(report.value(QStringLiteral("File")), file);
    EXPECT_EQ(report.value(QStringLiteral("Size")), QStringLiteral("%1 bytes").arg(expected.size));
    EXPECT_EQ(report.value(QStringLiteral("CRC32")), expected.crc32);
    EXPECT_EQ(report.value(QStringLiteral("MD5")), expected.md5);
    EXPECT_EQ(report.value(QStringLiteral("SHA-1")), expected.sha1);
    EXPECT_EQ(report.value(QStringLiteral("SHA-256")), expected.sha256);
    // The verdict as the console gave it, and the date it was written.
    const QStringList verdict = log.filter(QRegularExpression(QStringLiteral("^Verdict: ")));
    ASSERT_EQ(verdict.size(), 1);
    EXPECT_EQ(QStringLiteral("Verdict: ") + report.value(QStringLiteral("Verdict")), verdict.first());
    const QDateTime date = QDateTime::fromString(report.value(QStringLiteral("Date")), Qt::ISODate);
    EXPECT_TRUE(report.value(QStringLiteral("Date")).endsWith(QLatin1Char('Z'))) << report.value("Date").toStdString();
    EXPECT_TRUE(date >= before && date <= after) << report.value("Date").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, DumpHashes, ::testing::ValuesIn(kHashCases),
                         [](const ::testing::TestParamInfo<HashCase> &info) { return case_name(info.param.name); });

// What a report says beside the hashes: the header, the board and mapper,
// how the verdict was reached, the reader, the program and its version.
TEST_F(CliTest, ReportNamesTheCartridgeTheCheckAndTheTools)
{
    const CliRun version = run({QStringLiteral("--version")});
    // "mdreader-cli 3.0.0" on its first line.
    const QString programVersion = version.outLines().value(0).section(QLatin1Char(' '), 1);
    ASSERT_FALSE(programVersion.isEmpty());
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("sram:2M"), QStringLiteral("dump-rom"),
                               QStringLiteral("--verify-read")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QString name = QStringLiteral("SIM SRAM 2M SEED 1.md");
    EXPECT_TRUE(result.outLines().contains(QStringLiteral("Report: ") + path(name + QStringLiteral(".txt"))))
        << result.out.toStdString();
    const QByteArray text = read_file(path(name + QStringLiteral(".txt")));
    EXPECT_TRUE(text.startsWith("mdreader ROM dump report\n\n")) << text.toStdString();
    EXPECT_TRUE(text.endsWith('\n'));
    const QMap<QString, QString> report = report_fields(text);
    const QMap<QString, QString> wanted{
        {"File", name},
        {"Header title", "SIM SRAM 2M SEED 1"},
        {"Header serial", "GM 71201802-00"},
        {"Header region", "JUE"},
        {"Header version", "00"},
        {"Header checksum", "9370, right over the file (computed 9370)"},
        {"Board", "none that the board table or the bus names"},
        {"Mapper", "NORMAL, script normal.nut"},
        {"Verdict", "consistent, unknown to the database; the header checksum is right, two reads agree."},
        {"No-Intro", "the database does not list these bytes"},
        {"Second read", "both reads are identical"},
        {"Reader", "MD READER, firmware GEN_PCB02_FW305"},
        {"Program", QStringLiteral("mdreader ") + programVersion},
    };
    for (auto field = wanted.cbegin(); field != wanted.cend(); ++field)
        EXPECT_EQ(report.value(field.key()), field.value()) << field.key().toStdString() << "\n" << text.toStdString();

    // A save's report: the header as the identification read it, whose
    // checksum a save dump does not check.
    const CliRun save = run({QStringLiteral("--simulate"), QStringLiteral("sram:2M"), QStringLiteral("dump-save")});
    ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();
    const QMap<QString, QString> saved = report_fields(read_file(path(QStringLiteral("SIM SRAM 2M SEED 1.srm.txt"))));
    EXPECT_EQ(saved.value(QStringLiteral("Header serial")), QStringLiteral("GM 71201802-00"));
    EXPECT_EQ(saved.value(QStringLiteral("Header checksum")),
              QStringLiteral("9370 (not checked: a save dump does not read the ROM)"));
    EXPECT_EQ(saved.value(QStringLiteral("No-Intro")), QStringLiteral("not looked up: the database lists ROMs, not saves"));
    EXPECT_EQ(saved.value(QStringLiteral("Save layout")), QStringLiteral("bus"));
    EXPECT_EQ(saved.value(QStringLiteral("Second read")), QStringLiteral("both reads are identical"));

    // Told the size and mapper, the dump identifies nothing: the report says
    // what it does not know.
    const CliRun untold = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                               QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"), QStringLiteral("--mapper"),
                               QStringLiteral("NORMAL"), QStringLiteral("-o"), QStringLiteral("untold.md")});
    ASSERT_EQ(untold.exitCode, 0) << untold.err.toStdString();
    const QMap<QString, QString> bare = report_fields(read_file(path(QStringLiteral("untold.md.txt"))));
    EXPECT_EQ(bare.value(QStringLiteral("Board")),
              QStringLiteral("unknown: the cartridge was not identified before the dump"));
    EXPECT_EQ(bare.value(QStringLiteral("Second read")), QStringLiteral("none was made"));
    EXPECT_EQ(bare.value(QStringLiteral("Reader")), QStringLiteral("MD READER, firmware GEN_PCB02_FW305"));
}

// Where the report goes: beside the file unless --no-report, into the file
// --report names instead, nowhere for a dump to a stream; never for a dump
// that failed, and a place it cannot go fails before the reader is touched.
struct PlaceCase {
    const char *name;
    QStringList arguments;  // after --simulate CART dump-rom
    const char *cart;
    int exitCode;
    QStringList files;      // the folder's files afterwards
    const char *report;     // the file holding the report, or null
    const char *errLine;    // the line on stderr, or null
};

const PlaceCase kPlaceCases[] = {
    {"beside the file", {"-o", "game.md"}, "plain:1M", 0, {"game.md", "game.md.txt"}, "game.md.txt", nullptr},
    {"no report", {"-o", "game.md", "--no-report"}, "plain:1M", 0, {"game.md"}, nullptr, nullptr},
    {"a report file", {"-o", "game.md", "--report", "notes/dump.txt"}, "plain:1M", 0, {"game.md", "notes/dump.txt"},
     "notes/dump.txt", nullptr},
    {"a report file beside a name of the cartridge's own", {"--report=dump.txt"}, "plain:1M", 0,
     {"SIM PLAIN 1M SEED 1.md", "dump.txt"}, "dump.txt", nullptr},
    {"a failed dump", {"-o", "game.md"}, "none", 1, {}, nullptr, nullptr},
    {"a failed dump with a report file", {"-o", "game.md", "--report", "dump.txt"}, "none", 1, {}, nullptr, nullptr},
    {"a report file in no folder", {"-o", "game.md", "--report", "missing/dump.txt"}, "plain:1M", 1, {}, nullptr,
     "mdreader-cli: Save file error. missing/dump.txt: No such folder"},
    {"the dump's own file", {"-o", "game.md", "--report", "game.md"}, "plain:1M", 1, {}, nullptr,
     "mdreader-cli: Save file error. game.md: it is the dump's own file"},
    // Known as the dump's own only once the dump is named: the dump stays.
    {"the name the dump gets", {"--report", "SIM PLAIN 1M SEED 1.md"}, "plain:1M", 1, {"SIM PLAIN 1M SEED 1.md"}, nullptr,
     "mdreader-cli: SIM PLAIN 1M SEED 1.md is complete and was kept; its report was not written."},
    {"a report and none", {"-o", "game.md", "--report", "dump.txt", "--no-report"}, "plain:1M", 2, {}, nullptr,
     "mdreader-cli: --report names the report's file, --no-report asks for none: leave one out"},
};

class ReportPlaces : public CliTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(ReportPlaces, ReportGoesWhereItIsToldOnlyWithItsDump)
{
    const PlaceCase &c = GetParam();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("notes")));
    const CliRun result = run(QStringList{QStringLiteral("--simulate"), QLatin1String(c.cart), QStringLiteral("dump-rom")}
                              + c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out.toStdString() << result.err.toStdString();
    QStringList written = files();
    for (const QString &note : QDir(path(QStringLiteral("notes"))).entryList(QDir::Files))
        written << QStringLiteral("notes/") + note;
    written.sort();
    QStringList expected = c.files;
    expected.sort();
    EXPECT_EQ(written, expected);
    if (c.report) {
        const QByteArray report = read_file(path(QLatin1String(c.report)));
        const QString dumped = c.files.first();
        EXPECT_TRUE(report.contains("\nFile: " + dumped.toUtf8() + '\n')) << report.toStdString();
        EXPECT_TRUE(report.contains("\nSHA-256: " + reference_hashes(read_file(path(dumped))).sha256.toUtf8() + '\n'));
    }
    if (c.errLine) {
        EXPECT_TRUE(result.errLines().contains(QLatin1String(c.errLine))) << result.err.toStdString();
    }
    // A place refused before the dump: the reader was never read.
    if (c.errLine && c.files.isEmpty()) {
        EXPECT_FALSE(result.out.contains(QStringLiteral("Start dump rom"))) << result.out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReportPlaces, ::testing::ValuesIn(kPlaceCases),
                         [](const ::testing::TestParamInfo<PlaceCase> &info) { return case_name(info.param.name); });

// A dump to stdout has no place beside it; --report FILE still writes one.
TEST_F(CliTest, DumpToStdoutHasAReportOnlyWhereOneIsNamed)
{
    const CliRun plain = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                              QStringLiteral("-o"), QStringLiteral("-")});
    EXPECT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    EXPECT_TRUE(plain.outBytes == rom_of("plain:1M"));
    EXPECT_TRUE(plain.errLines().contains(
        QStringLiteral("The dump went to a stream, which has no place beside it for a report.")))
        << plain.err.toStdString();
    EXPECT_TRUE(files().isEmpty()) << files().join(' ').toStdString();

    const CliRun named = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                              QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("--report"),
                              QStringLiteral("stdout.txt")});
    EXPECT_EQ(named.exitCode, 0) << named.err.toStdString();
    EXPECT_TRUE(named.outBytes == rom_of("plain:1M"));
    EXPECT_EQ(files(), QStringList{QStringLiteral("stdout.txt")});
    EXPECT_TRUE(read_file(path(QStringLiteral("stdout.txt"))).contains("\nFile: stdout\n"));
}

} // namespace
