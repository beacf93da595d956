// The script's process as the dump starts it on Windows: in its job, ended
// with the job, holding the link. The job's limits (one process, memory)
// and the low integrity level are set by calls that must succeed for the
// process to start at all; Wine neither enforces nor reports them, so their
// effect shows on Windows alone.

#include "script/script_spawn_windows.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <io.h>

namespace {

class ScriptSpawn : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptRunRequest request;
        request.script = QCoreApplication::applicationDirPath() + QStringLiteral("/mapper/normal.nut");
        request.entry = QStringLiteral("cpu_dump");
        request.size = 512;
        request.input = QByteArray("save bytes");
        QString failed;
        ASSERT_EQ(spawn_script_runner(request, spawned, failed), 0u) << failed.toStdString();
    }
    void TearDown() override
    {
        if (spawned.job) {
            TerminateJobObject(spawned.job, 1);
            WaitForSingleObject(spawned.process, 5000);
        }
        for (HANDLE handle : {spawned.process, spawned.job, spawned.stop, spawned.output}) {
            if (handle && handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        }
        if (spawned.link >= 0)
            _close(spawned.link);
    }
    SpawnedScript spawned;
};

TEST_F(ScriptSpawn, RunsInItsJob)
{
    BOOL inJob = FALSE;
    ASSERT_TRUE(IsProcessInJob(spawned.process, spawned.job, &inJob));
    EXPECT_TRUE(inJob);
}

// The dump's end, however it comes, closes the job's handle: the process
// goes with it.
TEST_F(ScriptSpawn, EndsWhenTheJobsHandleCloses)
{
    EXPECT_EQ(WaitForSingleObject(spawned.process, 0), DWORD(WAIT_TIMEOUT));
    CloseHandle(spawned.job);
    spawned.job = nullptr;
    EXPECT_EQ(WaitForSingleObject(spawned.process, 5000), DWORD(WAIT_OBJECT_0));
}

TEST_F(ScriptSpawn, TheLinkIsTheServerEndOfAMessagePipe)
{
    DWORD flags = 0;
    ASSERT_TRUE(GetNamedPipeInfo(reinterpret_cast<HANDLE>(_get_osfhandle(spawned.link)), &flags, nullptr, nullptr,
                                 nullptr));
    EXPECT_TRUE(flags & PIPE_TYPE_MESSAGE);
    EXPECT_TRUE(flags & PIPE_SERVER_END);
    EXPECT_EQ(GetFileType(spawned.output), DWORD(FILE_TYPE_PIPE));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
