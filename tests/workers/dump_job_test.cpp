// The dump worker end to end against the simulated reader in the process,
// with the mapper scripts from bin/mapper and small scripts of its own.

#include "cart/identify.h"
#include "cart/md_bus.h"
#include "cart/verify.h"
#include "device/boot_link.h"
#include "device/reader_link.h"
#include "device/reader_lock.h"
#include "script/mapper_choice.h"
#include "sim/sim_platform.h"
#include "support/case_name.h"
#include "support/outcome_name.h"
#include "support/reference_hashes.h"
#include "workers/dump_job.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <cstring>
#include <cerrno>
#include <unistd.h>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Runs a dump job on its own thread against a simulated reader and judges each run by the signals
// it emitted, the files it left and the state of the simulated cartridge. A test plugs in a
// reader, attaches a recorder to the job, fills in the settings and starts the run; the recorder
// turns the signals into one ordered list of prefixed strings, which the expectations compare. The
// recorder's slots run on the emitting thread, so its list is the state shared between the worker
// and the test. A recorder has to be attached before the start, and a listing of the folder taken
// after the script is written, or the comparisons are off.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The QByteArray constructor used here copies the data, so the result stays valid when the vector
// was a temporary, as in bytes_of(reader->cartridge().rom()).
QByteArray bytes_of(const std::vector<uint8_t> &data)
{
    return QByteArray(reinterpret_cast<const char *>(data.data()), int(data.size()));
}

// Everything one run emitted, in order: "log:TEXT", "progress:ILE/MAX",
// "finished:OUTCOME".
class Recorder
{
public:
    // The direct connections make the slots run inside the emit, on the worker's thread. The test
    // thread blocks in wait() and runs no event loop, so a queued slot would not have run by the
    // time the events are read.
    explicit Recorder(DumpJob &thread)
    {
        connections = {
            QObject::connect(&thread, &DumpJob::log, &thread,
                             [this](MessageKind kind, const QString &text) {
                                 // A verdict gets a prefix of its own, so logs() leaves it out.
                                 // Tests that compare the whole log therefore do not list the
                                 // verdict line; those that care about it look in events().
                                 add((kind == MessageKind::Verdict ? QStringLiteral("verdict:") : QStringLiteral("log:"))
                                     + text);
                             },
                             Qt::DirectConnection),
            QObject::connect(&thread, &DumpJob::set_progress, &thread,
                             [this](int ile, int max) { add(QStringLiteral("progress:%1/%2").arg(ile).arg(max)); },
                             Qt::DirectConnection),
            QObject::connect(&thread, &DumpJob::finished, &thread,
                             [this](Outcome outcome) {
                                 add(QStringLiteral("finished:") + QString::fromStdString(outcome_name(outcome)));
                             },
                             Qt::DirectConnection),
        };
    }

    // The lambdas hold a pointer to this recorder, while the job lives on in the fixture and may
    // run again with another recorder. Without the disconnect, the next run would append to a
    // destroyed list.
    ~Recorder()
    {
        for (const QMetaObject::Connection &connection : connections)
            QObject::disconnect(connection);
    }

    // Without the line that names the file, which every dump that gets to
    // the reader starts with.
    QStringList events() const
    {
        // The worker may still be appending: CancelFromAnotherThread polls the log while the
        // script spins. The lock covers the copy, and the caller then works on a list of its own.
        std::lock_guard<std::mutex> lock(mutex);
        QStringList kept = list;
        // Only the first event is looked at, after the check for an empty list. If a recorder is
        // kept for a second run, that run's reading line stays in the list, so such tests look at
        // the end of it.
        if (!kept.isEmpty() && kept.first().startsWith(kReadingLine))
            kept.removeFirst();
        return kept;
    }

    QString readingLine() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Gives an empty string when the run stopped before naming its file. The 4 characters cut
        // off are the "log:" prefix, so the caller compares the text as the job emitted it.
        return !list.isEmpty() && list.first().startsWith(kReadingLine) ? list.first().mid(4) : QString();
    }

    // Carries the "log:" prefix because it is matched against stored events, not against bare log
    // texts. It ends at the line break, since the path that follows differs from run to run.
    static inline const QString kReadingLine = QStringLiteral("log:Reading data from ROM to file:\n");

    QStringList logs() const
    {
        // events() takes the lock itself and std::mutex is not recursive, so this method must not
        // hold the lock when it calls it.
        QStringList lines;
        for (const QString &event : events()) {
            if (event.startsWith(QLatin1String("log:")))
                lines << event.mid(4);
        }
        return lines;
    }

    QString allLogs() const { return logs().join(QLatin1Char('|')); }

private:
    // Called from the direct slots, so on whichever thread emits. The order of the list is the
    // order of the signals, which the checks on the last two or three events depend on.
    void add(const QString &event)
    {
        std::lock_guard<std::mutex> lock(mutex);
        list << event;
    }

    std::vector<QMetaObject::Connection> connections;
    // Mutable so that the const readers can lock it; it guards the list and nothing else.
    mutable std::mutex mutex;
    QStringList list;
};

// Holds one simulated platform, one temporary folder and one job for a test. The job is the last
// member, so it is destroyed first, while the folder and the platform still exist. Tests that run
// it twice use the same job object on purpose: what a run leaves in it must not leak into the
// next.
class DumpWorker : public ::testing::Test
{
protected:
    // The platform is set before any reader is added, and the job finds its reader through it. A
    // failed assertion here skips the test body, but googletest still calls TearDown, so the
    // process-wide platform is reset in that case too.
    void SetUp() override
    {
        platform = std::make_unique<sim::SimPlatform>();
        set_platform(platform.get());
        ASSERT_TRUE(dir.isValid());
        outputPath = dir.filePath(QStringLiteral("out.bin"));
    }

    // Runs before the fixture's members are destroyed, so the process-wide pointer is cleared
    // while the simulator it points to is still alive.
    void TearDown() override { set_platform(nullptr); }

    // Takes a cartridge description such as "plain:1M" or "ssf2:8M:5", or the path of a ROM image
    // file, as RomFiles does. The returned pointer is the same reader the platform holds, so a
    // test can set faults on it beforehand and look at its registers and counters afterwards.
    std::shared_ptr<sim::Reader> addReader(const std::string &cart)
    {
        sim::Cartridge cartridge;
        std::string error;
        EXPECT_TRUE(sim::Cartridge::parse(cart, cartridge, &error)) << error;
        auto reader = std::make_shared<sim::Reader>(cartridge);
        platform->add_reader(reader);
        return reader;
    }

    // The scripts are looked up from the folder of the test program, which needs the
    // QCoreApplication that main() creates. The types used here are 0 for the normal script, 1 for
    // SSF2 and 2 for homebrew.
    static QString mapperScript(int mapperType)
    {
        return mapper_script_path(QCoreApplication::applicationDirPath(), mapperType);
    }

    // The name is fixed, so a second call in one test replaces the first script, and the syntax
    // error case expects it in its message. The file is closed, and so flushed, when the function
    // returns, before the job can open it. It also shows up in folderEntries().
    QString writeScript(const QByteArray &source)
    {
        const QString path = dir.filePath(QStringLiteral("script.nut"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(source);
        return path;
    }

    // Overwrites just these settings; the rest keep what an earlier run or the test put there.
    // outputPath is copied here, so a test that wants another output changes it before this call,
    // or changes the setting itself after it.
    void prepare(const QString &script, Operation operation, uint32_t romSize, uint32_t saveSize = 32768)
    {
        thread.settings.script = script;
        thread.settings.output = outputPath;
        thread.settings.operation = operation;
        thread.settings.romSize = romSize;
        thread.settings.saveSize = saveSize;
    }

    // Runs one operation to its end and returns what it emitted.
    QStringList runOnce(Recorder &recorder)
    {
        // wait() returns false after 60 seconds, which fails the test instead of hanging it. Once
        // it returns true the worker has ended, so the list is complete and the file and the
        // reader can be examined without a race.
        thread.startDump();
        EXPECT_TRUE(thread.wait(60000));
        return recorder.events();
    }

    // A file that is missing or cannot be opened reads as empty, which no comparison with a ROM or
    // save image accepts.
    QByteArray output() const
    {
        QFile file(outputPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Hidden files are included so that a temporary file left by an interrupted dump makes the
    // listing differ. Subfolders are not listed. The names come sorted, so two listings can be
    // compared as they are.
    QStringList folderEntries() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The run ended in failure (or was cancelled) with its two final
    // signals, and the output file is as it was before.
    void expectFailureWithoutFile(const QStringList &events, const QStringList &filesBefore,
                                  Outcome outcome = Outcome::Failed)
    {
        // Guards the slice below: both closing signals must be there, the progress signal before
        // the finished one. The listing passed in has to be taken after prepare(), since
        // writeScript() adds script.nut to the folder. Not for tests that start with an output
        // file in place, because this one demands that none exists.
        ASSERT_GE(events.size(), 2);
        const QString finished = QStringLiteral("finished:") + QString::fromStdString(outcome_name(outcome));
        EXPECT_EQ(events.mid(events.size() - 2), (QStringList{"progress:1/1", finished}));
        EXPECT_FALSE(QFile::exists(outputPath));
        EXPECT_EQ(folderEntries(), filesBefore);
    }

    std::unique_ptr<sim::SimPlatform> platform;
    QTemporaryDir dir;
    QString outputPath;
    DumpJob thread;
};

// The lines of a mapper script that reports every `step` bytes: NORMAL
// reads and reports by the MiB, the banked mappers by their 512 KiB windows.
QStringList progress_lines(uint32_t size, int mapperType)
{
    // The expected step is 1 MiB for the normal script and 512 KiB for the other two, whatever
    // size the single reads have.
    const uint32_t step = mapperType == 0 ? 0x100000 : 0x80000;
    QStringList lines;
    // Pads to six digits and does not cut longer numbers: 0x8000 becomes "0x008000", while 32 MiB
    // gives "0x2000000" with seven. Only the digits are put in upper case, not the "0x".
    const auto hex = [](uint32_t value) {
        return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(6, QLatin1Char('0'));
    };
    // The comparison is strict, so the line for the full size comes once, from the statement after
    // the loop. For 14 Mbit (0x1C0000) with a 1 MiB step this gives 0x100000 and then 0x1C0000;
    // for 5 MiB with the 512 KiB step, nine lines here and the tenth below.
    for (uint32_t done = step; done < size; done += step)
        lines << QStringLiteral("Read %1 of %2 bytes").arg(hex(done), hex(size));
    lines << QStringLiteral("Read %1 of %2 bytes").arg(hex(size), hex(size));
    return lines;
}

std::string mapper_name(int mapperType)
{
    return mapperType == 0 ? "Normal" : mapperType == 1 ? "Ssf2" : "Homebrew";
}

struct RomCase {
    const char *cart;
    int mapperType;
};

class DumpRoms : public DumpWorker, public ::testing::WithParamInterface<RomCase> {};

// Dumps a ROM with the script that fits it and checks the file, the whole log, the verdict, the
// hashes and the state the cartridge is left in.
TEST_P(DumpRoms, MapperScriptsDumpRomsByteExact)
{
    const RomCase &c = GetParam();
    auto reader = addReader(c.cart);
    const std::vector<uint8_t> rom = reader->cartridge().rom();
    Recorder recorder(thread);
    prepare(mapperScript(c.mapperType), Operation::RomDump, uint32_t(rom.size()));
    const QStringList events = runOnce(recorder);

    EXPECT_EQ(output(), bytes_of(rom));
    // The dump's own lines, then the check of the finished dump.
    ASSERT_TRUE(thread.result().hasRomCheck);
    // The check's lines are built from the job's own result, so this comparison covers their
    // presence and place in the log, not their values. The values are compared further down with
    // digests computed here from the simulator's ROM.
    const QStringList expectedLogs = QStringList{QStringLiteral("Start dump rom...")}
        + progress_lines(uint32_t(rom.size()), c.mapperType) + QStringList{QStringLiteral("Dump rom finish.")}
        + verify_report_lines(thread.result().romCheck);
    EXPECT_EQ(recorder.logs(), expectedLogs);
    EXPECT_EQ(recorder.readingLine(), QStringLiteral("Reading data from ROM to file:\n") + outputPath);
    // A right header checksum makes an unknown dump consistent.
    EXPECT_EQ(events.mid(events.size() - 3, 1),
              QStringList{QStringLiteral("verdict:Verdict: consistent, unknown to the database; the header "
                                         "checksum is right, it was read once.")});
    EXPECT_EQ(thread.result().verdict, DumpVerdict::Consistent);
    EXPECT_TRUE(thread.result().romCheck.checksumOk());
    // Hashed while reading, equal to the digests of the whole image.
    EXPECT_EQ(thread.result().romCheck.crc32, cart_crc32(rom.data(), int(rom.size())));
    // The job computes its digests piece by piece as the data arrives, while these come from the
    // complete image in one call. A block that was skipped, repeated or hashed out of order would
    // make them differ.
    EXPECT_EQ(thread.result().romCheck.sha1, rom_sha1(rom.data(), int(rom.size())));
    EXPECT_EQ(thread.result().romCheck.computedChecksum, header_checksum(rom.data(), int(rom.size())));
    EXPECT_TRUE(events.contains(QStringLiteral("progress:%1/%1").arg(rom.size())));
    EXPECT_EQ(events.mid(events.size() - 2), (QStringList{"progress:1/1", "finished:Succeeded"}));
    // After the dump each of the eight windows has to show the page of its own number again. The
    // SSF2 script moves pages through the windows to reach what lies above 4 MiB, and the
    // cartridge would otherwise keep the last setting.
    for (int window = 0; window < 8; ++window)
        EXPECT_EQ(reader->ssf2_page(window), window);
    // The folder holds the dump alone, so no temporary file remains after a success either.
    EXPECT_EQ(folderEntries(), QStringList{"out.bin"});
}

INSTANTIATE_TEST_SUITE_P(Carts, DumpRoms,
                         ::testing::Values(RomCase{"plain:1M", 0}, RomCase{"ssf2:5M", 1}, RomCase{"plain:1M:7", 2},
                                           RomCase{"ssf2:32M", 1}),
                         [](const ::testing::TestParamInfo<RomCase> &info) { return case_name(info.param.cart); });

class SaveDumps : public DumpWorker, public ::testing::WithParamInterface<int> {};

TEST_P(SaveDumps, AreTheBusImage)
{
    const int mapperType = GetParam();
    auto reader = addReader("sram:1M");
    Recorder recorder(thread);
    // The ROM size is handed over for a save dump as well; the file is expected to be as long as
    // the save size, 32768 bytes.
    prepare(mapperScript(mapperType), Operation::SaveDump, 1u << 20, 32768);
    const QStringList events = runOnce(recorder);

    const std::vector<uint8_t> image = reader->cartridge().save_bus_image();
    ASSERT_EQ(image.size(), 32768u);
    EXPECT_EQ(output(), bytes_of(image));
    // Only the first three lines are compared, because the report on the second read and the
    // hashes follow them. One progress line is enough here: 0x8000 bytes is less than either
    // script's step.
    EXPECT_EQ(recorder.logs().mid(0, 3), (QStringList{"Start dump save...", "Read 0x008000 of 0x008000 bytes",
                                                      "Dump save finish."}));
    EXPECT_EQ(events.mid(events.size() - 2), (QStringList{"progress:1/1", "finished:Succeeded"}));
    EXPECT_FALSE(reader->save_ram_mapped());
}

INSTANTIATE_TEST_SUITE_P(MapperTypes, SaveDumps, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int> &info) { return mapper_name(info.param); });

// A save RAM mapped over the ROM (ROMs over 2 MiB) is read only through
// normal.nut, which switches it onto the bus.
TEST_F(DumpWorker, NormalScriptMapsSaveRamOverLargeRoms)
{
    // A 4 MiB ROM fills the addresses up to 0x3FFFFF, so 0x200000 shows ROM until the save RAM is
    // switched on. A script that left out the switch would deliver ROM bytes, and the comparison
    // below would fail.
    auto reader = addReader("sram:4M");
    Recorder recorder(thread);
    prepare(mapperScript(0), Operation::SaveDump, 4u << 20, 32768);
    runOnce(recorder);
    EXPECT_EQ(output(), bytes_of(reader->cartridge().save_bus_image()));
}

// One script that must fail, and how the log tells it. A row gives either the whole log, where
// each line is known, or a part of it, where the script engine's own text surrounds the message.
struct FailureCase {
    const char *name;
    QByteArray script;
    Operation operation;
    QStringList logs;       // the whole log, when not empty
    const char *logPart;    // a text the log must contain, when not null
};

// A script that fails while loading has no "Start dump" line, as in the row that suspends at top
// level; one whose entry function is missing, of the wrong kind or fails has the start line before
// the reason and the finish line after it. In the row that reads past the size, the first read
// fills the buffer, so the second finds 0 bytes left for its 0x10000 (65536).
const FailureCase kFailureCases[] = {
    {"runtime error in the entry function",
     "function cpu_dump(d, a, b)\n{\n    cpu_read(d, 0, 0x10000);\n    throw \"bad cartridge\";\n}\n",
     Operation::RomDump, {}, "[bad cartridge]"},
    {"entry function missing", "function save_dump(d, a, b) { cpu_read(d, 0x200000, a); }\n", Operation::RomDump,
     {"Start dump rom...", "The script has no function cpu_dump.", "Dump rom finish."}, nullptr},
    {"save entry function missing", "function cpu_dump(d, a, b) { cpu_read(d, 0, a); }\n", Operation::SaveDump,
     {"Start dump save...", "The script has no function save_dump.", "Dump save finish."}, nullptr},
    {"root table replaced", "function cpu_dump(d, a, b) { cpu_read(d, 0, a); }\nsetroottable({});\n",
     Operation::RomDump,
     {"Start dump rom...",
      "The script replaced its root table (setroottable), so its cpu_dump cannot be found.", "Dump rom finish."},
     nullptr},
    {"entry suspended", "function cpu_dump(d, a, b) { cpu_read(d, 0, 0x100); suspend(); cpu_read(d, 0x100, a - 0x100); }\n",
     Operation::RomDump, {}, "The script's cpu_dump suspended itself (suspend()) before its end."},
    {"top level suspended", "suspend();\nfunction cpu_dump(d, a, b) { cpu_read(d, 0, a); }\n", Operation::RomDump,
     {"The script suspended itself (suspend()) before its end.", "dump core script error\n"}, nullptr},
    {"syntax error", "function cpu_dump(d, a, b)\n{\n    cpu_read(d, 0, );\n}\n", Operation::RomDump, {},
     "script.nut line = (3) column = (21)"},
    {"runtime error in the top-level code", "print(\"loading\");\nundefined_function();\n", Operation::RomDump, {},
     "[the index 'undefined_function' does not exist]"},
    {"read past the size",
     "function cpu_dump(d, a, b) { cpu_read(d, 0, a); cpu_read(d, 0, 0x10000); }\n", Operation::RomDump, {},
     "[read of 65536 bytes at 0x000000 does not fit in the buffer: 0 bytes left]"},
    {"write the reader refuses", "function cpu_dump(d, a, b) { cpu_write(d, 0xA130F3, 1); }\n", Operation::RomDump,
     {}, "[write of 1 value(s) from 0xA130F3 was not taken by the reader]"},
    {"entry that is a number", "cpu_dump <- 5;\n", Operation::RomDump,
     {"Start dump rom...", "The script's cpu_dump is an integer, not a function.", "Dump rom finish."}, nullptr},
    {"entry that is a class", "class save_dump { constructor(d, a, b) { ::cpu_read(d, 0x200000, a); } }\n",
     Operation::SaveDump,
     {"Start dump save...", "The script's save_dump is a class, not a function.", "Dump save finish."},
     nullptr},
    {"recursion without end", "function cpu_dump(d, a, b) { return cpu_dump(d, a, b) + 1; }\n", Operation::RomDump, {},
     "The script was stopped: call depth limit of 10000 frames reached."},
};

class FailingScripts : public DumpWorker, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingScripts, LeaveNoFile)
{
    const FailureCase &c = GetParam();
    auto reader = addReader("plain:1M");
    // The row is found by its name, so a change to the name in the table has to be made here too,
    // or the reader takes the write and the expected message does not come. The QByteArray makes
    // this a comparison of text; two const char pointers would be compared by address.
    if (QByteArray(c.name) == "write the reader refuses") {
        sim::Faults faults;
        faults.commandReadOnlyAfter = 1;
        reader->set_faults(faults);
    }
    Recorder recorder(thread);
    prepare(writeScript(c.script), c.operation, 1u << 20);
    // Taken after prepare(), so that script.nut, written for this run, counts as already there.
    const QStringList before = folderEntries();
    const QStringList events = runOnce(recorder);

    expectFailureWithoutFile(events, before);
    // An empty list or a null text means that the row does not check that side; it does not mean
    // that the log must be empty.
    if (!c.logs.isEmpty()) {
        EXPECT_EQ(recorder.logs(), c.logs);
    }
    if (c.logPart) {
        EXPECT_TRUE(recorder.allLogs().contains(QLatin1String(c.logPart))) << recorder.allLogs().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, FailingScripts, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase> &info) { return case_name(info.param.name); });

// A number from outside (a setting, a choice) names an operation, or none,
// which is refused with the console's line before any dump is set up.
TEST(OperationNumbers, NameTheirOperationOrNone)
{
    const std::pair<int, std::optional<Operation>> cases[] = {
        {0, Operation::RomDump}, {2, Operation::SaveDump}, {3, Operation::SaveWrite},
        {1, std::nullopt},       {-1, std::nullopt},       {4, std::nullopt},
    };
    for (const auto &[number, named] : cases) {
        SCOPED_TRACE(number);
        // Starts out as a valid operation, so the branch for refused numbers can tell that the
        // call left the variable as it was.
        Operation operation = Operation::SaveWrite;
        QString problem;
        EXPECT_EQ(operation_from_number(number, &operation, &problem), named.has_value());
        if (named) {
            EXPECT_EQ(operation, *named);
            EXPECT_TRUE(problem.isEmpty());
        } else {
            EXPECT_EQ(operation, Operation::SaveWrite) << "an operation is set only when one is named";
            EXPECT_EQ(problem, QStringLiteral("Unknow operate!"));
        }
    }
}

// A script that is not there, and one that does not compile (null: none).
class LoadFailures : public DumpWorker, public ::testing::WithParamInterface<const char *> {};

// The two rows fail at different points: the missing script ends with the message and then its
// path as two separate log lines, the broken one with the compile error. Neither may reach "Start
// dump rom...".
TEST_P(LoadFailures, EndBeforeTheEntryFunction)
{
    const char *source = GetParam();
    addReader("plain:1M");
    Recorder recorder(thread);
    prepare(source ? writeScript(source) : dir.filePath(QStringLiteral("absent.nut")), Operation::RomDump, 1u << 20);
    const QStringList before = folderEntries();
    const QStringList events = runOnce(recorder);
    expectFailureWithoutFile(events, before);
    ASSERT_FALSE(recorder.logs().isEmpty());
    // A script that is not there is found before the reader is touched.
    const QStringList expectedEnd = source
        ? QStringList{QStringLiteral("dump core script error\n")}
        : QStringList{QStringLiteral("Not exists script file :"), dir.filePath(QStringLiteral("absent.nut"))};
    EXPECT_EQ(recorder.logs().mid(recorder.logs().size() - expectedEnd.size()), expectedEnd);
    EXPECT_FALSE(recorder.logs().contains(QStringLiteral("Start dump rom...")));
}

INSTANTIATE_TEST_SUITE_P(Scripts, LoadFailures, ::testing::Values(nullptr, "function cpu_dump(d, a, b) {\n"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param ? "SyntaxError" : "NoScript");
                         });

TEST_F(DumpWorker, FailureKeepsAnEarlierDump)
{
    // The script reads 1024 bytes and then throws, so the job has fresh data in hand when it
    // fails. The earlier file must keep its contents, and no temporary file may stay beside it.
    // expectFailureWithoutFile() does not fit, since here the output exists.
    addReader("plain:1M");
    {
        QFile earlier(outputPath);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier dump");
    }
    Recorder recorder(thread);
    prepare(writeScript("function cpu_dump(d, a, b) { cpu_read(d, 0, 1024); throw \"stop\"; }\n"), Operation::RomDump,
            1u << 20);
    const QStringList events = runOnce(recorder);
    EXPECT_EQ(events.last(), QStringLiteral("finished:Failed"));
    EXPECT_EQ(output(), QByteArray("earlier dump"));
    EXPECT_EQ(folderEntries(), (QStringList{"out.bin", "script.nut"}));
}

TEST_F(DumpWorker, ShortScriptStillWritesTheWholeSize)
{
    auto reader = addReader("plain:1M");
    Recorder recorder(thread);
    prepare(writeScript("function cpu_dump(d, a, b)\n{\n    print(\"one\");\n    cpu_read(d, 0, 0x1000);\n"
                        "    print(\"two\");\n    print(\"three\");\n}\n"),
            Operation::RomDump, 1u << 20);
    const QStringList events = runOnce(recorder);
    // The script's own prints come out in order between the start and finish lines, and the
    // shortfall is reported after the finish line: 0x1000 is 4096 of the 1048576 bytes. The hashes
    // follow, so only the first six lines are compared.
    EXPECT_EQ(recorder.logs().mid(0, 6),
              (QStringList{"Start dump rom...", "one", "two", "three", "Dump rom finish.",
                           "The script delivered 4096 of 1048576 bytes; the rest of the file is zeros."}));
    // The unread tail shows in the check, which informs without failing the dump.
    EXPECT_FALSE(thread.result().romCheck.checksumOk());
    EXPECT_EQ(events.last(), QStringLiteral("finished:Succeeded"));
    const QByteArray file = output();
    ASSERT_EQ(file.size(), 1 << 20);
    EXPECT_EQ(file.left(0x1000), bytes_of(reader->cartridge().rom()).left(0x1000));
    // The rest of the file has to be zeros and not leftovers of memory. The header lies within the
    // first 4096 bytes and so arrives whole, but the checksum it declares no longer matches the
    // sum over the zeros.
    EXPECT_EQ(file.mid(0x1000), QByteArray((1 << 20) - 0x1000, '\0'));
}

// With no reader to plug in, the row's commandReadOnly has no effect; it is applied to a reader
// that exists.
struct DeviceCase {
    const char *name;
    bool reader;
    bool commandReadOnly;
    const char *log;
};

class DeviceProblems : public DumpWorker, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceProblems, EndBeforeTheScript)
{
    const DeviceCase &c = GetParam();
    if (c.reader) {
        auto reader = addReader("plain:1M");
        sim::Faults faults;
        faults.commandReadOnly = c.commandReadOnly;
        reader->set_faults(faults);
    }
    Recorder recorder(thread);
    prepare(mapperScript(0), Operation::RomDump, 1u << 20);
    const QStringList before = folderEntries();
    const QStringList events = runOnce(recorder);
    // The whole event list is compared: one line with the reason and the two closing signals. A
    // "Start dump rom..." line would show that the script had been started in spite of the
    // problem.
    EXPECT_EQ(events, (QStringList{QStringLiteral("log:") + c.log, "progress:1/1", "finished:Failed"}));
    expectFailureWithoutFile(events, before);
}

INSTANTIATE_TEST_SUITE_P(Readers, DeviceProblems,
                         ::testing::Values(DeviceCase{"no reader", false, false, "Can not found device."},
                                           DeviceCase{"initialisation refused", true, true,
                                                      "Initialize device error."}),
                         [](const ::testing::TestParamInfo<DeviceCase> &info) { return case_name(info.param.name); });

TEST_F(DumpWorker, UnpluggedReaderMidDumpFails)
{
    auto reader = addReader("plain:2M");
    sim::Faults faults;
    // The first data read, of 1 MiB, still succeeds and the next one gets nothing. That is why the
    // messages name 0x100000, which is also the 1048576 bytes the second read asked for.
    faults.unplugAfterDataReads = 1;
    reader->set_faults(faults);
    Recorder recorder(thread);
    prepare(mapperScript(0), Operation::RomDump, 2u << 20);
    const QStringList before = folderEntries();
    const QStringList events = runOnce(recorder);
    expectFailureWithoutFile(events, before);
    EXPECT_TRUE(recorder.allLogs().contains(QLatin1String("[read at 0x100000 delivered 0 of 1048576 bytes]")))
        << recorder.allLogs().toStdString();
    const QStringList logs = recorder.logs();
    ASSERT_GE(logs.size(), 2);
    // After the failed script the job still tries to restore the cartridge. With the reader gone
    // it cannot, so the last line has to tell the user what to do, after the line that gives the
    // cause.
    EXPECT_EQ(logs.mid(logs.size() - 3),
              (QStringList{"Dump rom finish.", "The reader stopped answering at 0x100000: was it unplugged?",
                           "The cartridge could not be put back in its plain state: the reader does not answer. "
                           "Take the cartridge out of the reader (it loses what was switched when it loses power) "
                           "before using it."}));
}

// An output that cannot be written is refused before the reader is touched:
// one line with the reason, and not a single command sent.
TEST_F(DumpWorker, UnwritableOutputEndsBeforeTheReader)
{
    struct OutputCase {
        const char *name;
        const char *file;
        const char *reason;
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.md")));
    for (const OutputCase &c : {OutputCase{"missing folder", "missing/out.md", "No such folder"},
                                OutputCase{"a folder", "folder.md", "Is a directory"}}) {
        SCOPED_TRACE(c.name);
        auto reader = addReader("plain:1M");
        // Changed before prepare(), which copies the path into the settings. The missing folder
        // and the path that is itself a folder each have their own reason in the expected line.
        outputPath = dir.filePath(QLatin1String(c.file));
        Recorder recorder(thread);
        prepare(mapperScript(0), Operation::RomDump, 1u << 20);
        const QStringList events = runOnce(recorder);
        EXPECT_EQ(events, (QStringList{QStringLiteral("log:Save file error. ") + outputPath + QStringLiteral(": ")
                                           + QLatin1String(c.reason),
                                       "progress:1/1", "finished:Failed"}));
        EXPECT_TRUE(reader->command_log().empty());
    }
}

// A file that has the name a dump of the cartridge's own would get is kept:
// the dump fails saying so, and names the file in its result for the front
// end to tell what to do (its options are no business of the job's).
TEST_F(DumpWorker, FileInTheWayOfTheCartridgesNameIsKept)
{
    addReader("plain:1M");
    prepare(mapperScript(0), Operation::RomDump, 1u << 20);
    // Cleared after prepare(), which has just set it. With no output given and only a folder, the
    // job chooses the file name, and the test learns it from the result of the first run.
    thread.settings.output.clear();
    thread.settings.folder = dir.path();
    Recorder first(thread);
    ASSERT_EQ(runOnce(first).last(), QStringLiteral("finished:Succeeded")) << first.allLogs().toStdString();
    const QString named = thread.result().file;
    ASSERT_FALSE(named.isEmpty());
    EXPECT_TRUE(thread.result().keptExisting.isEmpty());
    {
        // Other contents are put under the same name, so that a second dump written over the file
        // would show; the dump itself would have the same bytes as the first.
        QFile earlier(named);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        earlier.write("an earlier dump");
    }

    // The settings are used again as they stand, with no output given, so the second run arrives
    // at the same name. The first recorder is still attached and records too, which does not
    // disturb the second.
    Recorder second(thread);
    const QStringList events = runOnce(second);
    EXPECT_EQ(events.last(), QStringLiteral("finished:Failed"));
    EXPECT_EQ(thread.result().keptExisting, named);
    EXPECT_EQ(second.logs().last(), QFileInfo(named).fileName() + QStringLiteral(" exists and was kept."));
    EXPECT_FALSE(second.allLogs().contains(QLatin1String("--force"))) << second.allLogs().toStdString();
    QFile kept(named);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("an earlier dump"));
}

// While another operation holds the reader, a dump stops at once with a
// line naming the holder, before sending anything; afterwards it runs.
TEST_F(DumpWorker, BusyReaderIsLeftAlone)
{
    auto reader = addReader("plain:1M");
    Recorder recorder(thread);
    prepare(mapperScript(0), Operation::RomDump, 1u << 20);
    {
        ReaderLink probe(current_platform());
        ASSERT_TRUE(probe.find());
        // The lock is held by this very process, so the job's own attempt has to be refused within
        // one process as well. It is also why the expected line carries the name and pid of the
        // test program. The end of the block releases it for the second run.
        const ReaderLock other(probe.root());
        ASSERT_TRUE(other.held());
        const QStringList events = runOnce(recorder);
        EXPECT_EQ(events, (QStringList{QStringLiteral("log:The reader is busy: %1 (pid %2) is using it; "
                                                      "try again when it has ended.")
                                           .arg(QString::fromLocal8Bit(program_invocation_short_name))
                                           .arg(getpid()),
                                       "progress:1/1", "finished:Failed"}));
        EXPECT_TRUE(reader->command_log().empty());
        EXPECT_FALSE(QFile::exists(outputPath));
    }
    // The same recorder collects both runs, so only the last event is compared; the failure of the
    // first run is still in the list before it.
    const QStringList events = runOnce(recorder);
    EXPECT_EQ(events.last(), QStringLiteral("finished:Succeeded"));
    EXPECT_EQ(output(), bytes_of(reader->cartridge().rom()));
}

// Tells apart a script that calls the host again soon, where a cancel can be noticed at that call,
// from one that loops by itself and has to be stopped inside the loop.
struct CancelCase {
    const char *name;
    const char *script; // null: normal.nut
};

class CancelStops : public DumpWorker, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelStops, TheDump)
{
    const CancelCase &c = GetParam();
    addReader("plain:1M");
    Recorder recorder(thread);
    // The request arrives with the first progress report.
    const auto connection = QObject::connect(&thread, &DumpJob::set_progress, &thread,
                                             [this](int, int) { thread.canceled(); }, Qt::DirectConnection);
    prepare(c.script ? writeScript(c.script) : mapperScript(0), Operation::RomDump, 1u << 20);
    const QStringList before = folderEntries();
    const QStringList events = runOnce(recorder);
    QObject::disconnect(connection);
    expectFailureWithoutFile(events, before, Outcome::Cancelled);
    // The cancel is the script's end, reported before the finish line; the
    // job then writes the plain state the stopped script could not, where the
    // script had written anything (normal.nut did; the loop did not).
    QStringList tail{"Operation cancelled.", "Dump rom finish."};
    // The line appears just for the shipped script, which writes to the cartridge's registers. The
    // loop only reads, so there is nothing to put back and a line about it would be wrong.
    if (!c.script)
        tail << "Put the cartridge back in its plain state: save RAM off.";
    const QStringList logs = recorder.logs();
    ASSERT_GE(logs.size(), tail.size());
    EXPECT_EQ(logs.mid(logs.size() - tail.size()), tail);
    EXPECT_EQ(logs.count(QStringLiteral("Operation cancelled.")), 1);
    // Stopped after the first read: one progress report before the final one.
    EXPECT_EQ(events.filter(QStringLiteral("progress:")).size(), 2) << events.join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scripts, CancelStops,
                         ::testing::Values(CancelCase{"at the next native call", nullptr},
                                           CancelCase{"in a loop without native calls",
                                                      "function cpu_dump(d, a, b)\n{\n    cpu_read(d, 0, 0x10000);\n"
                                                      "    while (true) {\n        a++;\n    }\n}\n"}),
                         [](const ::testing::TestParamInfo<CancelCase> &info) { return case_name(info.param.name); });

// Cancel from another thread stops scripts that never return to the host
// by themselves. The deadline only guards the test against a hang.
using SpinCase = std::pair<const char *, const char *>;

// Each script prints "spin" just before it hangs, which tells the test that the endless part is
// about to start. The loops sit in different places: the entry function, the top level, and
// functions called back by sort() and by a member lookup. The last row removes the debug hook
// first, so a cancel that relied on that hook alone would not end it.
const SpinCase kSpinCases[] = {
    {"one-line loop", "function cpu_dump(d, a, b) { print(\"spin\"); while (true) {} }"},
    {"top-level loop", "print(\"spin\"); while (true) {}"},
    {"sort comparator", "function cpu_dump(d, a, b) { print(\"spin\"); [2, 1].sort(function(x, y) { while (true) {} }); }"},
    {"_get metamethod",
     "class E { function _get(k) { while (true) {} } }\nfunction cpu_dump(d, a, b) { print(\"spin\"); E().x; }"},
    {"debug hook removed", "function cpu_dump(d, a, b) { setdebughook(null); print(\"spin\"); while (true) {} }"},
};

class CancelFromAnotherThread : public DumpWorker, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(CancelFromAnotherThread, StopsAnyScript)
{
    const SpinCase &c = GetParam();
    addReader("plain:1M");
    Recorder recorder(thread);
    prepare(writeScript(c.second), Operation::RomDump, 1u << 20);
    const QStringList before = folderEntries();
    // Started directly and not through runOnce(), which would block until the end, while the
    // cancel has to come from this thread in the middle of the run. The loop below asks every 5
    // ms, up to 6000 times, so for at least 30 seconds before it gives up.
    thread.startDump();
    for (int i = 0; i < 6000 && !recorder.logs().contains(QStringLiteral("spin")); ++i)
        QThread::msleep(5);
    ASSERT_TRUE(recorder.logs().contains(QStringLiteral("spin")));
    thread.canceled();
    ASSERT_TRUE(thread.wait(30000));
    expectFailureWithoutFile(recorder.events(), before, Outcome::Cancelled);
    EXPECT_TRUE(recorder.logs().contains(QStringLiteral("Operation cancelled."))) << recorder.allLogs().toStdString();
    // The script engine stops with an error when it is interrupted; the user must be told of the
    // cancel and not of a faulty script.
    EXPECT_FALSE(recorder.logs().contains(QStringLiteral("dump core script error\n")));
}

INSTANTIATE_TEST_SUITE_P(Scripts, CancelFromAnotherThread, ::testing::ValuesIn(kSpinCases),
                         [](const ::testing::TestParamInfo<SpinCase> &info) { return case_name(info.param.first); });

// ROM image files of sizes off the panel's list, each dumped by the script
// its size calls for: the file has exactly the size, reads are 256 KiB or
// more, and progress lines still come every 512 KiB.
struct RomFileCase {
    const char *name;
    uint32_t size;
    int mapperType;
};

// 14 Mbit is 14 times 0x20000, or 1835008 bytes, which is not a whole number of MiB. The last row
// ends on an odd byte, so the final read delivers a part of a 16-bit word.
const RomFileCase kRomFileCases[] = {
    {"3 MiB", 3u << 20, 0},
    {"14 Mbit", 14u << 17, 0},
    {"5 MiB", 5u << 20, 1},
    {"8 MiB", 8u << 20, 1},
    {"32 MiB", 32u << 20, 1},
    {"5 MiB and 3 bytes", (5u << 20) + 3, 1},
};

class RomFiles : public DumpWorker, public ::testing::WithParamInterface<RomFileCase> {};

TEST_P(RomFiles, OfAnySizeDumpByteExact)
{
    const RomFileCase &c = GetParam();
    // The image is generated with an even size and then cut to the size wanted: for 5 MiB and 3
    // bytes, 5242884 bytes are made and 5242883 kept. An even size goes through both steps
    // unchanged.
    std::vector<uint8_t> rom = sim::Cartridge::synthetic(sim::CartKind::Ssf2, (c.size + 1) & ~1u, 11).rom();
    rom.resize(c.size);
    const QString romPath = dir.filePath(QStringLiteral("image.bin"));
    {
        QFile file(romPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes_of(rom)), qint64(rom.size()));
    }
    auto reader = addReader(romPath.toStdString());
    Recorder recorder(thread);
    prepare(mapperScript(c.mapperType), Operation::RomDump, c.size);
    const QStringList events = runOnce(recorder);

    EXPECT_EQ(events.last(), QStringLiteral("finished:Succeeded")) << recorder.allLogs().toStdString();
    // Compared as a plain truth value, so a mismatch does not print up to 32 MiB of bytes as
    // EXPECT_EQ would.
    EXPECT_TRUE(output() == bytes_of(rom));
    const QStringList progress = progress_lines(c.size, c.mapperType);
    // Starts at index 1 because "Start dump rom..." comes first.
    EXPECT_EQ(recorder.logs().mid(1, progress.size()), progress);
    // 256 KiB reads; the page windows add at most one short read each.
    EXPECT_LE(reader->counters().dataReads, c.size / 0x40000 + 1 + c.size / (7 * 0x80000));
    // By now the reader's contents have been compared, so the image, as large as 32 MiB, does not
    // have to wait for the folder's removal.
    QFile::remove(romPath);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RomFiles, ::testing::ValuesIn(kRomFileCases),
                         [](const ::testing::TestParamInfo<RomFileCase> &info) { return case_name(info.param.name); });

// A cartridge keeps its registers until it loses power, and the reader's
// initialise leaves them alone: whatever an earlier operation left behind,
// the shipped scripts dump the ROM as it is and leave the cartridge plain.
struct LeftoverCase {
    // The leftover entries are pairs of a bus address and the 16-bit value written there before
    // the dump starts.
    const char *name;
    const char *cart;
    int mapperType;
    std::vector<std::pair<uint32_t, uint16_t>> leftover;
};

// Moving page 9 into window 1 puts the ROM from 0x480000 at 0x080000, so a script that trusted the
// windows would dump the wrong 512 KiB there. Page 15 is the last of an 8 MiB ROM, and page 12
// lies beyond the eight pages of the 4 MiB one. Save RAM left on hides part of the 4 MiB ROM from
// 0x200000.
const LeftoverCase kLeftoverCases[] = {
    {"save RAM left on, normal", "sram:4M", 0, {{md_bus::kSaveControl, md_bus::kSaveOn}}},
    {"save RAM left on, homebrew", "sram:4M", 2, {{md_bus::kSaveControl, md_bus::kSaveOn}}},
    {"pages left moved, ssf2", "ssf2:8M", 1, {{md_bus::page_register(1), 9}, {md_bus::page_register(7), 15}}},
    {"pages left moved, normal", "ssf2:4M", 0,
     {{md_bus::page_register(2), 12}, {md_bus::kSaveControl, md_bus::kSaveOn}}},
};

class LeftoverState : public DumpWorker, public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverState, DumpIsByteExact)
{
    const LeftoverCase &c = GetParam();
    auto reader = addReader(c.cart);
    // Written straight to the simulated bus, without the job, so the job has no record of these
    // writes and must not count on one.
    for (const auto &write : c.leftover)
        reader->bus_write16(write.first, write.second);
    const std::vector<uint8_t> rom = reader->cartridge().rom();
    Recorder recorder(thread);
    prepare(mapperScript(c.mapperType), Operation::RomDump, uint32_t(rom.size()));
    EXPECT_EQ(runOnce(recorder).last(), QStringLiteral("finished:Succeeded")) << recorder.allLogs().toStdString();
    EXPECT_TRUE(output() == bytes_of(rom));
    for (int window = 0; window < md_bus::kPageWindows; ++window)
        EXPECT_EQ(reader->ssf2_page(window), window);
    EXPECT_FALSE(reader->save_ram_mapped());
}

INSTANTIATE_TEST_SUITE_P(Carts, LeftoverState, ::testing::ValuesIn(kLeftoverCases),
                         [](const ::testing::TestParamInfo<LeftoverCase> &info) { return case_name(info.param.name); });

TEST_F(DumpWorker, DumpAfterACancelledSsf2DumpIsByteExact)
{
    // An 8 MiB ROM has 16 pages for 8 windows, so the windows have to be moved during the dump,
    // and a cancel in the upper half finds them moved.
    auto reader = addReader("ssf2:8M:5");
    const std::vector<uint8_t> rom = reader->cartridge().rom();
    {
        Recorder recorder(thread);
        // Cancelled while the upper pages are in the windows.
        const auto connection = QObject::connect(&thread, &DumpJob::set_progress, &thread,
                                                 [this](int ile, int) {
                                                     // Past 5 MiB the dump is beyond the 4 MiB that the
                                                     // windows show in their plain state. The slot may
                                                     // ask again with each later report, and the outcome
                                                     // must still be one cancelled run.
                                                     if (ile >= 0x500000)
                                                         thread.canceled();
                                                 },
                                                 Qt::DirectConnection);
        prepare(mapperScript(1), Operation::RomDump, uint32_t(rom.size()));
        const QStringList events = runOnce(recorder);
        // Needed before the next run: the slot would otherwise cancel that one at 5 MiB as well.
        // The second run also shows that the job does not carry the old cancel request over.
        QObject::disconnect(connection);
        EXPECT_EQ(events.last(), QStringLiteral("finished:Cancelled"));
        EXPECT_TRUE(recorder.logs().contains(QStringLiteral("Operation cancelled.")));
    }
    Recorder recorder(thread);
    prepare(mapperScript(1), Operation::RomDump, uint32_t(rom.size()));
    EXPECT_EQ(runOnce(recorder).last(), QStringLiteral("finished:Succeeded")) << recorder.allLogs().toStdString();
    EXPECT_TRUE(output() == bytes_of(rom));
}

// normal.nut and homebrew.nut read what the 68000 sees without a mapper: a
// larger size fails with a line saying so, and leaves no file.
class WithoutAMapper : public DumpWorker, public ::testing::WithParamInterface<int> {};

TEST_P(WithoutAMapper, ScriptsRefuseMoreThan4MiB)
{
    const int mapperType = GetParam();
    addReader("ssf2:5M");
    Recorder recorder(thread);
    // 5 MiB is more than the 4 MiB these two scripts accept, though the cartridge itself has that
    // much. The refusal has to come from the script, with advice on which mapper to choose.
    prepare(mapperScript(mapperType), Operation::RomDump, 5u << 20);
    const QStringList before = folderEntries();
    expectFailureWithoutFile(runOnce(recorder), before);
    EXPECT_TRUE(recorder.allLogs().contains(QStringLiteral("choose the SSF2 mapper"))) << recorder.allLogs().toStdString();
}

INSTANTIATE_TEST_SUITE_P(MapperTypes, WithoutAMapper, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int> &info) { return mapper_name(info.param); });

TEST_F(DumpWorker, TwoOperationsInARowStartAfresh)
{
    auto reader = addReader("sram:1M");
    // The script counts its loads in the root table. A job that kept its script engine between
    // operations would print "run 2" the second time; a fresh one starts at 1 again. The print
    // sits at the top level, so it is the first line of the log, ahead of "Start dump rom...".
    const QString script = writeScript(
        "if (!(\"runs\" in getroottable())) ::runs <- 0;\n::runs++;\nprint(\"run \" + runs);\n"
        "function cpu_dump(d, a, b) { cpu_read(d, 0, a); }\n"
        "function save_dump(d, a, b) { cpu_write(d, 0xA130F1, 1); cpu_read(d, 0x200000, a); cpu_write(d, 0xA130F1, 0); }\n");

    {
        Recorder first(thread);
        prepare(script, Operation::RomDump, 1u << 20);
        EXPECT_EQ(runOnce(first).last(), QStringLiteral("finished:Succeeded"));
        EXPECT_EQ(output(), bytes_of(reader->cartridge().rom()));
        EXPECT_EQ(first.logs().first(), QStringLiteral("run 1"));
    }

    Recorder second(thread);
    prepare(script, Operation::SaveDump, 1u << 20, 32768);
    const QStringList events = runOnce(second);
    EXPECT_EQ(events.last(), QStringLiteral("finished:Succeeded"));
    EXPECT_EQ(second.logs().first(), QStringLiteral("run 1"));
    EXPECT_TRUE(events.contains(QStringLiteral("progress:32768/32768")));
    EXPECT_EQ(output(), bytes_of(reader->cartridge().save_bus_image()));
}

TEST_F(DumpWorker, BufferThatCannotBeAllocated)
{
    addReader("plain:1M");
    Recorder recorder(thread);
    // The largest size the 32-bit setting can hold, 4294967295 bytes. The job has to answer with
    // its own line and the two closing signals, not end the process with an uncaught allocation
    // failure.
    prepare(mapperScript(0), Operation::RomDump, 0xFFFFFFFFu);
    const QStringList before = folderEntries();
    const QStringList events = runOnce(recorder);
    EXPECT_EQ(events, (QStringList{"log:Not enough memory for a buffer of 4294967295 bytes.", "progress:1/1",
                                   "finished:Failed"}));
    expectFailureWithoutFile(events, before);
}

// A check of the finished dump sits between the file write and the verdict;
// the bytes it sees are those of the file.
TEST_F(DumpWorker, WrittenBytesAreThereBeforeTheVerdict)
{
    auto reader = addReader("plain:1M");
    QByteArray seen;
    // Starts at 1, which is not a multiple of 4096, so the alignment check below also fails if the
    // slot was never called.
    uintptr_t address = 1;
    QObject::connect(&thread, &DumpJob::finished, &thread, [&](Outcome) {
        const QByteArray bytes = thread.dumpedBytes();
        // Makes a copy of the bytes while the job still has them. By the time wait() returns,
        // dumpedBytes() is expected to be empty, so an array that only referred to the job's
        // buffer could not be compared afterwards.
        seen = QByteArray(bytes.constData(), bytes.size());
        address = reinterpret_cast<uintptr_t>(bytes.constData());
    },
                     Qt::DirectConnection);
    prepare(mapperScript(0), Operation::RomDump, 1u << 20);
    thread.startDump();
    ASSERT_TRUE(thread.wait(60000));
    EXPECT_EQ(seen, bytes_of(reader->cartridge().rom()));
    // The buffer is expected to begin on a 4096-byte boundary.
    EXPECT_EQ(address % 4096, 0u);
    EXPECT_TRUE(thread.dumpedBytes().isEmpty());
}

// A Cancel that arrives between the start and the first step of the run is
// not lost.
TEST_F(DumpWorker, CancelBeforeTheRunBeginsIsKept)
{
    addReader("plain:1M");
    Recorder recorder(thread);
    // QThread emits started() on the new thread just before run(), so the request is in place
    // before the job's first step. A run that cleared the request as it began would lose it and
    // finish the dump.
    const auto connection = QObject::connect(&thread, &QThread::started, &thread,
                                             [this] { thread.canceled(); }, Qt::DirectConnection);
    prepare(mapperScript(0), Operation::RomDump, 1u << 20);
    const QStringList before = folderEntries();
    const QStringList events = runOnce(recorder);
    QObject::disconnect(connection);
    expectFailureWithoutFile(events, before, Outcome::Cancelled);
    EXPECT_EQ(recorder.logs().last(), QStringLiteral("Operation cancelled."));
}

// A finished ROM dump is checked against the database before the verdict;
// the verdict stays the dump's own whether the database knows it or not.
TEST_F(DumpWorker, FinishedRomDumpsAreVerified)
{
    auto reader = addReader("plain:1M:3");
    const std::vector<uint8_t> rom = reader->cartridge().rom();
    const QByteArray sha1 = rom_sha1(rom.data(), int(rom.size()));
    const uint32_t crc = cart_crc32(rom.data(), int(rom.size()));

    struct Case {
        const char *name;
        bool listed;
    };
    for (const Case &c : {Case{"listed", true}, Case{"unlisted", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir datDir;
        QFile dat(datDir.filePath(QStringLiteral("test.dat")));
        ASSERT_TRUE(dat.open(QIODevice::WriteOnly));
        // The unlisted entry keeps the right size and CRC-32 and differs in the SHA-1 alone. It
        // therefore also shows that a matching CRC-32 does not count as a match when the SHA-1
        // listed is another.
        const QString listedSha1 = c.listed ? QString::fromLatin1(sha1.toHex())
                                            : QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        dat.write(QStringLiteral("clrmamepro (\n\tname \"test\"\n)\n\n"
                                 "game (\n\tname \"Synthetic Cart (World)\"\n"
                                 "\trom ( name \"Synthetic Cart (World).md\" size %1 crc %2 sha1 %3 )\n)\n")
                      .arg(rom.size())
                      .arg(crc, 8, 16, QLatin1Char('0'))
                      .arg(listedSha1)
                      .toUtf8());
        // Closed before the database is made, so that text still in the write buffer reaches the
        // file first.
        dat.close();
        NoIntroDatabase database(datDir.path());

        Recorder recorder(thread);
        thread.database = &database;
        prepare(mapperScript(0), Operation::RomDump, uint32_t(rom.size()));
        const QStringList events = runOnce(recorder);
        // The database lives for one round of the loop, while the job outlives it, so the pointer
        // is taken back before the object goes.
        thread.database = nullptr;

        EXPECT_EQ(events.mid(events.size() - 2), (QStringList{"progress:1/1", "finished:Succeeded"}));
        EXPECT_EQ(output(), bytes_of(rom));
        ASSERT_TRUE(thread.result().hasRomCheck);
        const QStringList logs = recorder.logs();
        const int finish = logs.indexOf(QStringLiteral("Dump rom finish."));
        ASSERT_GE(finish, 0);
        // Takes what follows the finish line: the hashes first, then the header checksum, then
        // what the database says. The assertion above keeps a missing finish line, index -1, from
        // passing the whole log off as the check.
        const QStringList check = logs.mid(finish + 1);
        const QStringList hashes = reference_hashes(bytes_of(rom)).lines();
        ASSERT_GE(check.size(), hashes.size() + 2);
        EXPECT_EQ(check.mid(0, hashes.size()), hashes);
        EXPECT_EQ(check[hashes.size()], QStringLiteral("Header checksum OK"));
        EXPECT_EQ(thread.result().romCheck.verified, c.listed);
        if (c.listed)
            EXPECT_EQ(check.mid(hashes.size() + 1),
                      (QStringList{QStringLiteral("No-Intro: Synthetic Cart (World) verified"),
                                   QStringLiteral("No-Intro: matched by SHA-1, the strongest hash the entry lists.")}));
        else
            EXPECT_EQ(check.mid(hashes.size() + 1),
                      QStringList{QStringLiteral("No-Intro: the database does not list this cartridge.")});
    }
}

// Save dumps are not ROMs: nothing in them vouches for them, so they are
// read twice and hashed.
TEST_F(DumpWorker, SaveDumpsAreReadTwiceAndHashed)
{
    auto reader = addReader("sram:1M");
    Recorder recorder(thread);
    prepare(mapperScript(0), Operation::SaveDump, 1u << 20, 32768);
    const QStringList events = runOnce(recorder);
    const std::vector<uint8_t> image = reader->cartridge().save_bus_image();
    EXPECT_FALSE(thread.result().hasRomCheck);
    const ReferenceHashes expected = reference_hashes(bytes_of(image));
    const QStringList logs = recorder.logs();
    EXPECT_TRUE(logs.contains(QStringLiteral("Verify read: both reads are identical.")));
    // The 5 is the number of lines that ReferenceHashes::lines() gives; a hash added there has to
    // be counted here too.
    EXPECT_EQ(logs.mid(logs.size() - 5), expected.lines());
    EXPECT_EQ(QString::fromLatin1(thread.result().hashes.sha256.toHex().toUpper()), expected.sha256);
    // A save has no header checksum to confirm it, so here the verdict rests on the second read
    // agreeing with the first.
    EXPECT_EQ(thread.result().verdict, DumpVerdict::Consistent);
    EXPECT_TRUE(events.contains(QStringLiteral("verdict:Verdict: consistent, unknown to the database; two reads "
                                               "agree.")))
        << events.join('|').toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    // The application object has to exist before the tests run, because the path of the mapper
    // scripts is taken from it. It is also the reason for a main() of its own here.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
