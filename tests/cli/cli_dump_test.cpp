// mdreader-cli's ROM and save dumps: sizes, mapper and names taken from the
// cartridge where the command line leaves them out, and the files they leave.

#include "cli_fixture.h"

#include "cart/identify.h"
#include "sim/cartridge.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// With neither size nor mapper on the command line, the dump has to identify the cartridge first.
// The test pins the order of the transcript by comparing line indexes, then the bytes of the file.
TEST_F(CliTest, DumpRomTakesSizeAndMapperFromIdentification)
{
    const QString out = path(QStringLiteral("game.md"));
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("ssf2:5M"), QStringLiteral("dump-rom"),
                               QStringLiteral("-o"), out});
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
    const QStringList lines = result.outLines();
    // 5 MiB is 5120KB in the device information and 40 Mbit in the line that says what the dump
    // took from it.
    const int size = find_line(lines, QStringLiteral("Size: 5120KB"));
    // The name ends in an underscore because using is a C++ keyword.
    const int using_ = find_line(lines, QStringLiteral("Using ROM size 40 Mbit and mapper SSF2 from the cartridge's identification."));
    const int reading = find_line(lines, QStringLiteral("Reading data from ROM to file:"));
    const int start = find_line(lines, QStringLiteral("Start dump rom..."));
    const int finish = find_line(lines, QStringLiteral("Dump rom finish."));
    const int checksum = find_line(lines, QStringLiteral("Header checksum OK"));
    const int verdict = find_line(lines, QStringLiteral(">Success!"));
    // The device information must open the transcript, which shows that nothing was printed before
    // the identification.
    EXPECT_EQ(find_line(lines, QStringLiteral("--Device information--")), 0);
    EXPECT_LT(0, size);
    EXPECT_LT(size, using_);
    // These two lines must follow directly: the heading comes right after the settings line, and
    // the output path right after the heading.
    EXPECT_EQ(reading, using_ + 1);
    EXPECT_EQ(lines.value(reading + 1), out);
    EXPECT_LT(reading, start);
    EXPECT_LT(start, finish);
    EXPECT_LT(finish, checksum);
    EXPECT_LT(checksum, verdict);
    EXPECT_EQ(lines.last(), kRule);
    // The success line stands next to last, with the closing rule under it.
    EXPECT_EQ(verdict, lines.size() - 2);
    EXPECT_EQ(read_file(out), rom_of("ssf2:5M"));
}

// Each setting is filled in on its own: one given on the command line is kept, and the
// identification supplies just the other. With both given there is nothing left to ask the
// cartridge.
TEST_F(CliTest, DumpRomTakesOnlyWhatIsMissing)
{
    const QString out = path(QStringLiteral("head.md"));
    const CliRun sizeGiven = run({QStringLiteral("--simulate"), QStringLiteral("ssf2:5M"), QStringLiteral("dump-rom"),
                                  QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"), QStringLiteral("-o"), out});
    EXPECT_EQ(sizeGiven.exitCode, 0);
    EXPECT_TRUE(sizeGiven.outLines().contains(QStringLiteral("Using mapper SSF2 from the cartridge's identification.")));
    // 8 Mbit is 0x100000 bytes, so the file is the first 1 MiB of the 5 MiB ROM although the
    // cartridge is identified as larger.
    EXPECT_EQ(read_file(out), rom_of("ssf2:5M").left(0x100000));

    // The output still holds the 1 MiB of the run before, and this run must replace it without
    // --force, since the name was given with -o. The size without a space and the lower-case
    // mapper name must be accepted too.
    const CliRun bothGiven = run({QStringLiteral("--simulate"), QStringLiteral("ssf2:5M"), QStringLiteral("dump-rom"),
                                  QStringLiteral("--rom-size"), QStringLiteral("40mbit"), QStringLiteral("--mapper"),
                                  QStringLiteral("ssf2"), QStringLiteral("-o"), out});
    EXPECT_EQ(bothGiven.exitCode, 0);
    // No device information in the transcript means that the identification was skipped, not just
    // left unused.
    EXPECT_FALSE(bothGiven.out.contains(QStringLiteral("--Device information--")));
    EXPECT_FALSE(bothGiven.out.contains(QStringLiteral("Using ")));
    EXPECT_EQ(read_file(out), rom_of("ssf2:5M"));
}

// An empty slot gives the dump nothing to take its settings from. The message must name just the
// options that are still missing, so the first case, which gives a mapper, is asked for the size
// alone.
TEST_F(CliTest, DumpRomThatCannotBeSetUpFromTheCartridgeAsksForTheSettings)
{
    struct Case {
        const char *cart;
        QStringList options;
        QString expected;
    };
    const Case cases[] = {
        {"none", {QStringLiteral("--mapper"), QStringLiteral("NORMAL")},
         QStringLiteral("The cartridge was not identified, so the dump cannot be set up from it: give --rom-size.")},
        {"none", {},
         QStringLiteral("The cartridge was not identified, so the dump cannot be set up from it: "
                        "give --rom-size and --mapper.")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.cart);
        const CliRun result = run(QStringList{QStringLiteral("--simulate"), QLatin1String(test.cart),
                                              QStringLiteral("dump-rom"), QStringLiteral("-o"),
                                              path(QStringLiteral("x.md"))}
                                  + test.options);
        EXPECT_EQ(result.exitCode, 1);
        const QStringList lines = result.outLines();
        // The reason has to be the last thing said before the failure line and the closing rule,
        // where a user looks for it.
        EXPECT_EQ(lines.mid(lines.size() - 3),
                  QStringList({test.expected, QStringLiteral(">Operation failure."), kRule}));
        // The output name was given, yet no file may be left under it or beside it.
        EXPECT_TRUE(files().isEmpty());
    }
}

// Under --json the transcript moves into the log array of a single object, and the checks on the
// dumped bytes are reported as fields. The expected values are computed here from the same
// synthetic ROM.
TEST_F(CliTest, DumpRomJson)
{
    const QString out = path(QStringLiteral("game.md"));
    const CliRun result = run({QStringLiteral("--json"), QStringLiteral("--simulate"), QStringLiteral("ssf2:5M"),
                               QStringLiteral("dump-rom"), QStringLiteral("-o"), out});
    EXPECT_EQ(result.exitCode, 0);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.out.toUtf8(), &error);
    // The parser reports an error for text after the closing brace as well, so a stray transcript
    // line on stdout fails here.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out.toStdString();
    ASSERT_TRUE(document.isObject());
    const QJsonObject json = document.object();
    const QByteArray rom = rom_of("ssf2:5M");

    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("success"));
    EXPECT_EQ(json[QStringLiteral("operation")].toString(), QStringLiteral("dump-rom"));
    EXPECT_EQ(json[QStringLiteral("mapper")].toString(), QStringLiteral("SSF2"));
    // The size is given twice, as a number for programs and as the name the transcript uses:
    // 5242880 bytes and 40 Mbit.
    EXPECT_EQ(json[QStringLiteral("romSize")].toObject()[QStringLiteral("bytes")].toInt(), rom.size());
    EXPECT_EQ(json[QStringLiteral("romSize")].toObject()[QStringLiteral("name")].toString(), QStringLiteral("40 Mbit"));
    EXPECT_EQ(json[QStringLiteral("file")].toString(), out);
    EXPECT_EQ(json[QStringLiteral("identification")].toObject()[QStringLiteral("outcome")].toString(),
              QStringLiteral("identified"));

    const QJsonObject verification = json[QStringLiteral("verification")].toObject();
    // The CRC is compared as text: eight upper-case hex digits, filled with zeros on the left, so
    // a value with a small top byte keeps its width.
    const uint32_t crc = cart_crc32(reinterpret_cast<const uint8_t *>(rom.constData()), rom.size());
    EXPECT_EQ(verification[QStringLiteral("crc32")].toString(),
              QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(verification[QStringLiteral("sha1")].toString(),
              QString::fromLatin1(QCryptographicHash::hash(rom, QCryptographicHash::Sha1).toHex().toUpper()));
    const QJsonObject checksum = verification[QStringLiteral("headerChecksum")].toObject();
    // The cartridge header keeps its checksum in the two bytes at 0x18E, high byte first, so their
    // hex in file order is already the printed number. The synthetic ROM carries a right checksum,
    // hence the same text is expected as stored and as computed.
    const QString stored = QString::fromLatin1(rom.mid(0x18E, 2).toHex().toUpper());
    EXPECT_EQ(checksum[QStringLiteral("stored")].toString(), stored);
    EXPECT_EQ(checksum[QStringLiteral("computed")].toString(), stored);
    EXPECT_TRUE(checksum[QStringLiteral("ok")].toBool());
    // The key must be present and hold null, so that a reader of the JSON can tell a ROM without a
    // database match from a report that lacks the field.
    EXPECT_TRUE(verification.contains(QStringLiteral("noIntro")));
    EXPECT_TRUE(verification[QStringLiteral("noIntro")].isNull());

    EXPECT_TRUE(json[QStringLiteral("log")].toArray().contains(QStringLiteral(">Success!")));
    EXPECT_EQ(read_file(out), rom);
}

// The save size is given and the mapper is not, so the cartridge is still identified, and the file
// must equal the simulated cartridge's own bus image of its save RAM.
TEST_F(CliTest, DumpSave)
{
    const QString out = path(QStringLiteral("game.srm"));
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("sram:2M"), QStringLiteral("dump-save"),
                               QStringLiteral("--save-size"), QStringLiteral("32 K"), QStringLiteral("-o"), out});
    EXPECT_EQ(result.exitCode, 0);
    const QStringList lines = result.outLines();
    // Without a mapper type the identification decides the script (the board may have one).
    EXPECT_GT(find_line(lines, QStringLiteral("Using mapper NORMAL from the cartridge's identification.")),
              find_line(lines, QStringLiteral("--MD/GENS Cartridge information--")));
    // The comparison fixes the order of the two lines, not their distance, so progress lines may
    // stand between them.
    EXPECT_GT(find_line(lines, QStringLiteral("Dump save finish.")), find_line(lines, QStringLiteral("Start dump save...")));
    EXPECT_EQ(lines.value(lines.size() - 2), QStringLiteral(">Success!"));

    // The expected bytes come from the simulator's cartridge class, built in this process from the
    // same description that the program is given. This works because one description yields the
    // same save contents in both processes.
    sim::Cartridge cartridge;
    std::string error;
    ASSERT_TRUE(sim::Cartridge::parse("sram:2M", cartridge, &error));
    const std::vector<uint8_t> image = cartridge.save_bus_image();
    EXPECT_EQ(read_file(out), QByteArray(reinterpret_cast<const char *>(image.data()), int(image.size())));
}

// Without options a dump takes its size, mapper and name from the cartridge,
// and a name of the cartridge's own never replaces a file without --force.
TEST_F(CliTest, DumpsWithoutOptionsTakeEverythingFromTheCartridge)
{
    // Built once before the table, because the save case below takes its expected bytes from this
    // bus image.
    sim::Cartridge sram;
    std::string error;
    ASSERT_TRUE(sim::Cartridge::parse("sram:2M", sram, &error));
    const std::vector<uint8_t> bus = sram.save_bus_image();
    struct Case {
        const char *cart;
        const char *command;
        QStringList options;
        QString file;
        QByteArray content;
        QString using_; // the line that says what was taken
    };
    // The size line has two forms: 8 MiB is written as 8388608 bytes, where 5 MiB elsewhere reads
    // 40 Mbit. In the second case 0x20000 asks for the first 128 KiB, and the name still comes
    // from the header of the whole cartridge.
    const Case cases[] = {
        {"ssf2:8M", "dump-rom", {}, QStringLiteral("SIM SSF2 8M SEED 1.md"), rom_of("ssf2:8M"),
         QStringLiteral("Using ROM size 8388608 bytes and mapper SSF2 from the cartridge's identification.")},
        {"plain:1M", "dump-rom", {QStringLiteral("--rom-size"), QStringLiteral("0x20000")},
         QStringLiteral("SIM PLAIN 1M SEED 1.md"), rom_of("plain:1M").left(0x20000),
         QStringLiteral("Using mapper NORMAL from the cartridge's identification.")},
        // 16 KiB of save RAM on the odd bytes: 32 KiB of bus image.
        {"sram:2M", "dump-save", {}, QStringLiteral("SIM SRAM 2M SEED 1.srm"),
         QByteArray(reinterpret_cast<const char *>(bus.data()), int(bus.size())).left(0x8000),
         QStringLiteral("Using save size 32 K and mapper NORMAL from the cartridge's identification.")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.cart);
        // There is no -o here, so the program picks the name itself and puts the file in the
        // folder it runs in.
        const QStringList arguments =
            QStringList{QStringLiteral("--simulate"), QLatin1String(test.cart), QLatin1String(test.command)} + test.options;
        const CliRun first = run(arguments);
        EXPECT_EQ(first.exitCode, 0) << first.out.toStdString();
        EXPECT_TRUE(first.outLines().contains(test.using_)) << first.out.toStdString();
        EXPECT_TRUE(first.outLines().contains(QStringLiteral("Named after the cartridge's header: ") + test.file));
        EXPECT_EQ(read_file(path(test.file)), test.content);
        // The report beside it.
        const QString report = test.file + QStringLiteral(".txt");
        // The whole listing is compared, so a temporary file left behind by the dump would fail
        // this as well.
        EXPECT_EQ(files(), QStringList({test.file, report}));
        EXPECT_TRUE(read_file(path(report)).contains("\nFile: " + QFile::encodeName(test.file) + '\n'));

        // The same cartridge again: the same bytes are a success.
        const CliRun again = run(arguments);
        EXPECT_EQ(again.exitCode, 0) << again.out.toStdString() << again.err.toStdString();
        EXPECT_TRUE(again.outLines().contains(
            QStringLiteral("%1 holds exactly these bytes already: it is kept as it is (identical).").arg(test.file)))
            << again.out.toStdString();
        EXPECT_EQ(read_file(path(test.file)), test.content);
        EXPECT_EQ(files(), QStringList({test.file, report}));
        // Taken after the second run, this copy is what the refused run further down must leave
        // unchanged.
        const QByteArray reported = read_file(path(report));

        // Different bytes under the same name turn the identical case into a conflict: the next
        // run must refuse, and only --force may replace the file.
        write_file(path(test.file), "an earlier dump");
        const CliRun kept = run(arguments);
        EXPECT_EQ(kept.exitCode, 1);
        // stderr can hold other lines, so only those with the program's own prefix are compared.
        // Exactly one is allowed, and it has to offer both ways out, --force and -o.
        EXPECT_EQ(kept.errLines().filter(QStringLiteral("mdreader-cli: ")),
                  QStringList({QStringLiteral("mdreader-cli: %1 exists and was kept: give --force to replace it, or "
                                              "another name with -o.")
                                   .arg(test.file)}));
        EXPECT_EQ(read_file(path(test.file)), QByteArray("an earlier dump"));
        // A dump that failed writes no report.
        EXPECT_EQ(files(), QStringList({test.file, report}));
        EXPECT_EQ(read_file(path(report)), reported);

        const CliRun forced = run(arguments + QStringList{QStringLiteral("--force")});
        EXPECT_EQ(forced.exitCode, 0);
        EXPECT_EQ(read_file(path(test.file)), test.content);
        // Both files go before the next case, whose listing must show its own two files and no
        // others.
        QFile::remove(path(test.file));
        QFile::remove(path(report));
    }
}

// What the header says about save memory decides whether and how much a save
// dump reads, and the layout shapes the file.
TEST_F(CliTest, SaveDumpsFollowTheHeader)
{
    // plain:1M with its header's save fields replaced, served from a file.
    auto cart_with_save = [this](const QString &name, const QByteArray &fields) {
        // The lambda writes a copy of the ROM with other save fields and returns its path, which
        // --simulate accepts in place of a cartridge description.
        QByteArray rom = rom_of("plain:1M");
        // As many bytes are taken out as are put in, 16 from 0x1B0 on, so the ROM keeps its length
        // and all that follows stays at its address.
        rom.replace(0x1B0, fields.size(), fields);
        const QString file = path(name);
        write_file(file, rom);
        return file;
    };
    const QString eeprom = cart_with_save(QStringLiteral("eeprom.bin"),
                                          QByteArray::fromHex("5241E840002000010020000100000000"));
    struct Case {
        QString cart;
        QStringList options;
        int exitCode;
        QString reason; // stderr's line, empty for success
        int bytes;      // of the file written
    };
    // A size of -1 stands for no file at all, which an empty file would not match. The last three
    // cases read the same 16 KiB of save RAM: compact keeps 0x4000 bytes, doubled makes 0x8000 of
    // them and padded 0x10000. In the second case the given size makes the program read an area
    // the header does not declare.
    const Case cases[] = {
        {QStringLiteral("plain:1M"), {}, 1,
         QStringLiteral("mdreader-cli: The cartridge's header declares no save memory: give --save-size to read the "
                        "save area anyway."),
         -1},
        {QStringLiteral("plain:1M"), {QStringLiteral("--save-size"), QStringLiteral("8KiB")}, 0, QString(), 0x2000},
        {eeprom, {}, 1,
         QStringLiteral("mdreader-cli: The header declares a serial EEPROM, but the board table has no row for serial "
                        "GM 48257661-00 that says how it is wired: add one to %1/mdreader/boards.tsv.")
             .arg(qEnvironmentVariable("XDG_DATA_HOME")),
         -1},
        {QStringLiteral("none"), {}, 1,
         QStringLiteral("mdreader-cli: The cartridge was not identified, so its save memory is not known: give "
                        "--save-size."),
         -1},
        {QStringLiteral("sram:2M"), {QStringLiteral("--save-layout"), QStringLiteral("compact")}, 0, QString(), 0x4000},
        {QStringLiteral("sram:2M"), {QStringLiteral("--save-layout=doubled")}, 0, QString(), 0x8000},
        {QStringLiteral("sram:2M"), {QStringLiteral("--save-layout=padded")}, 0, QString(), 0x10000},
    };
    const QString out = path(QStringLiteral("game.srm"));
    for (const Case &test : cases) {
        SCOPED_TRACE((test.cart + QLatin1Char(' ') + test.options.join(QLatin1Char(' '))).toStdString());
        // The cases share one output name. Without this, a refused case would find the file of the
        // case before it and its size would not be -1.
        QFile::remove(out);
        const CliRun result = run(QStringList{QStringLiteral("--simulate"), test.cart, QStringLiteral("dump-save"),
                                              QStringLiteral("-o"), out}
                                  + test.options);
        EXPECT_EQ(result.exitCode, test.exitCode) << result.out.toStdString();
        // An empty reason expects an empty list, so a successful case must put no line of the
        // program's own on stderr.
        EXPECT_EQ(result.errLines().filter(QStringLiteral("mdreader-cli: ")),
                  test.reason.isEmpty() ? QStringList() : QStringList({test.reason}));
        EXPECT_EQ(QFileInfo(out).exists() ? QFileInfo(out).size() : -1, test.bytes);
    }
    // compact keeps the RAM bytes: the odd bytes of the bus image.
    sim::Cartridge sram;
    std::string error;
    ASSERT_TRUE(sim::Cartridge::parse("sram:2M", sram, &error));
    const std::vector<uint8_t> bus = sram.save_bus_image();
    // The bytes 1, 3, 5 and so on up to 0x7FFF make 16384 bytes, the 0x4000 that the table expects
    // for compact. The table checks sizes alone; this run checks which bytes were kept.
    QByteArray odd;
    for (int i = 1; i < 0x8000; i += 2)
        odd.append(char(bus[size_t(i)]));
    // The last case of the table left its padded file here.
    QFile::remove(out);
    ASSERT_EQ(run({QStringLiteral("--simulate"), QStringLiteral("sram:2M"), QStringLiteral("dump-save"),
                   QStringLiteral("--save-layout"), QStringLiteral("compact"), QStringLiteral("-o"), out})
                  .exitCode,
              0);
    EXPECT_EQ(read_file(out), odd);
}

// Three failures at different stages: no folder for the output, a script that breaks off in the
// middle of the read, and a script that is not there. In the last two the output name belongs to
// an older file, which must keep its bytes.
TEST_F(CliTest, FailedDumpsLeaveNoFileAndKeepAnOldOne)
{
    const QString missingDir = path(QStringLiteral("missing/game.md"));
    const CliRun unsaved = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                                QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"), QStringLiteral("--mapper"),
                                QStringLiteral("NORMAL"), QStringLiteral("-o"), missingDir});
    // Size and mapper are both given, so no identification is needed here and the transcript
    // carries the reason itself.
    EXPECT_EQ(unsaved.exitCode, 1);
    EXPECT_TRUE(unsaved.outLines().contains(QStringLiteral("Save file error. ") + missingDir
                                            + QStringLiteral(": No such folder")));
    EXPECT_EQ(unsaved.outLines().value(unsaved.outLines().size() - 2), QStringLiteral(">Operation failure."));

    const QString script = path(QStringLiteral("broken.nut"));
    // The script reads 0x8000 bytes before it throws, so the dump fails when part of the data has
    // already arrived.
    write_file(script, "function cpu_dump(d, size, unused)\n{\n    cpu_read(d, 0, 0x8000);\n    throw \"cartridge lost\";\n}\n");
    const QString old = path(QStringLiteral("old.md"));
    write_file(old, "an earlier dump");
    const CliRun failed = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                               QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"), QStringLiteral("--script"), script,
                               QStringLiteral("-o"), old});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.out.contains(QStringLiteral("cartridge lost")));
    EXPECT_EQ(read_file(old), QByteArray("an earlier dump"));
    // The listing must hold the two files the test made and nothing more: no partial dump and no
    // report.
    EXPECT_EQ(files(), QStringList({QStringLiteral("broken.nut"), QStringLiteral("old.md")}));

    const QString absent = path(QStringLiteral("absent.nut"));
    const CliRun noScript = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                                 QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"), QStringLiteral("--script"), absent,
                                 QStringLiteral("-o"), old});
    EXPECT_EQ(noScript.exitCode, 1);
    // The message has to be the first two lines of the transcript, so the script was looked for
    // before the cartridge was identified or read.
    EXPECT_EQ(noScript.outLines().mid(0, 2), QStringList({QStringLiteral("Not exists script file :"), absent}));
    EXPECT_EQ(read_file(old), QByteArray("an earlier dump"));
}

// The verdict is the transcript's line before ">Success!". A dump nothing
// vouches for is read a second time on its own, so a written dump is never
// unverified and --fail-unverified fails none of these (decide_verdict's
// table is in dump_verdict_test.cpp).
TEST_F(CliTest, VerdictAndFailUnverified)
{
    QByteArray wrong = rom_of("plain:1M:5");
    // One byte is changed behind the header, which ends at 0x1FF. The checksum covers the data
    // from 0x200 on, so the stored value no longer matches, while name, serial and size still read
    // as before.
    wrong[0x400] = char(wrong[0x400] ^ 0x5A);
    write_file(path(QStringLiteral("wrong.bin")), wrong);
    struct Case {
        const char *name;
        QStringList arguments;
        QString verdict;
        int plainExit;
        int strictExit;
    };
    // The second and third cases expect the same verdict: --verify-read asks for the second read
    // that the program makes by itself when the checksum is wrong. The first case gets by with one
    // read because its checksum is right.
    const Case cases[] = {
        {"checksum right", {QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom")},
         QStringLiteral("Verdict: consistent, unknown to the database; the header checksum is right, it was read "
                        "once."),
         0, 0},
        // Read a second time on its own, asked or not.
        {"checksum wrong", {QStringLiteral("--simulate"), path(QStringLiteral("wrong.bin")), QStringLiteral("dump-rom")},
         QStringLiteral("Verdict: consistent, unknown to the database; the header checksum is wrong, two reads agree."),
         0, 0},
        {"checksum wrong, read twice",
         {QStringLiteral("--simulate"), path(QStringLiteral("wrong.bin")), QStringLiteral("dump-rom"),
          QStringLiteral("--verify-read")},
         QStringLiteral("Verdict: consistent, unknown to the database; the header checksum is wrong, two reads agree."),
         0, 0},
        // Read twice on its own: a save vouches for nothing itself.
        {"save", {QStringLiteral("--simulate"), QStringLiteral("sram:1M"), QStringLiteral("dump-save")},
         QStringLiteral("Verdict: consistent, unknown to the database; two reads agree."), 0, 0},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Each case runs without and with --fail-unverified, and both runs must print the same
        // three closing lines; only the expected exit code is looked up separately.
        for (const bool strict : {false, true}) {
            const QStringList arguments = test.arguments + QStringList{QStringLiteral("-o"), path(QStringLiteral("out")),
                                                                       QStringLiteral("--force")}
                + (strict ? QStringList{QStringLiteral("--fail-unverified")} : QStringList());
            // With the old file gone, the isFile check below proves that this very run wrote one.
            QFile::remove(path(QStringLiteral("out")));
            const CliRun result = run(arguments);
            const QStringList lines = result.outLines();
            EXPECT_EQ(result.exitCode, strict ? test.strictExit : test.plainExit) << result.err.toStdString();
            // The next check takes the last three lines, so there have to be three.
            ASSERT_GE(lines.size(), 3);
            EXPECT_EQ(lines.mid(lines.size() - 3), (QStringList{test.verdict, QStringLiteral(">Success!"), kRule}));
            EXPECT_TRUE(QFileInfo(path(QStringLiteral("out"))).isFile());
            // The strict exit code is 0 in every row of the table, so this is false in all eight
            // runs and the refusal must not appear on stderr.
            const bool refused = strict && test.strictExit != 0;
            EXPECT_EQ(result.errLines().filter(QStringLiteral("mdreader-cli: the dump is unverified")).size(),
                      refused ? 1 : 0)
                << result.err.toStdString();
        }
    }
}

// An output that cannot be written is refused before the reader is touched,
// the identification included.
TEST_F(CliTest, UnwritableOutputRefusedBeforeTheIdentification)
{
    // Neither size nor mapper is given, so this dump would have to identify the cartridge. That
    // the device information is absent shows that the output was checked first.
    const QString missing = path(QStringLiteral("missing/game.md"));
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                               QStringLiteral("-o"), missing});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(result.outLines().contains(QStringLiteral("--Device information--"))) << result.out.toStdString();
    // The full list is compared: the reason is the one line on stderr.
    EXPECT_EQ(result.errLines(), QStringList{QStringLiteral("mdreader-cli: Save file error. ") + missing
                                             + QStringLiteral(": No such folder")});
}

// A name whose bytes are no UTF-8 would reach the file system as other
// bytes: it is refused, and no file is written under any name.
TEST_F(CliTest, ArgumentThatIsNoTextIsRefused)
{
    // The program is started through a shell here, because a QString argument could not carry
    // bytes that are not valid text.
    QProcess process;
    QProcessEnvironment utf8 = environment;
    // The locale is fixed so that the argument is judged as UTF-8, whatever the machine running
    // the tests is set to.
    utf8.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(utf8);
    process.setWorkingDirectory(dir.path());
    // The argument after the command string becomes $0, the program to run, and exec puts it in
    // the shell's place so that the exit code is its own. printf turns \351 and \377 into the
    // bytes 0xE9 and 0xFF: the first begins a sequence that the hyphen cuts short, the second
    // never occurs in UTF-8.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec \"$0\" --simulate plain:1M dump-rom --rom-size '1 Mbit' --mapper NORMAL "
                                  "-o \"$(printf 'caf\\351-\\377.md')\""),
                   QStringLiteral(MDREADER_CLI_EXE)});
    ASSERT_TRUE(process.waitForFinished(60000));
    // Exit code 2 is the one for a bad command line, not the 1 of a failed dump.
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).contains(QStringLiteral("is not valid text")));
    EXPECT_TRUE(files().isEmpty()) << files().join(QLatin1Char(' ')).toStdString();
}

// A FIFO is checked for a reader before the cartridge is read; one found is
// held open until the dump is written, so that it gets the whole dump.
TEST_F(CliTest, FifoOutputNeedsAReaderBeforeTheRead)
{
    const QString fifo = path(QStringLiteral("dump.fifo"));
    // The pipe has a name but nobody at its other end yet, which is the state the first run has to
    // notice.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QStringList dump{QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                           QStringLiteral("--rom-size"), QStringLiteral("1 Mbit"), QStringLiteral("--mapper"),
                           QStringLiteral("NORMAL"), QStringLiteral("-o"), fifo};
    const CliRun alone = run(dump);
    EXPECT_EQ(alone.exitCode, 1);
    // The dump never started, so the missing reader was found before the cartridge was read, not
    // at the first write.
    EXPECT_FALSE(alone.out.contains(QStringLiteral("Start dump rom"))) << alone.out.toStdString();
    EXPECT_EQ(alone.errLines(), QStringList{QStringLiteral("mdreader-cli: Save file error. ") + fifo
                                            + QStringLiteral(": No process is reading it")});

    // A reader that opens the FIFO and reads only once the dump has ended.
    const int reader = open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // With O_NONBLOCK the read end opens at once though there is no writer yet. A blocking open
    // would wait for the program, which is started only after it.
    ASSERT_GE(reader, 0);
    // The pipe has to be emptied while the program is still running, so the process is driven here
    // step by step.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(MDREADER_CLI_EXE), dump);
    QByteArray received;
    char chunk[65536];
    // 1 Mbit is 1 << 17, or 131072 bytes. The loop goes on while the program runs, and after its
    // end until that many bytes have come, since the last of them can still be in the pipe.
    while (process.state() != QProcess::NotRunning || received.size() < (1 << 17)) {
        const ssize_t got = ::read(reader, chunk, sizeof chunk);
        // A read of 0 means that no writer has the pipe open. While the program runs it may just
        // not have opened it yet, so the loop ends on it only once the process is gone; then
        // nothing more can come. A negative result, with the writer there but no data, is simply
        // tried again.
        if (got > 0)
            received.append(chunk, int(got));
        else if (process.state() == QProcess::NotRunning && got == 0)
            break;
        // The short wait keeps the loop from spinning and lets QProcess notice the end of the
        // program, since no event loop runs here to update its state.
        process.waitForFinished(10);
    }
    close(reader);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(received == rom_of("plain:1M").left(1 << 17)) << received.size();
}

// A failed dump never touches the file it would have replaced. Where no new
// file can be made beside it (a folder that takes no new files), the dump is
// refused before the reader is touched instead of rewriting the file in
// place; a full filesystem fails the dump with its reason and keeps the file.
TEST_F(CliTest, OldFileSurvivesWhereNoNewFileCanBeMade)
{
    // Changing a file's owner, starting a program as another user and mounting a filesystem all
    // need root.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: another user, and a filesystem to fill";
    // The size matters in the second half: 600000 of the 1048576 bytes of a 1 MiB filesystem leave
    // less than 450000 free, too few for the 1 MiB that 8 Mbit asks for.
    const QByteArray old(600000, 'o');
    const QStringList dump{QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                           QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"), QStringLiteral("--mapper"),
                           QStringLiteral("NORMAL"), QStringLiteral("-o")};

    // A folder of root's, a file in it that another user may write.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // Root owns this folder, so the other user can reach the file in it but cannot create one
    // beside it. The chmod before it opens the temporary folder, which QTemporaryDir makes
    // accessible to its owner alone.
    const QString locked = path(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    const QString theirs = locked + QStringLiteral("/old.md");
    write_file(theirs, old);
    // The file itself is handed to the other user, so rewriting it in place would be possible. The
    // refusal therefore has to come from the folder.
    ASSERT_EQ(chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    // The home, cache and runtime folders of the root session are taken out of the environment, so
    // the run as another user does not depend on them.
    QProcessEnvironment asNobody = environment;
    asNobody.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
    asNobody.remove(QStringLiteral("XDG_CACHE_HOME"));
    asNobody.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess process;
    process.setProcessEnvironment(asNobody);
    process.setWorkingDirectory(dir.path());
    // The -- ends runuser's own options, so those after the program's name reach the program.
    // runuser passes on its exit code.
    process.start(QStringLiteral("/usr/sbin/runuser"),
                  QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                              QStringLiteral(MDREADER_CLI_EXE)}
                      + dump + QStringList{theirs});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("its folder takes no new files"))) << err.toStdString();
    // The refusal came before the read: the line that opens a dump is not in the transcript.
    EXPECT_FALSE(QString::fromLocal8Bit(process.readAllStandardOutput()).contains(QStringLiteral("Start dump rom")));
    EXPECT_TRUE(read_file(theirs) == old);

    // A filesystem with room for the old file, not for a second one.
    const QString full = path(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(full));
    const QString mountFull = QStringLiteral("mount -t tmpfs -o size=1m tmpfs '%1'").arg(full);
    // Some environments, containers among them, do not let even root mount. The test is then
    // skipped from here on, after the checks of the first half have run.
    if (std::system(mountFull.toLocal8Bit().constData()) != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    // Written after the mount, so that it lies on the small filesystem; a file put there earlier
    // would be hidden beneath it.
    const QString mine = full + QStringLiteral("/old.md");
    write_file(mine, old);
    const CliRun result = run(dump + QStringList{mine});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("No space left on device"))) << result.err.toStdString();
    EXPECT_TRUE(read_file(mine) == old);
    // Hidden entries are listed too, so a partly written file under a dot name would show up.
    EXPECT_EQ(QDir(full).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("old.md")});
    // The checks since the mount are EXPECTs, which do not leave the test, so the unmount is
    // reached even if one fails. The temporary folder could not be removed with a filesystem still
    // mounted in it.
    EXPECT_EQ(std::system(QStringLiteral("umount '%1'").arg(full).toLocal8Bit().constData()), 0);
}

// The current folder is removed while a dump to be named there runs: the
// dump fails, and its file goes nowhere else.
TEST_F(CliTest, CurrentFolderRemovedInMidDumpFails)
{
    // This subfolder is the program's current folder and can be removed by itself, while the
    // script and the signal file stay outside it.
    const QString work = path(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    // The script reads the cartridge, then waits until this file is gone.
    const QString go = path(QStringLiteral("go"));
    write_file(go, "x");
    const QString script = path(QStringLiteral("wait.nut"));
    // The script tries to open the file again and again, and the exception thrown once it is gone
    // ends the loop. The printed word tells the test that the cartridge has been read and the dump
    // is being held.
    write_file(script, QStringLiteral("function cpu_dump(d, size, unused)\n{\n    cpu_read(d, 0, size);\n"
                                      "    print(\"waiting\");\n"
                                      "    while (true) {\n"
                                      "        try { local f = file(\"%1\", \"r\"); f.close(); } catch (e) { break; }\n"
                                      "    }\n}\n")
                           .arg(go)
                           .toUtf8());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(work);
    // No -o is given, so the output is to be named after the cartridge in the folder that is about
    // to vanish.
    process.start(QStringLiteral(MDREADER_CLI_EXE),
                  {QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                   QStringLiteral("--rom-size"), QStringLiteral("1 Mbit"), QStringLiteral("--script"), script});
    QByteArray out;
    // Output can arrive in pieces, so it is collected until the word is in it. The loop also ends
    // when the program exits or stays silent for 30 seconds, and the ASSERT then reports what was
    // printed.
    while (!out.contains("waiting") && process.waitForReadyRead(30000))
        out += process.readAllStandardOutput();
    ASSERT_TRUE(out.contains("waiting")) << out.toStdString();
    // The file being written is unnamed until the end: the folder is empty.
    ASSERT_TRUE(QDir().rmdir(work));
    // The order matters: the script is released only after the folder is gone, so the program
    // cannot name its file before that.
    ASSERT_TRUE(QFile::remove(go));
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 1) << process.readAllStandardError().toStdString();
    // If the lost folder were taken for an empty path, the name would turn into one directly under
    // the root. Both the name from the header and a general one are looked for there.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/SIM PLAIN 1M SEED 1.md")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/cartridge.md")));
    // The signal file and the work folder are gone by now, so the script alone may remain and the
    // dump must not have moved up one folder.
    EXPECT_EQ(files(), (QStringList{QStringLiteral("wait.nut")}));
}

} // namespace
