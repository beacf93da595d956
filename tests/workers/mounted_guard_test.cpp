// The reader through a mdreader-sim mount, held by another process: the
// operations refuse at once.

#include "device/reader_link.h"
#include "script/mapper_choice.h"
#include "support/lock_holder_process.h"
#include "support/outcome_name.h"
#include "support/sim_mount.h"
#include "workers/dump_job.h"
#include "workers/info_report.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

using MountedGuard = SimMountTest;

// A second process holds the reader, from another session: a dump and the
// Info report both stop before sending anything, with a line naming that
// process.
TEST_F(MountedGuard, ReaderHeldByAnotherProcess)
{
    mount({"--cart", "plain:1M"});
    if (IsSkipped() || HasFatalFailure())
        return;
    // The holder runs as a cron job or sudo would: without a runtime folder.
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    unsetenv("XDG_RUNTIME_DIR");
    LockHolderProcess holder;
    const bool started = holder.start(dir);
    if (!runtime.empty())
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ASSERT_TRUE(started);
    const QString busyLine = QStringLiteral("The reader is busy: lock_holder (pid %1) is using it; "
                                            "try again when it has ended.").arg(holder.pid());

    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    DumpJob thread;
    QStringList lines;
    std::optional<Outcome> verdict;
    QObject::connect(&thread, &DumpJob::log, &thread, [&](MessageKind, const QString &line) { lines << line; },
                     Qt::DirectConnection);
    QObject::connect(&thread, &DumpJob::finished, &thread, [&](Outcome outcome) { verdict = outcome; },
                     Qt::DirectConnection);
    thread.settings.script = mapper_script_path(QCoreApplication::applicationDirPath(), 0);
    thread.settings.output = out.filePath(QStringLiteral("held.md"));
    thread.settings.operation = Operation::RomDump;
    thread.settings.romSize = 1u << 20;
    thread.startDump();
    ASSERT_TRUE(thread.wait(60000));
    EXPECT_EQ(verdict, Outcome::Failed);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Reading data from ROM to file:\n") + thread.settings.output,
                                  busyLine}));
    EXPECT_FALSE(QFile::exists(thread.settings.output));

    QStringList reportLines;
    ReaderLink reportLink(current_platform());
    const InfoReport report = run_info_report({[&](MessageKind, const QString &line) { reportLines << line; },
                                               [&] { reportLines << QStringLiteral("[section break]"); }},
                                              nullptr, reportLink);
    EXPECT_EQ(report.outcome, InfoReport::ReaderBusy);
    EXPECT_EQ(reportLines, QStringList{busyLine});

    ASSERT_TRUE(holder.release());
    lines.clear();
    thread.startDump();
    ASSERT_TRUE(thread.wait(60000));
    EXPECT_EQ(verdict, Outcome::Succeeded) << lines.join('|').toStdString();
}

} // namespace
