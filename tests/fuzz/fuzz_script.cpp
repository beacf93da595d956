// Mapper scripts are files the user drops into a folder: any bytes must
// decode and compile, or fail with a message, never take the program down.
// What compiles is then run the way a dump runs it, in the script's own
// process with a short budget, against a reader that always answers: it
// must end as a script (done, failed or stopped), never by a crash of the
// interpreter, which the process would otherwise hide.
#include "script/script_host.h"
#include "script/script_process.h"
#include "script/script_source.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Long enough for a seed to reach the interpreter's limits, short enough
// for a fuzzer.
constexpr qint64 kBudgetMs = 300;
constexpr int32_t kDumpSize = 64 * 1024;

class FuzzOwner final : public ScriptOwner
{
public:
    FuzzOwner() { clock.start(); }

    int32_t scriptRoom() const override { return kDumpSize - done; }
    int32_t scriptRead(uint32_t, uint32_t length) override
    {
        done += int32_t(length);
        return int32_t(length);
    }
    int32_t scriptWrite(const int32_t *, const int32_t *, int count) override { return count * 512; }
    int32_t scriptReadByte(uint32_t address) override { return int32_t(address & 0xFF); }
    int32_t scriptAppend(const uint8_t *, uint32_t count) override
    {
        done += int32_t(count);
        return int32_t(count);
    }
    void scriptLog(const std::string &) override {}
    void scriptError(const std::string &text) override
    {
        if (errors.size() < 200)
            errors << QString::fromStdString(text);
    }
    bool scriptCancelRequested() const override { return clock.elapsed() > kBudgetMs; }

    // The process did not end as a script does.
    bool crashed() const
    {
        for (const QString &line : errors) {
            if (line.contains(QLatin1String("The script's process ended with"))
                || line.contains(QLatin1String("broke the link")))
                return true;
        }
        return false;
    }

    QStringList errors;

private:
    QElapsedTimer clock;
    int32_t done = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const ScriptSource source = decode_script_source(bytes.toStdString());
    if (!source.error.empty())
        return 0;
    HSQUIRRELVM v = create_script_vm(nullptr);
    const bool compiled =
        SQ_SUCCEEDED(sq_compilebuffer(v, source.text.data(), SQInteger(source.text.size()), "fuzz.nut", SQTrue));
    if (compiled)
        sq_pop(v, 1);
    close_script_vm(v);
    if (!compiled)
        return 0;

    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("fuzz.nut"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    FuzzOwner owner;
    run_script_process({path, QStringLiteral("cpu_dump"), kDumpSize, {folder.path()}}, owner);
    if (owner.crashed()) {
        for (const QString &line : owner.errors)
            std::fprintf(stderr, "%s\n", qPrintable(line));
        std::abort();
    }
    return 0;
}
