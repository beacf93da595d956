// The script host against a fake device and a fake owner.

#include "script/mapper_choice.h"
#include "script/script_host.h"
#include "script/script_source.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/stat.h>

// Google Test finds a printer through the namespace of the printed type. QString is a global
// class, so this function has to stay outside the unnamed namespace below, or failed comparisons
// would no longer show the quoted text.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Pair = std::pair<int32_t, int32_t>;

// The cartridge behind the fake device: byte A of the bus is A * 7 + (A >> 8).
uint8_t bus_byte(uint32_t address)
{
    // The sum is cut to its low 8 bits. The shifted term tells blocks apart that the product alone
    // would make equal: address 0 gives 0, 256 gives 1 and 4096 gives 16. Addresses 64 KiB apart
    // give the same byte, so a test that compares two ranges must not pick that distance.
    return uint8_t(address * 7 + (address >> 8));
}

// What the tests tell the fake reader to do and what it was asked for. The two shortfalls are set
// by a test before the script runs; the two lists are filled by fake_read and fake_write and
// compared afterwards.
struct FakeDevice {
    struct Read {
        uint32_t address;
        // The length asked for, not the length delivered, so a read that came back short still
        // shows its full request.
        uint32_t length;
    };
    std::vector<Read> reads;
    // One entry for each write call, holding its pairs in the order given. This lets a test tell
    // two pairs sent together from two separate writes.
    std::vector<std::vector<Pair>> batches;
    // Bytes short of every read; -1: deliver nothing.
    int readShortfall = 0;
    // Blocks short of every batch; -1: take nothing.
    int writeShortfall = 0;
};

// Global because fake_read and fake_write are plain functions that get no pointer to the fixture.
// It outlives a single test, so SetUp and reset() both put a fresh value in it.
FakeDevice device;

int fake_read(uint32_t address, void *dest, uint32_t length)
{
    // Recorded before the shortfall is looked at, so a failed read counts as a request too. Tests
    // rely on this to tell a call refused by the host (no entry) from one the device did not
    // serve.
    device.reads.push_back({address, length});
    if (device.readShortfall < 0)
        return 0;
    // The shortfall must not exceed the length, as the subtraction is unsigned. With a shortfall
    // of 1, a request for 1024 bytes fills and returns 1023.
    const uint32_t delivered = length - uint32_t(device.readShortfall);
    for (uint32_t i = 0; i < delivered; ++i)
        static_cast<uint8_t *>(dest)[i] = bus_byte(address + i);
    return int(delivered);
}

int fake_write(const int32_t *addresses, const int32_t *values, int count)
{
    std::vector<Pair> batch;
    for (int i = 0; i < count; ++i)
        batch.emplace_back(addresses[i], values[i]);
    // Kept before the shortfall check, so a batch the device does not take is recorded all the
    // same.
    device.batches.push_back(batch);
    if (device.writeShortfall < 0)
        return 0;
    // The result grows by 512 for each pair taken: two pairs return 1024, and with a shortfall of
    // 1 they return 512, which the host has to recognise as an incomplete write.
    return (count - device.writeShortfall) * 512;
}

// Owner with a dump buffer that fills from the front. Bus access goes to the fake device, while
// the script's output and the progress steps are recorded for the tests. `done` is both the number
// of bytes placed and the position of the next one.
class FakeOwner : public ScriptOwner
{
public:
    // The 0xEE fill marks bytes that nothing has written yet; tests check the byte just behind the
    // expected data for it. The parentheses matter: braces would build a vector of two elements
    // instead of one of `size` bytes.
    explicit FakeOwner(int32_t size) : buffer(size_t(size), 0xEE) {}

    // Computed from `done` each time, so it cannot drift from the buffer. It stays non-negative as
    // long as `done` does not pass the buffer's size.
    int32_t scriptRoom() const override { return int32_t(buffer.size()) - done; }
    int32_t scriptRead(uint32_t address, uint32_t length) override
    {
        // Writes straight into the buffer without asking scriptRoom(), so the caller must have
        // checked that `length` fits. CpuReadRefusesToOverrunTheBuffer tests that the host does
        // this before it calls.
        const int delivered = fake_read(address, buffer.data() + done, length);
        // Only a complete read moves `done` and adds a progress step. After a short read the
        // delivered bytes lie in the buffer but do not count, and the next data would overwrite
        // them. A read of length 0 returns 0 and leaves no progress step.
        if (delivered > 0 && uint32_t(delivered) == length) {
            done += delivered;
            progress.emplace_back(done, int32_t(buffer.size()));
        }
        return delivered;
    }
    int32_t scriptWrite(const int32_t *addresses, const int32_t *values, int count) override
    {
        return fake_write(addresses, values, count);
    }
    int32_t scriptReadByte(uint32_t address) override
    {
        uint8_t value = 0;
        // The byte comes back as 0 to 255, so -1 is free to mean that it was not delivered; a
        // plain uint8_t result could not express that.
        return fake_read(address, &value, 1) == 1 ? value : -1;
    }
    int32_t scriptAppend(const uint8_t *bytes, uint32_t count) override
    {
        // An append is placed whole or not at all. With 1 byte of room, two bytes return 0 and
        // leave both the buffer and `done` unchanged.
        if (count > uint32_t(scriptRoom()))
            return 0;
        std::copy(bytes, bytes + count, buffer.begin() + done);
        done += int32_t(count);
        return int32_t(count);
    }
    void scriptLog(const std::string &utf8) override
    {
        const QString text = QString::fromStdString(utf8);
        logs << text;
        // Compares the whole entry, not a part of it. Because the flag is raised while the script
        // is still inside its print, the request is pending before the script's next step.
        if (text == cancelOnLog)
            cancel = true;
    }
    void scriptError(const std::string &utf8) override
    {
        const QString text = QString::fromStdString(utf8);
        // Error text also goes through scriptLog, so `logs` holds the complete output in order and
        // `errors` repeats the reports alone. scriptErrorDetail does the same with `details`.
        scriptLog(utf8);
        errors << text;
    }
    void scriptErrorDetail(const std::string &utf8) override
    {
        scriptLog(utf8);
        details << QString::fromStdString(utf8);
    }
    bool scriptCancelRequested() const override
    {
        // Counts first and compares after: with cancelAfterPolls at 1000, polls 1 to 1000 answer
        // no and poll 1001 is the first to answer yes. Later polls keep answering yes, as the
        // counter only grows. A negative limit switches this trigger off.
        ++polls;
        return cancel || (cancelAfterPolls >= 0 && polls > cancelAfterPolls);
    }

    // Joins the entries without a separator, which suits searches for a piece of text. Tests that
    // care where one entry ends and the next begins compare `logs` itself.
    QString allLogs() const { return logs.join(QString()); }

    std::vector<uint8_t> buffer;
    int32_t done = 0;
    QStringList logs;
    QStringList errors; // the entries that came as error reports
    QStringList details; // the pieces behind an error report: call stack, locals
    // One pair of `done` and buffer size for each complete non-empty read, in order.
    std::vector<Pair> progress;
    bool cancel = false;
    // The request arrives once it has been polled this often, or once the
    // script prints this text.
    int cancelAfterPolls = -1;
    QString cancelOnLog;
    // Mutable because scriptCancelRequested is const in the interface but has to count its calls.
    mutable int polls = 0;
};

// Gives each test a script folder, an owner and at most one VM at a time. `vm` stays null until a
// test creates one, through load() or directly. A test that closes the VM itself must set `vm`
// back to null, because TearDown and reset() close whatever it still points to.
class ScriptHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The device is a global, so reads, batches and shortfalls of the previous test would
        // otherwise show up in this one.
        device = FakeDevice();
        ASSERT_TRUE(dir.isValid());
    }

    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the owner whose address the VM was
        // given is still alive while the VM closes.
        if (vm)
            close_script_vm(vm);
    }

    // A fresh VM, device and owner for the next case of a table.
    void reset()
    {
        // The VM is closed before its owner is replaced. The assignment below keeps the owner
        // object at the same address, but it clears all its settings, so cancelOnLog,
        // cancelAfterPolls and the device's shortfalls must be set after reset(), not before.
        if (vm)
            close_script_vm(vm);
        vm = nullptr;
        device = FakeDevice();
        owner = FakeOwner(4096);
    }

    // Returns the path of the file it wrote. Opening for writing truncates, so each table case
    // replaces the previous test.nut, while files written under other names stay until the test
    // ends. It uses EXPECT because ASSERT needs a function that returns void.
    QString writeScript(const QByteArray &source, const QString &name = QStringLiteral("test.nut"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(source);
        return path;
    }

    // Opens a VM for `owner` with both natives and loads `source`.
    SQRESULT load(const QByteArray &source)
    {
        // Overwrites `vm` without closing an earlier one, so a loop must call reset() first. The
        // natives are registered before the file runs because loading also executes the script's
        // top-level code, which may already look for them.
        vm = create_script_vm(&owner);
        register_mapper_natives(vm);
        return run_script_file(vm, writeScript(source).toStdString());
    }

    // Runs `body` as the body of test(d, size, size2) with size 2048.
    SQRESULT runBody(const QByteArray &body)
    {
        // The load is expected to succeed, so this helper suits errors raised while the script
        // runs. Tests about compile errors call load() themselves and check its result.
        EXPECT_GE(load("function test(d, size, size2)\n{\n" + body + "\n}\n"), 0);
        return call_script_function(vm, "test", &owner, {2048, 2048});
    }

    QTemporaryDir dir;
    // Twice the 2048 that runBody passes as size, so a test can tell the buffer's size from the
    // script's argument, for instance in the progress pairs.
    FakeOwner owner{4096};
    HSQUIRRELVM vm = nullptr;
};

// One native call and its expected effects. `error` is the exact message between the brackets of
// the error report, `reads` the number of requests that reach the device, and `batches` the writes
// that reach it.
struct NativeCase {
    const char *call;
    const char *error;   // nullptr: the call succeeds
    size_t reads;
    std::vector<std::vector<Pair>> batches;
};

// The table fixes which complaint wins when several apply: the count comes first, then the types,
// then the handle. cpu_read(null, 0.5, 16) has a bad address type and a bad handle and reports the
// type. It also pins that cpu_read ignores an extra fourth argument and that cpu_write accepts
// anything in place of d.
TEST_F(ScriptHost, NativesCheckTheirArgumentsInOrder)
{
    const std::vector<NativeCase> cases = {
        {"cpu_read(d, 0)", "argument number error", 0, {}},
        {"cpu_read(d)", "argument number error", 0, {}},
        {"cpu_read(d, 0.0, 16)", "argument type error", 0, {}},
        {"cpu_read(d, 0, 16.0)", "argument type error", 0, {}},
        {"cpu_read(d, \"0\", 16)", "argument type error", 0, {}},
        {"cpu_read(null, 0, 16)", "1st argument must be d (userpointer)", 0, {}},
        {"cpu_read(5, 0, 16)", "1st argument must be d (userpointer)", 0, {}},
        {"cpu_read(null, 0.5, 16)", "argument type error", 0, {}},
        {"cpu_read(d, 0, 16, 99)", nullptr, 1, {}},
        {"cpu_write(d, 1)", "argument number error", 0, {}},
        {"cpu_write(d)", "argument number error", 0, {}},
        {"cpu_write(d, 1, 2, 3, 4.5)", "argument type error", 0, {}},
        {"cpu_write(d, 1.0, 2)", "argument type error", 0, {}},
        {"cpu_write(d, 1, null)", "argument type error", 0, {}},
        {"cpu_write(null, 1, 2)", nullptr, 0, {{{1, 2}}}},
        {"cpu_write(\"any\", 1, 2)", nullptr, 0, {{{1, 2}}}},
        {"cpu_read_byte(d)", "argument number error", 0, {}},
        {"cpu_read_byte(d, 1.5)", "argument type error", 0, {}},
        {"cpu_read_byte(null, 1)", "1st argument must be d (userpointer)", 0, {}},
        {"cpu_read_byte(d, 0x200001)", nullptr, 1, {}},
        // Refused by the host, before the reader is asked: a script error,
        // not a reader that stopped answering.
        {"cpu_read_byte(d, -1)",
         "cpu_read_byte: the address -1 is outside the cartridge's bus as the reader serves it (0 to 0x7FFFFFFF)", 0,
         {}},
        {"cpu_read(d, -2, 16)",
         "cpu_read: the address -2 is outside the cartridge's bus as the reader serves it (0 to 0x7FFFFFFF)", 0, {}},
        // A value left out or an eleventh pair is refused, never dropped.
        {"cpu_write(d, 1, 2, 3)", "cpu_write takes address and value pairs: the last address has no value", 0, {}},
        {"cpu_write(d, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 0xA130F1, 0)",
         "cpu_write takes at most 10 address and value pairs a call; 11 were given", 0, {}},
        {"dump_append(d)", "argument number error", 0, {}},
        {"dump_append(d, 1, \"2\")", "argument type error", 0, {}},
        {"dump_append(null, 1)", "1st argument must be d (userpointer)", 0, {}},
    };
    for (const NativeCase &c : cases) {
        SCOPED_TRACE(c.call);
        reset();
        const SQRESULT result = runBody(QByteArray(c.call));
        if (c.error) {
            EXPECT_LT(result, 0);
            // Searching with the brackets included makes the whole message match; a longer message
            // that merely contains the expected words would fail.
            EXPECT_TRUE(owner.allLogs().contains(QStringLiteral("[%1]").arg(QLatin1String(c.error))))
                << owner.allLogs().toStdString();
        } else {
            EXPECT_GE(result, 0) << owner.allLogs().toStdString();
        }
        // Checked after refusals too. cpu_write(d, 1, 2, 3, 4.5) has a good first pair, yet
        // nothing may reach the device: arguments are checked as a whole before the first write.
        EXPECT_EQ(device.reads.size(), c.reads);
        EXPECT_EQ(device.batches, c.batches);
    }
}

// Ten pairs are the most that one call takes; the eleventh is covered by the argument test above.
// Each call must arrive as a single batch with its pairs in order.
TEST_F(ScriptHost, CpuWriteTakesWholePairsUpToTen)
{
    std::vector<Pair> ten;
    QByteArray tenCall = "cpu_write(d";
    // Builds the call with addresses 0x100 to 0x109 and values 0 to 9, next to the list it should
    // produce. The numbers are written in decimal, so the text starts with "cpu_write(d, 256, 0".
    for (int i = 0; i < 10; ++i) {
        tenCall += ", " + QByteArray::number(0x100 + i) + ", " + QByteArray::number(i);
        ten.emplace_back(0x100 + i, i);
    }
    tenCall += ")";
    const std::vector<std::pair<QByteArray, std::vector<Pair>>> cases = {
        {"cpu_write(d, 1, 2)", {{1, 2}}},
        {"cpu_write(d, 0xA130F1, 1, 0xA130F3, 8)", {{0xA130F1, 1}, {0xA130F3, 8}}},
        {tenCall, ten},
        // Integers reach the host cut to 32 bits.
        {"cpu_write(d, 0x1A130F1, 0x123456789)", {{0x1A130F1, 0x23456789}}},
        {"cpu_write(d, -1, -2)", {{-1, -2}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.constData());
        reset();
        EXPECT_GE(runBody(c.first), 0) << owner.allLogs().toStdString();
        // Stops the test when the count is wrong, because the next line indexes the first batch.
        ASSERT_EQ(device.batches.size(), 1u);
        EXPECT_EQ(device.batches[0], c.second);
    }
}

// Two reads from distant addresses must land next to each other: buffer bytes 0 to 1023 come from
// address 0 and 1024 to 2047 from address 4096. The two ranges differ by 16 at each position, so
// swapped or repeated blocks would be noticed.
TEST_F(ScriptHost, CpuReadAppendsBackToBackAndReportsProgress)
{
    ASSERT_GE(runBody("cpu_read(d, 0, 1024);\ncpu_read(d, 4096, 1024);"), 0) << owner.allLogs().toStdString();
    EXPECT_EQ(owner.done, 2048);
    for (uint32_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(owner.buffer[i], bus_byte(i)) << i;
        ASSERT_EQ(owner.buffer[1024 + i], bus_byte(4096 + i)) << i;
    }
    EXPECT_EQ(owner.buffer[2048], 0xEE);
    // One step per cpu_read, measured against the owner's 4096 bytes and not against the 2048 the
    // script was told.
    EXPECT_EQ(owner.progress, (std::vector<Pair>{{1024, 4096}, {2048, 4096}}));
}

// A board whose data the script decodes itself: it looks at single bus bytes
// and appends what it made of them behind what cpu_read delivered.
TEST_F(ScriptHost, ScriptsReadSingleBytesAndAppendWhatTheyDecode)
{
    // cpu_read places bytes 0 to 15. cpu_read_byte only returns its value and moves nothing in the
    // buffer. The append then fills positions 16 to 18, which makes `done` 19.
    ASSERT_GE(runBody("cpu_read(d, 0, 16);\n"
                      "local b = cpu_read_byte(d, 0x200001);\n"
                      "dump_append(d, b, b ^ 0xFF, 0x1234);\n"
                      "print(b);"),
              0)
        << owner.allLogs().toStdString();
    // Worked out: 0x200001 * 7 is 0xE00007, plus 0x2000 is 0xE02007, so the byte is 0x07 and its
    // complement at position 17 is 0xF8.
    const uint8_t b = bus_byte(0x200001);
    EXPECT_EQ(owner.logs.last(), QString::number(b));
    EXPECT_EQ(owner.done, 19);
    EXPECT_EQ(owner.buffer[15], bus_byte(15));
    EXPECT_EQ(owner.buffer[16], b);
    EXPECT_EQ(owner.buffer[17], uint8_t(b ^ 0xFF));
    EXPECT_EQ(owner.buffer[18], 0x34); // a value's low 8 bits
    EXPECT_EQ(owner.buffer[19], 0xEE);

    // Past the buffer's end nothing is placed; a byte not delivered stops the script.
    reset();
    // After 4095 bytes one is left. The two-byte append is refused whole, so `done` stays at 4095
    // instead of filling the last place.
    EXPECT_LT(runBody("cpu_read(d, 0, 4095);\ndump_append(d, 1, 2);"), 0);
    EXPECT_TRUE(owner.allLogs().contains(QStringLiteral("dump_append of 2 bytes does not fit in the buffer: 1 bytes left")))
        << owner.allLogs().toStdString();
    EXPECT_EQ(owner.done, 4095);
    reset();
    // Set after reset(), which replaces the device. The failing byte read must stop the script
    // before its print, and the VM must remember the address that failed.
    device.readShortfall = -1;
    EXPECT_LT(runBody("cpu_read_byte(d, 0x380001);\nprint(\"after\");"), 0);
    EXPECT_TRUE(owner.allLogs().contains(QStringLiteral("read of the byte at 0x380001 was not delivered")))
        << owner.allLogs().toStdString();
    EXPECT_FALSE(owner.logs.contains(QStringLiteral("after")));
    EXPECT_EQ(script_device_failure(vm), 0x380001);
}

// With 1024 of 4096 bytes used, 3072 are left, so 3073 is one too many. A length of -1 is taken as
// its unsigned 32-bit value, 4294967295, and must be refused by the same check rather than slip
// through as a small number.
TEST_F(ScriptHost, CpuReadRefusesToOverrunTheBuffer)
{
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"cpu_read(d, 0x1000, 3073)", QStringLiteral("read of 3073 bytes at 0x001000 does not fit in the buffer: 3072 bytes left")},
        {"cpu_read(d, 0x1000, -1)", QStringLiteral("read of 4294967295 bytes at 0x001000 does not fit in the buffer: 3072 bytes left")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.constData());
        reset();
        EXPECT_LT(runBody("cpu_read(d, 0, 1024);\n" + c.first), 0);
        EXPECT_TRUE(owner.allLogs().contains(c.second)) << owner.allLogs().toStdString();
        // Only the first read reached the device, so the size was checked before the bus was
        // touched.
        EXPECT_EQ(device.reads.size(), 1u);
        EXPECT_EQ(owner.done, 1024);
        EXPECT_EQ(owner.buffer[1024], 0xEE);
    }
    // Filling the buffer exactly is allowed.
    reset();
    // 1024 and 3072 bytes fill the 4096 exactly. The third call asks for nothing when there is no
    // room left and must succeed as well.
    EXPECT_GE(runBody("cpu_read(d, 0, 1024);\ncpu_read(d, 0x1000, 3072);\ncpu_read(d, 0, 0);"), 0)
        << owner.allLogs().toStdString();
    EXPECT_EQ(owner.done, 4096);
}

// Covers a read short by one byte and one that delivers nothing. Both must end the script at that
// call, and both messages give the delivered and the requested count.
TEST_F(ScriptHost, ShortDeviceReadIsAScriptError)
{
    for (int shortfall : {1, -1}) {
        SCOPED_TRACE(shortfall);
        reset();
        device.readShortfall = shortfall;
        EXPECT_LT(runBody("cpu_read(d, 0x200000, 1024);\nprint(\"after\");"), 0);
        const QString delivered = shortfall < 0 ? QStringLiteral("0") : QStringLiteral("1023");
        EXPECT_TRUE(owner.allLogs().contains(QStringLiteral("[read at 0x200000 delivered %1 of 1024 bytes]").arg(delivered)))
            << owner.allLogs().toStdString();
        EXPECT_FALSE(owner.logs.contains(QStringLiteral("after")));
        EXPECT_EQ(owner.done, 0);
        EXPECT_TRUE(owner.progress.empty());
    }
}

// Shortfall -1 refuses the whole batch and 1 leaves out one of its two pairs. Both count as a
// failed write, and the message gives the number of pairs and the address of the first one,
// whichever was not taken.
TEST_F(ScriptHost, DeviceWriteFailureStopsTheScript)
{
    for (int shortfall : {-1, 1}) {
        SCOPED_TRACE(shortfall);
        reset();
        device.writeShortfall = shortfall;
        EXPECT_LT(runBody("cpu_write(d, 0xA130F3, 8, 0xA130F5, 9);\nprint(\"after\");"), 0);
        EXPECT_TRUE(owner.allLogs().contains(QStringLiteral("[write of 2 value(s) from 0xA130F3 was not taken by the reader]")))
            << owner.allLogs().toStdString();
        EXPECT_FALSE(owner.logs.contains(QStringLiteral("after")));
    }
}

// A line break inside a print does not split the entry, and prints are not merged. The 1100
// characters are single bytes, so 1023 bytes are also 1023 characters in the result.
TEST_F(ScriptHost, EveryPrintIsOneLogEntryCutTo1023Bytes)
{
    ASSERT_GE(runBody("print(\"abc\");\nprint(\"d\\ne\");\nlocal s = \"\";\nfor (local i = 0; i < 1100; i++) s += \"x\";\nprint(s);"), 0);
    ASSERT_EQ(owner.logs.size(), 3);
    EXPECT_EQ(owner.logs[0], QStringLiteral("abc"));
    EXPECT_EQ(owner.logs[1], QStringLiteral("d\ne"));
    EXPECT_EQ(owner.logs[2], QString(1023, QLatin1Char('x')));
}

// The local with a known value gives the listing of locals something to show. The full text is
// searched for in the logs first; after that the test checks how it was divided between the one
// error report and the details.
TEST_F(ScriptHost, RuntimeErrorIsReportedWithCallStackAndFails)
{
    EXPECT_LT(runBody("local here = 41;\nthrow \"broken mapper\";"), 0);
    const QString logs = owner.allLogs();
    EXPECT_TRUE(logs.contains(QStringLiteral("[broken mapper]"))) << logs.toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("*FUNCTION [test()]"))) << logs.toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("[here] 41"))) << logs.toStdString();
    // The error's line is the report; the call stack and locals are details behind it.
    EXPECT_EQ(owner.errors, QStringList{QStringLiteral("\nAN ERROR HAS OCCURRED [broken mapper]\n")});
    const QString details = owner.details.join(QString());
    EXPECT_TRUE(details.contains(QStringLiteral("CALLSTACK"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("*FUNCTION [test()]"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("LOCALS"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("[here] 41"))) << details.toStdString();
}

// A caller may make many calls on one VM, so a call must not leave values behind. The stack top is
// compared after a missing function, which returns -1, after a success whose return value has to
// be dropped, and after a thrown error.
TEST_F(ScriptHost, CallLeavesTheStackAsFound)
{
    ASSERT_GE(load("function ok(d, a, b) { return a + b; }\nfunction bad(d, a, b) { throw \"no\"; }\n"), 0);
    const SQInteger top = sq_gettop(vm);
    EXPECT_EQ(call_script_function(vm, "absent", &owner, {1, 2}), -1);
    EXPECT_EQ(sq_gettop(vm), top);
    EXPECT_EQ(owner.logs, QStringList{QStringLiteral("The script has no function absent.")});
    EXPECT_GE(call_script_function(vm, "ok", &owner, {1, 2}), 0);
    EXPECT_EQ(sq_gettop(vm), top);
    EXPECT_LT(call_script_function(vm, "bad", &owner, {1, 2}), 0);
    EXPECT_EQ(sq_gettop(vm), top);
}

// Shows that the integers arrive in order and with their sign, that `this` is the root table, and
// that d is a handle the natives accept, since cpu_read works with it.
TEST_F(ScriptHost, EntryFunctionGetsTheOwnerAndTheIntegers)
{
    ASSERT_GE(load("function f(d, a, b) { print(a + \" \" + b + \" \" + (this == getroottable())); cpu_read(d, 0, 16); }\n"), 0);
    EXPECT_GE(call_script_function(vm, "f", &owner, {5242880, -7}), 0) << owner.allLogs().toStdString();
    EXPECT_EQ(owner.logs, QStringList{QStringLiteral("5242880 -7 true")});
    EXPECT_EQ(owner.done, 16);
}

// The probe uses `in`, so an absent name prints false instead of raising an error that would end
// the list. It runs as top-level code, during the load.
TEST_F(ScriptHost, OnlyTheBaseAndIoLibrariesAreThere)
{
    const QByteArray probe =
        "foreach (name in [\"file\", \"dofile\", \"loadfile\", \"writeclosuretofile\", \"stdout\", \"stdin\", \"stderr\",\n"
        "                  \"print\", \"error\", \"cpu_read\", \"cpu_write\",\n"
        "                  \"blob\", \"format\", \"regexp\", \"sin\", \"rand\", \"getenv\", \"system\", \"clock\"])\n"
        "    print(name + \"=\" + (name in getroottable()));\n"
        "print(_intsize_ + \" \" + _floatsize_ + \" \" + _charsize_ + \" \" + _version_);\n";
    ASSERT_GE(load(probe), 0) << owner.allLogs().toStdString();
    const QStringList expected = {
        "file=true", "dofile=true", "loadfile=true", "writeclosuretofile=true", "stdout=true", "stdin=true",
        "stderr=true", "print=true", "error=true", "cpu_read=true", "cpu_write=true",
        "blob=false", "format=false", "regexp=false", "sin=false", "rand=false", "getenv=false",
        "system=false", "clock=false",
        // Our build has 64-bit integers: crossing into the host cuts them to 32.
        "8 4 1 Squirrel 3.1 stable",
    };
    EXPECT_EQ(owner.logs, expected);
}

TEST_F(ScriptHost, CompileErrorNamesPathLineAndColumn)
{
    vm = create_script_vm(&owner);
    const QString path = writeScript("function cpu_dump(d, a, b)\n{\n    local x = ;\n}\n");
    EXPECT_LT(run_script_file(vm, path.toStdString()), 0);
    EXPECT_TRUE(owner.allLogs().contains(path + QStringLiteral(" line = (3) column = (16) : error expression expected")))
        << owner.allLogs().toStdString();
}

TEST_F(ScriptHost, MissingScriptFileFails)
{
    vm = create_script_vm(&owner);
    EXPECT_LT(run_script_file(vm, dir.filePath(QStringLiteral("none.nut")).toStdString()), 0);
}

// Does not use load(), which would tie the VM to the owner. The owner's address is still passed as
// d, to show that a pointer the VM does not know as its owner is refused. The print succeeds, yet
// its text goes nowhere.
TEST_F(ScriptHost, VmWithoutOwnerDropsItsOutput)
{
    vm = create_script_vm(nullptr);
    register_native(vm, "cpu_read", cpu_read);
    const QString path = writeScript("print(\"lost\");\nfunction f(d, a, b) { cpu_read(d, 0, 16); }\n");
    EXPECT_GE(run_script_file(vm, path.toStdString()), 0);
    // Without an owner no userpointer is an operation handle.
    EXPECT_LT(call_script_function(vm, "f", &owner, {16, 16}), 0);
    EXPECT_TRUE(device.reads.empty());
    EXPECT_TRUE(owner.logs.isEmpty());
}

TEST_F(ScriptHost, CancelFailsTheNextNativeCall)
{
    for (const char *call : {"cpu_read(d, 0, 16);", "cpu_write(d, 1, 2);"}) {
        SCOPED_TRACE(call);
        reset();
        // One line: the request, raised by the first print, meets no line
        // hook before the native.
        owner.cancelOnLog = QStringLiteral("before");
        ASSERT_GE(load(QByteArray("function test(d, a, b) { print(\"before\"); ") + call + " print(\"after\"); }\n"), 0);
        EXPECT_LT(call_script_function(vm, "test", &owner, {16, 16}), 0);
        EXPECT_TRUE(owner.logs.contains(QStringLiteral("before")));
        EXPECT_FALSE(owner.logs.contains(QStringLiteral("after")));
        // One plain line, no error report.
        EXPECT_EQ(owner.logs, (QStringList{QStringLiteral("before"), QStringLiteral("Operation cancelled.")}));
        // The request is checked before the device is reached, so a cancelled native has no effect
        // on the cartridge.
        EXPECT_TRUE(device.reads.empty());
        EXPECT_TRUE(device.batches.empty());
    }
}

// Scripts that would run forever without a cancel request; the request
// arrives after the owner has been polled 1000 times.
TEST_F(ScriptHost, CancelStopsScriptsThatNeverCallANative)
{
    // A script that does not end by itself, or not soon, with the function to call. Loops in the
    // top-level code already run inside load(), so those cases have no entry.
    struct LoopCase {
        const char *name;
        QByteArray script;
        const char *entry;   // nullptr: the loop is in the top-level code
    };
    // The cases differ in where the time is spent: plain loops, generators, metamethods, library
    // callbacks, error handlers. Some catch errors and loop again, so cancelling must not be an
    // error the script can swallow. The long sort runs no script code while it compares, so
    // polling has to happen inside the library's own work as well.
    const std::vector<LoopCase> cases = {
        {"loop in the entry function",
         "function cpu_dump(d, a, b)\n{\n    local i = 0;\n    while (true) {\n        i++;\n    }\n}\n", "cpu_dump"},
        {"loop in a function the entry calls",
         "function spin()\n{\n    while (true) {\n        local x = 1;\n    }\n}\n"
         "function cpu_dump(d, a, b)\n{\n    spin();\n}\n", "cpu_dump"},
        {"one-line entry function calling a loop",
         "function spin()\n{\n    while (true) {\n        local x = 1;\n    }\n}\n"
         "function cpu_dump(d, a, b) { spin(); }\n", "cpu_dump"},
        {"loop resuming a generator",
         "function numbers()\n{\n    local i = 0;\n    while (true) {\n        yield i++;\n    }\n}\n"
         "function cpu_dump(d, a, b)\n{\n    local g = numbers();\n    while (true) {\n"
         "        local n = resume g;\n    }\n}\n", "cpu_dump"},
        {"loop in the top-level code", "local n = 0;\nwhile (true) {\n    n++;\n}\n", nullptr},
        {"loop that swallows the natives' cancel errors",
         "function cpu_dump(d, a, b)\n{\n    while (true) {\n        try {\n            cpu_read(d, 0, 16);\n"
         "        } catch (e) {\n        }\n    }\n}\n", "cpu_dump"},
        {"loop around a metamethod",
         "class Slow {\n    function _get(key)\n    {\n        for (local i = 0; i < 20; i++) {\n"
         "            local y = i;\n        }\n        return 1;\n    }\n}\n"
         "function cpu_dump(d, a, b)\n{\n    local s = Slow();\n    while (true) {\n        local v = s.anything;\n    }\n}\n",
         "cpu_dump"},
        {"one-line loop", "function cpu_dump(d, a, b) { while (true) {} }", "cpu_dump"},
        {"one-line top-level loop", "for (;;) {}", nullptr},
        {"loop in a sort comparator",
         "function cpu_dump(d, a, b) { [3, 2, 1].sort(function(x, y) { while (true) {} }); }", "cpu_dump"},
        {"loop in f.call(this)",
         "function spin() { while (true) {} }\nfunction cpu_dump(d, a, b) { spin.call(this); }", "cpu_dump"},
        {"loop inside a _get metamethod",
         "class Endless { function _get(key) { while (true) {} } }\n"
         "function cpu_dump(d, a, b) { local v = Endless().anything; }", "cpu_dump"},
        {"loop in an arr.map callback",
         "function cpu_dump(d, a, b) { [1, 2].map(function(x) { while (true) {} }); }", "cpu_dump"},
        {"loop after removing the debug hook",
         "function cpu_dump(d, a, b) { setdebughook(null); while (true) {} }", "cpu_dump"},
        {"loop whose catch loops again",
         "function cpu_dump(d, a, b) { try { while (true) {} } catch (e) { while (true) {} } }", "cpu_dump"},
        {"loop in the script's own error handler",
         "function cpu_dump(d, a, b) { seterrorhandler(function(e) { while (true) {} }); throw \"x\"; }",
         "cpu_dump"},
        {"long sort without a compare function",
         "function cpu_dump(d, a, b) { local x = array(1000000, 0); x.sort(); print(\"sorted\"); }", "cpu_dump"},
        {"recursion through a metamethod that swallows errors",
         "class Deep { function _get(key) { try { return this[key]; } catch (e) { while (true) {} } } }\n"
         "function cpu_dump(d, a, b) { local v = Deep().anything; }", "cpu_dump"},
    };
    for (const LoopCase &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // Set after reset(), which replaces the owner's settings, and before load(), because the
        // top-level loops must be stopped while loading.
        owner.cancelAfterPolls = 1000;
        const SQRESULT loaded = load(c.script);
        if (c.entry) {
            ASSERT_GE(loaded, 0) << owner.allLogs().toStdString();
            EXPECT_LT(call_script_function(vm, c.entry, &owner, {16, 16}), 0);
            // The unwound VM takes no further calls; it can still be closed.
            EXPECT_LT(call_script_function(vm, c.entry, &owner, {16, 16}), 0);
        } else {
            EXPECT_LT(loaded, 0);
        }
        // Shows that the script ran until the request came and did not fail earlier for some other
        // reason.
        EXPECT_GT(owner.polls, 1000);
        // Said once, as a plain line; nothing of the script runs after it.
        EXPECT_EQ(owner.logs.count(QStringLiteral("Operation cancelled.")), 1) << owner.allLogs().toStdString();
        EXPECT_FALSE(owner.allLogs().contains(QStringLiteral("AN ERROR HAS OCCURRED"))) << owner.allLogs().toStdString();
        EXPECT_FALSE(owner.logs.contains(QStringLiteral("sorted")));
    }
}

// Script files in every accepted encoding run; files the host cannot take
// as source text are refused with a line saying why, before any of it runs.
TEST_F(ScriptHost, ScriptFilesAreReadAsTextInTheirEncoding)
{
    const QString text = QStringLiteral("function test(d, a, b) { print(\"h\u00E9llo \" + a); }\n");
    const QByteArray utf8 = text.toUtf8();
    QByteArray utf16le("\xFF\xFE", 2);
    QByteArray utf16be("\xFE\xFF", 2);
    // Builds both byte orders by hand from each UTF-16 unit. The letter U+00E9 becomes E9 00 in
    // little-endian and 00 E9 in big-endian; its non-ASCII value shows whether the text was really
    // decoded.
    for (QChar c : text) {
        const ushort u = c.unicode();
        utf16le += char(u & 0xFF);
        utf16le += char(u >> 8);
        utf16be += char(u >> 8);
        utf16be += char(u & 0xFF);
    }
    struct SourceCase {
        const char *name;
        QByteArray bytes;
        const char *refusal;   // nullptr: the script runs
    };
    // Byte arrays with zeros in them are given an explicit length, as they would otherwise end at
    // the first zero. Without its byte-order mark, UTF-16 is not recognised as such; its ASCII
    // characters then bring NUL bytes, which is the reason reported.
    const std::vector<SourceCase> cases = {
        {"UTF-8", utf8, nullptr},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + utf8, nullptr},
        {"UTF-16 little-endian", utf16le, nullptr},
        {"UTF-16 big-endian", utf16be, nullptr},
        {"UTF-16 of odd length", utf16le + 'x', "it is not valid UTF-16: its length is odd."},
        {"precompiled bytecode", QByteArray("\xFA\xFA\x52\x49\x51\x53\x01\x00\x00\x00", 10),
         "it is precompiled Squirrel bytecode; only source text is accepted."},
        {"UTF-16 without its byte-order mark", utf16le.mid(2), "it contains NUL characters, which source text does not."},
        {"text with a NUL byte", "print(1);\n" + QByteArray(1, '\0') + utf8,
         "it contains NUL characters, which source text does not."},
    };
    for (const SourceCase &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        vm = create_script_vm(&owner);
        const QString path = writeScript(c.bytes);
        const SQRESULT loaded = run_script_file(vm, path.toStdString());
        if (c.refusal) {
            EXPECT_LT(loaded, 0);
            // Comparing the complete log also proves that no part of the file ran: the case with a
            // NUL byte starts with a valid print(1), whose output would appear here.
            EXPECT_EQ(owner.logs, QStringList{QStringLiteral("Cannot load the script %1: %2\n").arg(path, QLatin1String(c.refusal))});
        } else {
            ASSERT_GE(loaded, 0) << owner.allLogs().toStdString();
            EXPECT_GE(call_script_function(vm, "test", &owner, {7, 7}), 0) << owner.allLogs().toStdString();
            EXPECT_EQ(owner.logs, QStringList{QStringLiteral("h\u00E9llo 7")});
        }
    }
}

// Files that are not plain script files never block or swell the load, and
// the script's own loadfile and dofile go through the same reader.
TEST_F(ScriptHost, ScriptFilesThatAreNoTextFilesAreRefused)
{
    // Nothing ever opens the other end of this pipe, so a loader that opened it in the ordinary
    // blocking way would wait forever and hang the test.
    const QString fifo = dir.filePath(QStringLiteral("fifo.nut"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = dir.filePath(QStringLiteral("huge.nut"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that has to be refused. The file is closed at
        // the end of this block, before it is loaded.
        ASSERT_TRUE(file.resize(kMaxScriptFileSize + 1));
    }
    // The text print("in") in UTF-16 with its byte-order mark: 2 bytes for the mark and 22 for
    // eleven characters, hence the length of 24. The length is needed because of the zeros.
    const QString utf16 = writeScript(QByteArray("\xFF\xFEp\0r\0i\0n\0t\0(\0\"\0i\0n\0\"\0)\0", 24), QStringLiteral("utf16.nut"));
    const QString bytecode = writeScript(QByteArray("\xFA\xFA\x00\x00", 4), QStringLiteral("code.cnut"));
    const std::vector<std::pair<QString, QString>> cases = {
        {fifo, QStringLiteral("Cannot load the script %1: it is not a regular file.\n").arg(fifo)},
        {dir.path(), QStringLiteral("Cannot load the script %1: it is not a regular file.\n").arg(dir.path())},
        {huge, QStringLiteral("Cannot load the script %1: it is larger than 16 MiB.\n").arg(huge)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.toStdString());
        reset();
        vm = create_script_vm(&owner);
        EXPECT_LT(run_script_file(vm, c.first.toStdString()), 0);
        EXPECT_EQ(owner.logs, QStringList{c.second});
    }
    reset();
    // The UTF-16 file runs and prints. The other two are refused with errors the script can catch,
    // whose text has no line break at its end, unlike the line that run_script_file logs. The
    // files made above are still there, since reset() does not touch the folder.
    const QByteArray calls = "dofile(\"" + utf16.toUtf8() + "\");\n"
        "try { loadfile(\"" + bytecode.toUtf8() + "\"); } catch (e) { print(e); }\n"
        "try { dofile(\"" + fifo.toUtf8() + "\"); } catch (e) { print(e); }\n";
    ASSERT_GE(load(calls), 0) << owner.allLogs().toStdString();
    EXPECT_EQ(owner.logs, (QStringList{
                              QStringLiteral("in"),
                              QStringLiteral("Cannot load the script %1: it is precompiled Squirrel bytecode; "
                                             "only source text is accepted.").arg(bytecode),
                              QStringLiteral("Cannot load the script %1: it is not a regular file.").arg(fifo),
                          }));
}

// Scripts that would crash, exhaust or swell the program end with a line;
// the VM stays closable. A limit is not an error a script can catch.
TEST_F(ScriptHost, HostileScriptsEndWithALine)
{
    struct HostileCase {
        const char *name;
        QByteArray body;
        QString line;
        // A smaller memory limit for cases that grow step by step; 0: the host's.
        size_t memoryLimit;
    };
    const QString depth = QStringLiteral("The script was stopped: call depth limit of 10000 frames reached.");
    const QString memory = QStringLiteral("The script was stopped: memory limit of 512 MiB reached.");
    // Two kinds of ending are mixed here. Lines that begin with "The script was stopped" come from
    // limits, which a catch must not hold back. Bracketed lines are ordinary script errors for a
    // single bad operation. The last case frees 500000 nested arrays and then throws, so its
    // message proves the script survived the release.
    const std::vector<HostileCase> cases = {
        {"endless recursion", "local r = null;\nr = function(n) { return 1 + r(n + 1); };\nr(0);", depth, 0},
        {"recursion caught and retried",
         "local r = null;\nr = function(n) { return 1 + r(n + 1); };\n"
         "for (local i = 0; i < 3; i++) { try { r(0); } catch (e) { print(\"caught\"); } }", depth, 0},
        {"huge array", "local a = array(0x7FFFFFFF);", memory, 0},
        {"huge array with a fill value", "local a = array(0x7FFFFFFFFFFF, 1);", memory, 0},
        {"huge resize", "local a = [];\na.resize(0x7FFFFFFF);", memory, 0},
        {"size that overflows", "local a = [];\na.resize(0x7FFFFFFFFFFFFFFF);", memory, 0},
        {"doubling string", "local s = \"x\";\nwhile (true) s += s;", memory, 0},
        {"growing array", "local a = [];\nwhile (true) a.append(a.len());",
         QStringLiteral("The script was stopped: memory limit of 16 MiB reached."), size_t(16) << 20},
        {"negative array size", "local a = array(-1);", QStringLiteral("[size must be non-negative]"), 0},
        {"negative resize", "local a = [1];\na.resize(-5);", QStringLiteral("[size must be non-negative]"), 0},
        {"recursion through a metamethod",
         "class Deep { function _get(key) { return this[key]; } }\nlocal v = Deep().anything;",
         QStringLiteral("[Native stack overflow]"), 0},
        {"recursion through a sort comparator",
         "local c = null;\nc = function(x, y) { [2, 1].sort(c); return 0; };\n[2, 1].sort(c);",
         QStringLiteral("[Native stack overflow]"), 0},
        {"newthread of a native function", "newthread(print).call(\"x\");",
         QStringLiteral("[newthread takes a function written in the script]"), 0},
        {"smallest integer divided by -1", "local m = -9223372036854775807 - 1;\nprint(m / -1);",
         QStringLiteral("[integer overflow]"), 0},
        {"sort comparator that empties the array",
         "local a = [];\nfor (local i = 0; i < 100; i++) a.append(i);\na.sort(function(x, y) { a.clear(); return 0; });",
         QStringLiteral("[the array was changed while it was being sorted]"), 0},
        {"nested threads", "local f = null;\nf = function(n) { return n > 0 ? newthread(f).call(n - 1) : 0; };\nf(20000);",
         QStringLiteral("[Native stack overflow]"), 0},
        {"array extended by itself", "local a = [1, 2, 3, 4];\nwhile (true) a.extend(a);",
         QStringLiteral("The script was stopped: memory limit of 16 MiB reached."), size_t(16) << 20},
        {"clones of a big array", "local a = array(600000);\nlocal k = [];\nwhile (true) k.append(clone a);",
         QStringLiteral("The script was stopped: memory limit of 16 MiB reached."), size_t(16) << 20},
        {"nested arrays released at once",
         "local a = null;\nfor (local i = 0; i < 500000; i++) a = [a];\na = null;\nthrow \"released\";",
         QStringLiteral("[released]"), 0},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        ASSERT_GE(load("function test(d, size, size2)\n{\n" + c.body + "\nprint(\"after\");\n}\n"), 0);
        // Lowered only after the script is loaded, so the limit applies to the run. The next VM
        // must not inherit it: later cases expect the normal limit again, and the check behind the
        // loop confirms it.
        if (c.memoryLimit)
            sq_setmemorylimit(c.memoryLimit);
        EXPECT_LT(call_script_function(vm, "test", &owner, {16, 16}), 0);
        EXPECT_TRUE(owner.allLogs().contains(c.line)) << owner.allLogs().toStdString();
        EXPECT_FALSE(owner.logs.contains(QStringLiteral("after")));
        EXPECT_FALSE(owner.logs.contains(QStringLiteral("caught")));
        // Closed here and not by the next reset(), because the memory check that follows needs the
        // VM gone.
        close_script_vm(vm);
        vm = nullptr;
        // The memory of the closed VM is given back.
        EXPECT_LT(sq_memoryinuse(), size_t(1) << 20);
    }
    EXPECT_EQ(sq_getmemorylimit(), kScriptMemoryLimit);
}

TEST_F(ScriptHost, IoLibraryReadsCannotCrashTheHost)
{
    // The script opens a real ten-byte file, so both calls fail because of readblob itself and not
    // because the file is missing. A negative size is reported as such although the library is
    // absent too, so the size is checked first.
    const QByteArray open = "local f = file(\"" + writeScript("0123456789", QStringLiteral("data.bin")).toUtf8() + "\", \"rb\");\n";
    const std::vector<std::pair<QByteArray, QString>> cases = {
        // The blob library is not registered; readblob has nowhere to put data.
        {"f.readblob(4);", QStringLiteral("[the blob library is not available]")},
        {"f.readblob(-1);", QStringLiteral("[size must be non-negative]")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.constData());
        reset();
        EXPECT_LT(runBody(open + c.first), 0);
        EXPECT_TRUE(owner.allLogs().contains(c.second)) << owner.allLogs().toStdString();
    }
}

// Sources nested far beyond any real script are a compile error, not a
// machine stack overflow in the compiler.
// An operator's result is no place to assign to; the compiler once took it
// for its left operand's variable and corrupted its own state.
TEST_F(ScriptHost, AssignmentToAnOperatorResultIsACompileError)
{
    // Each expression ends in an operator's result right before an assignment. They go through
    // load(), since the script must be refused while it compiles and never run.
    for (const QByteArray &expression : {QByteArray("s + a += 1"), QByteArray("a < s += 1"), QByteArray("a || s = 1"),
                                         QByteArray("a && s -= 1"), QByteArray("a++ = 1"), QByteArray("::g-- = 1"),
                                         QByteArray("-a = 1")}) {
        SCOPED_TRACE(expression.constData());
        reset();
        EXPECT_LT(load("g <- 0;\nlocal a = 0;\nlocal s = 1;\nlocal x = " + expression + ";\n"), 0);
        EXPECT_TRUE(owner.allLogs().contains(QStringLiteral("can't assign expression"))) << owner.allLogs().toStdString();
    }
}

// A local of the enclosing function, as the operand of an operator, is
// loaded even right before an assignment, which is then a compile error;
// the compiler once left it off its target stack and read before it.
TEST_F(ScriptHost, OuterVariableBeforeAnAssignmentIsAnOperand)
{
    for (const QByteArray &expression : {QByteArray("s + ze = 1"), QByteArray("s < ze += 1"), QByteArray("s || ze = 1"),
                                         QByteArray("s in ze <- 1"), QByteArray("-ze = 1"), QByteArray("!ze -= 1"),
                                         QByteArray("typeof ze = 1"), QByteArray("clone ze = 1")}) {
        SCOPED_TRACE(expression.constData());
        reset();
        EXPECT_LT(load("function c(ze) { return function(s) { local x = " + expression + "; }; }\n"), 0);
        EXPECT_TRUE(owner.allLogs().contains(QStringLiteral("can't assign expression"))) << owner.allLogs().toStdString();
    }
    // As operands and as the place an assignment stores into, they work.
    reset();
    // Traced: ze starts at 3 and s is 2, so -3 + 2 * 3 gives 3, and adding 1 gives 4. The variable
    // is read and stored from the inner function, after the outer one has returned.
    ASSERT_GE(load("function c(ze) { return function(s) { ze = -ze + s * ze; ze += 1; return typeof ze + \" \" + ze; }; }\n"
                   "print(c(3)(2));\n"),
              0)
        << owner.allLogs().toStdString();
    EXPECT_EQ(owner.logs, QStringList{QStringLiteral("integer 4")});
}

// A shift's count is taken modulo 64 and negative values shift as their
// two's complement: what the interpreter gave on x86-64, now without the
// undefined behaviour behind it (which the sanitizer build stops on).
TEST_F(ScriptHost, ShiftsOfAnyCountAreDefined)
{
    // Worked counts: 65 becomes 1, -1 becomes 63, which moves the 1 into the sign bit, 67 becomes
    // 3 and -58 becomes 6. `>>` keeps the sign, so -8 shifted by 3 is -1, while `>>>` fills with
    // zeros and leaves the top four bits of -8, which are 15.
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"1 << 64", QStringLiteral("1")},
        {"1 << 65", QStringLiteral("2")},
        {"1 << -1", QStringLiteral("-9223372036854775808")},
        {"-0 << 100", QStringLiteral("0")},
        {"-1 << 1", QStringLiteral("-2")},
        {"-8 >> 1", QStringLiteral("-4")},
        {"-8 >> 67", QStringLiteral("-1")},
        {"-8 >>> 60", QStringLiteral("15")},
        {"0x40 >>> -58", QStringLiteral("1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.constData());
        reset();
        ASSERT_GE(runBody("print(" + c.first + ");"), 0) << owner.allLogs().toStdString();
        EXPECT_EQ(owner.logs, QStringList{c.second});
    }
}

// `base` alone is one value, not an object and a key: changing it is a
// compile error, where the compiler once read before its target stack.
// Calling through it still works.
TEST_F(ScriptHost, BaseAloneIsNoSlotToChange)
{
    const QByteArray classes = "class A { function f() { return 1; } }\n"
                               "class B extends A { function f() { return base.f() + 1; } }\n";
    for (const QByteArray &statement : {QByteArray("++base;"), QByteArray("local x = --base;"), QByteArray("local x = base++;"),
                                        QByteArray("base--;"), QByteArray("delete base;"), QByteArray("class base {}"),
                                        QByteArray("g -= ++base;")}) {
        SCOPED_TRACE(statement.constData());
        reset();
        EXPECT_LT(load("g <- 0;\n" + classes + "function h() { " + statement + " }\n"), 0);
        EXPECT_TRUE(owner.allLogs().contains(QStringLiteral("'base' cannot be modified"))) << owner.allLogs().toStdString();
    }
    reset();
    // A.f gives 1 through base and B.f adds 1, so the allowed use of `base` still prints 2.
    ASSERT_GE(load(classes + "print(B().f());\n"), 0) << owner.allLogs().toStdString();
    EXPECT_EQ(owner.logs, QStringList{QStringLiteral("2")});
}

// Nested containers kept until the VM closes are freed without recursing
// once per level.
TEST_F(ScriptHost, DeeplyNestedDataIsFreedAtClose)
{
    // The global slot keeps the outermost of a million tables alive after loading, so the chain is
    // taken apart by close_script_vm. No VM is left afterwards, so the memory in use must be
    // exactly zero.
    ASSERT_GE(load("local t = null;\nfor (local i = 0; i < 1000000; i++) t = {next = t};\n::keep <- t;\n"), 0)
        << owner.allLogs().toStdString();
    close_script_vm(vm);
    vm = nullptr;
    EXPECT_EQ(sq_memoryinuse(), 0u);
}

// A compile error leaves the compiler's frames at once: what they held (a
// for loop's step set aside while its body compiles, a name just read) is
// freed all the same. Each loop still runs its own step, however deep it
// sits.
TEST_F(ScriptHost, CompileErrorsLeaveNothingAllocated)
{
    // The three loops have different steps, so a step run by the wrong loop would change the list:
    // i takes 0 and 2, j takes 0 to 2 and k only 0, which gives six lines.
    ASSERT_GE(runBody("for (local i = 0; i < 4; i += 2)\n"
                      "    for (local j = 0; j < 3; j += 1)\n"
                      "        for (local k = 0; k < 1; k++)\n"
                      "            print(i + \",\" + j + \",\" + k);"),
              0)
        << owner.allLogs().toStdString();
    EXPECT_EQ(owner.logs, QStringList({QStringLiteral("0,0,0"), QStringLiteral("0,1,0"), QStringLiteral("0,2,0"),
                                       QStringLiteral("2,0,0"), QStringLiteral("2,1,0"), QStringLiteral("2,2,0")}));

    const QString expression = QStringLiteral("error expression expected");
    const QString control = QStringLiteral("error unexpected character(control)");
    // `+x` is no valid expression, which breaks the compilation at a chosen place inside the
    // loops. The last two cases put a control character directly behind a name, so the error comes
    // when the name has just been read.
    const std::vector<std::tuple<const char *, QByteArray, QString>> broken = {
        {"for loop body", "for (local a = 0; a < 4; a += 1) print(+x);\n", expression},
        {"innermost of three for loops",
         "for (local a = 0; a < 4; a += 1) for (local b = 0; b < 4; b++) for (local c = 0; c < 4; c -= 1) +x;\n",
         expression},
        {"for loop body after an inner loop that compiled",
         "for (local a = 0; a < 4; a += 1) { for (local b = 0; b < 4; b++) print(b); print(+x); }\n", expression},
        {"for loop in a function",
         "function cpu_dump(d, size, size2) { cpu_write(d, 0xA130F1, 0);\n"
         "  for (local a = 0; a < size; a += 0x40000) cpu_read(d, a, +x40000); }\n",
         expression},
        {"control character after a parameter's name", "function cpu_dump(d\x08, size, size2) {}\n", control},
        {"control character after a local's name", "local name\x01 = 1;\n", control},
    };
    for (const auto &c : broken) {
        SCOPED_TRACE(std::get<0>(c));
        reset();
        // Measured after reset() has closed the previous VM, so it is the level without any VM.
        // Closing the failed one must bring the memory back to exactly this value.
        const SQUnsignedInteger before = sq_memoryinuse();
        EXPECT_LT(load(std::get<1>(c)), 0);
        EXPECT_TRUE(owner.allLogs().contains(std::get<2>(c))) << owner.allLogs().toStdString();
        close_script_vm(vm);
        vm = nullptr;
        EXPECT_EQ(sq_memoryinuse(), before);
    }
}

TEST_F(ScriptHost, DeeplyNestedSourcesAreCompileErrors)
{
    const int n = 30000;
    const QString nested = QStringLiteral("error the source is nested too deeply");
    // Chains that hold a value per level run out of registers first.
    const QString registers = QStringLiteral("error internal compiler error: too many locals");
    // Built with 30000 levels each. Which of the two messages appears depends on which limit is
    // met first; both must arrive as normal compile errors.
    const std::vector<std::tuple<const char *, QByteArray, QString>> cases = {
        {"parentheses", "local x = " + QByteArray(n, '(') + "1" + QByteArray(n, ')') + ";\n", nested},
        {"unary minus", "local x = " + QByteArray(n, '-') + "1;\n", nested},
        {"blocks", QByteArray(n, '{') + QByteArray(n, '}') + "\n", nested},
        {"array literals", "local x = " + QByteArray(n, '[') + QByteArray(n, ']') + ";\n", nested},
        {"tables", "local x = " + QByteArray("{a=").repeated(n) + "1" + QByteArray(n, '}') + ";\n", registers},
        {"functions", QByteArray("function f() {").repeated(n) + QByteArray(n, '}') + "\n", nested},
        {"or chain", "local x = 1" + QByteArray("||1").repeated(n) + ";\n", registers},
        {"call arguments", "local x = " + QByteArray("print(").repeated(n) + QByteArray(n, ')') + ";\n", registers},
        {"ternaries", "local x = " + QByteArray("1?1:").repeated(n) + "1;\n", registers},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::get<0>(c));
        reset();
        EXPECT_LT(load(std::get<1>(c)), 0);
        // The log is cut to 400 characters so that a failure does not print a huge text.
        EXPECT_TRUE(owner.allLogs().contains(std::get<2>(c))) << owner.allLogs().left(400).toStdString();
    }
    // Real scripts nest a few levels; a hundred is still fine.
    reset();
    EXPECT_GE(load("local x = " + QByteArray(100, '(') + "1" + QByteArray(100, ')') + ";\nprint(x);\n"), 0)
        << owner.allLogs().toStdString();
    EXPECT_EQ(owner.logs, QStringList{QStringLiteral("1")});
}

TEST_F(ScriptHost, EntryThatIsNoFunctionIsRefused)
{
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"cpu_dump <- 5;", QStringLiteral("an integer")},
        {"class cpu_dump { constructor(d, a, b) { ::print(\"constructed\"); } }", QStringLiteral("a class")},
        {"cpu_dump <- {};", QStringLiteral("a table")},
        {"cpu_dump <- null;", QStringLiteral("null")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.constData());
        reset();
        ASSERT_GE(load(c.first), 0) << owner.allLogs().toStdString();
        // -2 means that the name exists but is not a function, while a missing name gives -1. The
        // class case shows that the host does not construct an object by calling it: "constructed"
        // is not in the log.
        EXPECT_EQ(call_script_function(vm, "cpu_dump", &owner, {16, 16}), -2);
        EXPECT_EQ(owner.logs, QStringList{QStringLiteral("The script's cpu_dump is %1, not a function.").arg(c.second)});
    }
}

TEST_F(ScriptHost, DeviceFailureIsRememberedForTheWorker)
{
    // The last column is the address script_device_failure reports. It is -1 when nothing failed,
    // because 0 is a valid address. A read that is one byte short counts as a failure just like
    // one that delivers nothing.
    const std::vector<std::tuple<const char *, int, int, int64_t>> cases = {
        // body, read shortfall, write shortfall, address
        {"cpu_read(d, 0x1D0000, 1024);", -1, 0, 0x1D0000},
        {"cpu_read(d, 0x1D0000, 1024);", 1, 0, 0x1D0000},
        {"cpu_write(d, 0xA130F3, 1);", 0, -1, 0xA130F3},
        {"cpu_read(d, 0, 1024);", 0, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::get<0>(c));
        reset();
        device.readShortfall = std::get<1>(c);
        device.writeShortfall = std::get<2>(c);
        // The result is ignored on purpose: three of the cases fail and the last succeeds, and the
        // remembered address is what is compared.
        runBody(std::get<0>(c));
        EXPECT_EQ(script_device_failure(vm), std::get<3>(c));
    }
}

// Types 0 and 1 have scripts of their own. The other values tried, including 3 and -1, fall back
// to homebrew.nut, and the path puts the file into the mapper folder below the given one.
TEST(MapperChoice, TypeSelectsTheScript)
{
    const std::vector<std::pair<int, QString>> cases = {
        {0, "normal.nut"}, {1, "ssf2.nut"}, {2, "homebrew.nut"}, {3, "homebrew.nut"}, {-1, "homebrew.nut"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mapper_script_file(c.first), c.second) << c.first;
        EXPECT_EQ(mapper_script_path(QStringLiteral("/opt/md"), c.first), QStringLiteral("/opt/md/mapper/") + c.second);
    }
}

} // namespace
