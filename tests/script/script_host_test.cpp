// The script host against fake dev_read/dev_write slots and a fake owner.

#include "device/device.h"
#include "script/mapper_choice.h"
#include "script/script_host.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>
#include <utility>
#include <vector>

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Pair = std::pair<int32_t, int32_t>;

// The cartridge behind the fake slots: byte A of the bus is A * 7 + (A >> 8).
uint8_t bus_byte(uint32_t address)
{
    return uint8_t(address * 7 + (address >> 8));
}

struct FakeDevice {
    struct Read {
        uint32_t address;
        uint32_t length;
    };
    std::vector<Read> reads;
    std::vector<std::vector<Pair>> batches;
    // Bytes short of every read; -1: deliver nothing.
    int readShortfall = 0;
    // Blocks short of every batch; -1: take nothing.
    int writeShortfall = 0;
};

FakeDevice device;

int fake_read(uint32_t address, void *dest, uint32_t length)
{
    device.reads.push_back({address, length});
    if (device.readShortfall < 0)
        return 0;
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
    device.batches.push_back(batch);
    if (device.writeShortfall < 0)
        return 0;
    return (count - device.writeShortfall) * 512;
}

class FakeOwner : public ScriptOwner
{
public:
    explicit FakeOwner(int32_t size) : buffer(size_t(size), 0xEE) {}

    uint8_t *scriptBuffer() override { return buffer.data(); }
    int32_t scriptBufferSize() const override { return int32_t(buffer.size()); }
    int32_t scriptBytesDone() const override { return done; }
    void addScriptBytes(int32_t count) override { done += count; }
    void scriptLog(const QString &text) override
    {
        logs << text;
        if (text == cancelOnLog)
            cancel = true;
    }
    void scriptProgress(int ile, int max) override { progress.emplace_back(ile, max); }
    bool scriptCancelRequested() const override
    {
        ++polls;
        return cancel || (cancelAfterPolls >= 0 && polls > cancelAfterPolls);
    }

    QString allLogs() const { return logs.join(QString()); }

    std::vector<uint8_t> buffer;
    int32_t done = 0;
    QStringList logs;
    std::vector<Pair> progress;
    bool cancel = false;
    // The request arrives once it has been polled this often, or once the
    // script prints this text.
    int cancelAfterPolls = -1;
    QString cancelOnLog;
    mutable int polls = 0;
};

class ScriptHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = FakeDevice();
        dev_read = fake_read;
        dev_write = fake_write;
        ASSERT_TRUE(dir.isValid());
    }

    void TearDown() override
    {
        if (vm)
            close_script_vm(vm);
    }

    // A fresh VM, device and owner for the next case of a table.
    void reset()
    {
        if (vm)
            close_script_vm(vm);
        vm = nullptr;
        device = FakeDevice();
        owner = FakeOwner(4096);
    }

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
        vm = create_script_vm(&owner);
        register_native(vm, "cpu_read", cpu_read);
        register_native(vm, "cpu_write", cpu_write);
        return run_script_file(vm, QFile::encodeName(writeScript(source)).constData());
    }

    // Runs `body` as the body of test(d, size, size2) with size 2048.
    SQRESULT runBody(const QByteArray &body)
    {
        EXPECT_GE(load("function test(d, size, size2)\n{\n" + body + "\n}\n"), 0);
        return call_script_function(vm, "test", &owner, {2048, 2048});
    }

    QTemporaryDir dir;
    FakeOwner owner{4096};
    HSQUIRRELVM vm = nullptr;
};

struct NativeCase {
    const char *call;
    const char *error;   // nullptr: the call succeeds
    size_t reads;
    std::vector<std::vector<Pair>> batches;
};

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
    };
    for (const NativeCase &c : cases) {
        SCOPED_TRACE(c.call);
        reset();
        const SQRESULT result = runBody(QByteArray(c.call));
        if (c.error) {
            EXPECT_LT(result, 0);
            EXPECT_TRUE(owner.allLogs().contains(QStringLiteral("[%1]").arg(QLatin1String(c.error))))
                << owner.allLogs().toStdString();
        } else {
            EXPECT_GE(result, 0) << owner.allLogs().toStdString();
        }
        EXPECT_EQ(device.reads.size(), c.reads);
        EXPECT_EQ(device.batches, c.batches);
    }
}

TEST_F(ScriptHost, CpuWriteTakesWholePairsUpToTen)
{
    std::vector<Pair> twelve;
    QByteArray twelveCall = "cpu_write(d";
    for (int i = 0; i < 12; ++i) {
        twelveCall += ", " + QByteArray::number(0x100 + i) + ", " + QByteArray::number(i);
        if (i < 10)
            twelve.emplace_back(0x100 + i, i);
    }
    twelveCall += ")";
    const std::vector<std::pair<QByteArray, std::vector<Pair>>> cases = {
        {"cpu_write(d, 1, 2)", {{1, 2}}},
        {"cpu_write(d, 1, 2, 3)", {{1, 2}}},
        {"cpu_write(d, 0xA130F1, 1, 0xA130F3, 8)", {{0xA130F1, 1}, {0xA130F3, 8}}},
        {twelveCall, twelve},
        // Integers reach the host cut to 32 bits.
        {"cpu_write(d, 0x1A130F1, 0x123456789)", {{0x1A130F1, 0x23456789}}},
        {"cpu_write(d, -1, -2)", {{-1, -2}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first.constData());
        reset();
        EXPECT_GE(runBody(c.first), 0) << owner.allLogs().toStdString();
        ASSERT_EQ(device.batches.size(), 1u);
        EXPECT_EQ(device.batches[0], c.second);
    }
}

TEST_F(ScriptHost, CpuReadAppendsBackToBackAndReportsProgress)
{
    ASSERT_GE(runBody("cpu_read(d, 0, 1024);\ncpu_read(d, 4096, 1024);"), 0) << owner.allLogs().toStdString();
    EXPECT_EQ(owner.done, 2048);
    for (uint32_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(owner.buffer[i], bus_byte(i)) << i;
        ASSERT_EQ(owner.buffer[1024 + i], bus_byte(4096 + i)) << i;
    }
    EXPECT_EQ(owner.buffer[2048], 0xEE);
    EXPECT_EQ(owner.progress, (std::vector<Pair>{{1024, 4096}, {2048, 4096}}));
}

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
        EXPECT_EQ(device.reads.size(), 1u);
        EXPECT_EQ(owner.done, 1024);
        EXPECT_EQ(owner.buffer[1024], 0xEE);
    }
    // Filling the buffer exactly is allowed.
    reset();
    EXPECT_GE(runBody("cpu_read(d, 0, 1024);\ncpu_read(d, 0x1000, 3072);\ncpu_read(d, 0, 0);"), 0)
        << owner.allLogs().toStdString();
    EXPECT_EQ(owner.done, 4096);
}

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

TEST_F(ScriptHost, EveryPrintIsOneLogEntryCutTo1023Bytes)
{
    ASSERT_GE(runBody("print(\"abc\");\nprint(\"d\\ne\");\nlocal s = \"\";\nfor (local i = 0; i < 1100; i++) s += \"x\";\nprint(s);"), 0);
    ASSERT_EQ(owner.logs.size(), 3);
    EXPECT_EQ(owner.logs[0], QStringLiteral("abc"));
    EXPECT_EQ(owner.logs[1], QStringLiteral("d\ne"));
    EXPECT_EQ(owner.logs[2], QString(1023, QLatin1Char('x')));
}

TEST_F(ScriptHost, RuntimeErrorIsReportedWithCallStackAndFails)
{
    EXPECT_LT(runBody("local here = 41;\nthrow \"broken mapper\";"), 0);
    const QString logs = owner.allLogs();
    EXPECT_TRUE(logs.contains(QStringLiteral("[broken mapper]"))) << logs.toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("*FUNCTION [test()]"))) << logs.toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("[here] 41"))) << logs.toStdString();
}

TEST_F(ScriptHost, CallLeavesTheStackAsFound)
{
    ASSERT_GE(load("function ok(d, a, b) { return a + b; }\nfunction bad(d, a, b) { throw \"no\"; }\n"), 0);
    const SQInteger top = sq_gettop(vm);
    EXPECT_EQ(call_script_function(vm, "absent", &owner, {1, 2}), -1);
    EXPECT_EQ(sq_gettop(vm), top);
    EXPECT_TRUE(owner.logs.isEmpty());
    EXPECT_GE(call_script_function(vm, "ok", &owner, {1, 2}), 0);
    EXPECT_EQ(sq_gettop(vm), top);
    EXPECT_LT(call_script_function(vm, "bad", &owner, {1, 2}), 0);
    EXPECT_EQ(sq_gettop(vm), top);
}

TEST_F(ScriptHost, EntryFunctionGetsTheOwnerAndTheIntegers)
{
    ASSERT_GE(load("function f(d, a, b) { print(a + \" \" + b + \" \" + (this == getroottable())); cpu_read(d, 0, 16); }\n"), 0);
    EXPECT_GE(call_script_function(vm, "f", &owner, {5242880, -7}), 0) << owner.allLogs().toStdString();
    EXPECT_EQ(owner.logs, QStringList{QStringLiteral("5242880 -7 true")});
    EXPECT_EQ(owner.done, 16);
}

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
    EXPECT_LT(run_script_file(vm, QFile::encodeName(path).constData()), 0);
    EXPECT_TRUE(owner.allLogs().contains(path + QStringLiteral(" line = (3) column = (16) : error expression expected")))
        << owner.allLogs().toStdString();
}

TEST_F(ScriptHost, MissingScriptFileFails)
{
    vm = create_script_vm(&owner);
    EXPECT_LT(run_script_file(vm, QFile::encodeName(dir.filePath(QStringLiteral("none.nut"))).constData()), 0);
}

TEST_F(ScriptHost, VmWithoutOwnerDropsItsOutput)
{
    vm = create_script_vm(nullptr);
    register_native(vm, "cpu_read", cpu_read);
    const QString path = writeScript("print(\"lost\");\nfunction f(d, a, b) { cpu_read(d, 0, 16); }\n");
    EXPECT_GE(run_script_file(vm, QFile::encodeName(path).constData()), 0);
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
        EXPECT_TRUE(owner.allLogs().contains(QStringLiteral("[operation cancelled]"))) << owner.allLogs().toStdString();
        EXPECT_TRUE(device.reads.empty());
        EXPECT_TRUE(device.batches.empty());
    }
}

// Scripts that would run forever without a cancel request; the request
// arrives after the owner has been polled 1000 times.
TEST_F(ScriptHost, CancelStopsScriptsThatNeverCallANative)
{
    struct LoopCase {
        const char *name;
        QByteArray script;
        const char *entry;   // nullptr: the loop is in the top-level code
    };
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
    };
    for (const LoopCase &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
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
        EXPECT_GT(owner.polls, 1000);
    }
}

// A request that arrives inside a metamethod takes effect once the script is
// back in the frames the host called.
TEST_F(ScriptHost, CancelLeavesAMetamethodToFinishFirst)
{
    owner.cancelOnLog = QStringLiteral("metamethod start");
    ASSERT_GE(load("class Slow {\n    function _get(key)\n    {\n        ::print(\"metamethod start\");\n"
                   "        for (local i = 0; i < 100; i++) {\n            local y = i;\n        }\n"
                   "        ::print(\"metamethod done\");\n        return 1;\n    }\n}\n"
                   "function cpu_dump(d, a, b)\n{\n    local s = Slow();\n    local v = s.anything;\n"
                   "    print(\"after\");\n}\n"),
              0);
    EXPECT_LT(call_script_function(vm, "cpu_dump", &owner, {16, 16}), 0);
    EXPECT_EQ(owner.logs, (QStringList{QStringLiteral("metamethod start"), QStringLiteral("metamethod done")}));
}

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
