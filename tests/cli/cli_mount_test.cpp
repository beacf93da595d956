// mdreader-cli finding a reader mounted by mdreader-sim through --reader,
// with MDREADER_VOLUMES empty, exactly as a user names a reader's drive.

#include "support/sim_mount.h"

#include <QCoreApplication>
#include <QProcess>

namespace {

class CliMountTest : public SimMountTest {
protected:
    // Runs mdreader-cli with MDREADER_VOLUMES set but empty; the exit status,
    // -1 when it did not end by itself.
    int run(const QStringList &arguments, QString *out)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(MDREADER_CLI_EXE), arguments);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        *out = QString::fromLocal8Bit(process.readAllStandardOutput());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

TEST_F(CliMountTest, ReaderNamedByItsMountPoint)
{
    mount({"--cart", "plain:1M"});
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString mountPoint = QString::fromStdString(dir);
    QString out;
    // The reader is found only where --reader says, before or after the command.
    EXPECT_EQ(run({QStringLiteral("info")}, &out), 1);
    EXPECT_EQ(run({QStringLiteral("--reader"), mountPoint, QStringLiteral("info")}, &out), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("Size: 1024KB"))) << out.toStdString();
    EXPECT_EQ(run({QStringLiteral("info"), QStringLiteral("--reader=/nonexistent-reader-folder"),
                   QStringLiteral("--reader"), mountPoint},
                  &out),
              2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
