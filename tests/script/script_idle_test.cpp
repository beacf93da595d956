// A script that asks the reader for nothing is ended once the idle limit
// has passed since its start or its last request, with a line saying so;
// prints are no progress, and a request that the reader is slow to answer
// counts as one. The limit is the run request's, short here.

#include "script/script_process.h"
#include "support/case_name.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

namespace {

constexpr int kLimitMs = 1000;
constexpr int32_t kSize = 64 * 1024;

class Owner final : public ScriptOwner
{
public:
    explicit Owner(int readMs) : readMs(readMs) {}

    int32_t scriptRoom() const override { return kSize - done; }
    int32_t scriptRead(uint32_t, uint32_t length) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(readMs));
        done += int32_t(length);
        return int32_t(length);
    }
    int32_t scriptWrite(const int32_t *, const int32_t *, int count) override { return count * 512; }
    int32_t scriptReadByte(uint32_t) override { return 0; }
    int32_t scriptAppend(const uint8_t *, uint32_t count) override
    {
        done += int32_t(count);
        return int32_t(count);
    }
    void scriptLog(const std::string &) override {}
    void scriptError(const std::string &text) override { errors << QString::fromStdString(text); }
    bool scriptCancelRequested() const override { return false; }

    QStringList errors;

private:
    int readMs;
    int32_t done = 0;
};

struct IdleCase {
    const char *name;
    const char *body; // of cpu_dump(d, size, unused)
    int readMs;       // each read takes this long
    bool ended;       // by the limit; otherwise the script completes
};

void PrintTo(const IdleCase &c, std::ostream *out)
{
    *out << c.name;
}

const IdleCase kIdleCases[] = {
    {"a loop that asks for nothing", "while (true) {}", 0, true},
    {"a loop that only prints", "while (true) print(\"still here\");", 0, true},
    {"a loop after a read", "cpu_read(d, 0, 0x100); while (true) {}", 0, true},
    {"reads all along, longer in all than the limit", "for (local i = 0; i < 512; i++) cpu_read(d, i * 128, 128);",
     3, false},
    {"one read slower than the limit", "cpu_read(d, 0, size);", 2 * kLimitMs, false},
};

class IdleLimit : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleLimit, EndsAScriptThatAsksForNothing)
{
    const IdleCase &c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("idle.nut"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("function cpu_dump(d, size, unused)\n{\n    ") + c.body + "\n}\n");
    file.close();

    Owner owner(c.readMs);
    ScriptRunRequest request;
    request.script = path;
    request.entry = QStringLiteral("cpu_dump");
    request.size = kSize;
    request.readable = QStringList{folder.path()};
    request.idleLimitMs = kLimitMs;
    QElapsedTimer clock;
    clock.start();
    const ScriptRunResult result = run_script_process(request, owner);
    // Only a guard against a hang: the limit and the stop's grace, and room.
    EXPECT_LT(clock.elapsed(), 30000);

    const QString line = QStringLiteral("The script asked the reader for nothing for 1 s and was ended: a mapper "
                                        "script that neither reads nor writes the cartridge for that long is stuck.");
    if (c.ended) {
        EXPECT_EQ(result.outcome, ScriptOutcome::Failed);
        EXPECT_EQ(owner.errors, QStringList{line});
        EXPECT_GE(clock.elapsed(), kLimitMs);
    } else {
        EXPECT_EQ(result.outcome, ScriptOutcome::Completed) << owner.errors.join('\n').toStdString();
        EXPECT_FALSE(owner.errors.contains(line));
        EXPECT_GT(clock.elapsed(), kLimitMs); // the run itself was longer than the limit
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, IdleLimit, ::testing::ValuesIn(kIdleCases),
                         [](const ::testing::TestParamInfo<IdleCase> &info) { return case_name(info.param.name); });

} // namespace
