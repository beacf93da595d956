// Where the bytes of a dump go: every kind of output target, and what is
// left of it afterwards.

#include "workers/output_file.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

// 3000 bytes, less than a Linux pipe holds by default, so the stream tests can write the whole
// block first and read it afterwards in the same thread without blocking.
const QByteArray kData = QByteArray("ROM").repeated(1000);

// A file that cannot be opened gives a marker text instead of an empty array, so a missing file
// cannot pass for an empty one and the failed comparison shows what happened.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The assertions return from this helper only; the calling test goes on with its failure recorded.
void write_file(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // Set with chmod after the bytes are written: chmod ignores the umask, so the mode is exactly
    // the one asked for, and a mode such as 0444 cannot get in the way of the write.
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Does not follow a symlink at the end of the path, so a link can be told from its target. The
// result of lstat is not looked at: for a path that does not exist the struct stays zero, and
// every S_IS test on it is false.
struct stat lstat_of(const QString &path)
{
    struct stat st = {};
    lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// The effective user decides what the kernel permits, so the rows on read-only targets take their
// expected result from it.
bool is_root()
{
    return geteuid() == 0;
}

// The members are public because the row functions reach them through an OutputFile reference,
// which protected access from the derived test class would not allow. Each test gets a fresh
// folder, removed with the fixture.
class OutputFile : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The umask belongs to the whole process, so the old one is kept for TearDown. With 022 an
        // ordinary new file gets 0666 & ~022 = 0644, the mode the rows expect.
        oldMask = umask(022);
    }
    void TearDown() override { umask(oldMask); }

    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    // For names outside Latin-1. Targets builds two from U+30B2, which takes three bytes in UTF-8:
    // 82 of them and ".md" make 249 bytes, over the limit of 246, while 80 of them make 243 and
    // fit.
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    mode_t oldMask = 0;
};

// One row: how the target is made, then what must hold after the write.
struct TargetCase {
    const char *name;
    std::function<QString(OutputFile &)> make; // returns the path handed to the writer
    // The result expected of write_output(). resolve_output() may still succeed where this is
    // false.
    bool written;
    const char *reason; // when not written
    // Runs after a refused write as well, to show that what was there is unharmed.
    std::function<void(OutputFile &)> check;
    ExistingOutput existing = ExistingOutput::Replace;
    // What turns up at the path after it was checked and before the bytes
    // are written, as another process may do while a dump runs.
    std::function<void(OutputFile &)> appear = nullptr;
};

// The rows share one folder and run in order, so each uses names of its own; a name used twice
// would turn a "new file" row into a replacement.
TEST_F(OutputFile, Targets)
{
    const TargetCase cases[] = {
        {"new file", [](OutputFile &t) { return t.path("new.md"); }, true, "",
         [](OutputFile &t) {
             EXPECT_EQ(contents(t.path("new.md")), kData);
             // The mask drops the file type and keeps the permission, setuid, setgid and sticky
             // bits.
             EXPECT_EQ(lstat_of(t.path("new.md")).st_mode & 07777, 0644u);
         }},
        {"existing file keeps mode and owner",
         [](OutputFile &t) {
             // 0640 is not what a new file would get under the umask, so a replacement that failed
             // to take over the mode would show.
             write_file(t.path("old.md"), "old", 0640);
             if (is_root()) {
                 // Only root can give a file away. For another user the file already has the owner
                 // that is expected below.
                 EXPECT_EQ(chown(QFile::encodeName(t.path("old.md")).constData(), 65534, 65534), 0);
             }
             return t.path("old.md");
         },
         true, "",
         [](OutputFile &t) {
             const struct stat st = lstat_of(t.path("old.md"));
             EXPECT_EQ(contents(t.path("old.md")), kData);
             EXPECT_EQ(st.st_mode & 07777, 0640u);
             EXPECT_EQ(st.st_uid, is_root() ? 65534u : geteuid());
         }},
        {"existing read-only file",
         [](OutputFile &t) {
             write_file(t.path("ro.md"), "old", 0444);
             return t.path("ro.md");
         },
         // Only root may write a file whose mode forbids it.
         is_root(), "Permission denied",
         [](OutputFile &t) {
             EXPECT_EQ(contents(t.path("ro.md")), is_root() ? kData : QByteArray("old"));
             // The mode stays the same in both outcomes, also when root has replaced the contents.
             EXPECT_EQ(lstat_of(t.path("ro.md")).st_mode & 07777, 0444u);
         }},
        {"symlink is written through",
         [](OutputFile &t) {
             write_file(t.path("target.md"), "old", 0600);
             // A relative link: it counts from the folder the link is in, not from the working
             // directory of the test.
             EXPECT_EQ(symlink("target.md", QFile::encodeName(t.path("link.md")).constData()), 0);
             return t.path("link.md");
         },
         true, "",
         [](OutputFile &t) {
             // Renaming a finished file onto the link's own path would leave a regular file here
             // and the old bytes in target.md.
             EXPECT_TRUE(S_ISLNK(lstat_of(t.path("link.md")).st_mode));
             EXPECT_EQ(QFile::symLinkTarget(t.path("link.md")), t.path("target.md"));
             EXPECT_EQ(contents(t.path("target.md")), kData);
             EXPECT_EQ(lstat_of(t.path("target.md")).st_mode & 07777, 0600u);
         }},
        {"dangling symlink creates its target",
         [](OutputFile &t) {
             // Here the link holds an absolute path, to a file that does not exist yet.
             EXPECT_EQ(symlink(QFile::encodeName(t.path("made.md")).constData(),
                               QFile::encodeName(t.path("dangling.md")).constData()), 0);
             return t.path("dangling.md");
         },
         true, "",
         [](OutputFile &t) {
             EXPECT_TRUE(S_ISLNK(lstat_of(t.path("dangling.md")).st_mode));
             EXPECT_EQ(contents(t.path("made.md")), kData);
         }},
        {"symlink loop",
         [](OutputFile &t) {
             // The link names itself, so following it never arrives at a file.
             EXPECT_EQ(symlink("loop.md", QFile::encodeName(t.path("loop.md")).constData()), 0);
             return t.path("loop.md");
         },
         false, "Too many levels of symbolic links",
         [](OutputFile &t) { EXPECT_TRUE(S_ISLNK(lstat_of(t.path("loop.md")).st_mode)); }},
        {"character device", [](OutputFile &) { return QStringLiteral("/dev/null"); }, true, "",
         [](OutputFile &) { EXPECT_TRUE(S_ISCHR(lstat_of(QStringLiteral("/dev/null")).st_mode)); }},
        {"FIFO without a reader",
         [](OutputFile &t) {
             // An ordinary open for writing waits until a reader comes. This row would hang if the
             // writer did that; it has to return with a reason.
             EXPECT_EQ(mkfifo(QFile::encodeName(t.path("fifo")).constData(), 0600), 0);
             return t.path("fifo");
         },
         false, "No process is reading it",
         [](OutputFile &t) { EXPECT_TRUE(S_ISFIFO(lstat_of(t.path("fifo")).st_mode)); }},
        {"missing folder", [](OutputFile &t) { return t.path("missing/out.md"); }, false, "No such folder",
         [](OutputFile &t) { EXPECT_FALSE(QFileInfo::exists(t.path("missing"))); }},
        {"a file as folder",
         [](OutputFile &t) {
             // A path component that exists but is a regular file gives the same reason as one
             // that is missing.
             write_file(t.path("plain"), "x", 0644);
             return t.path("plain/out.md");
         },
         false, "No such folder", [](OutputFile &t) { EXPECT_EQ(contents(t.path("plain")), QByteArray("x")); }},
        {"read-only folder",
         [](OutputFile &t) {
             // The umask takes nothing from 0555, so the folder can be listed and entered but not
             // added to.
             EXPECT_EQ(mkdir(QFile::encodeName(t.path("ro")).constData(), 0555), 0);
             return t.path("ro/out.md");
         },
         // Only root may add a file to a folder whose mode forbids it.
         is_root(), "Permission denied",
         [](OutputFile &t) { EXPECT_EQ(QFileInfo::exists(t.path("ro/out.md")), is_root()); }},
        {"directory",
         [](OutputFile &t) {
             EXPECT_EQ(mkdir(QFile::encodeName(t.path("dir.md")).constData(), 0755), 0);
             return t.path("dir.md");
         },
         false, "Is a directory", [](OutputFile &t) { EXPECT_TRUE(QFileInfo(t.path("dir.md")).isDir()); }},
        {"no name", [](OutputFile &) { return QString(); }, false, "No file name", [](OutputFile &) {}},
        // Counted in bytes, with the hidden name made beside it.
        {"name too long for the file beside it",
         [](OutputFile &t) { return t.path(QString(82, QChar(0x30B2)) + QStringLiteral(".md")); }, false,
         "File name too long: 249 bytes, at most 246 here", [](OutputFile &) {}},
        {"name just short enough",
         [](OutputFile &t) { return t.path(QString(80, QChar(0x30B2)) + QStringLiteral(".md")); }, true, "",
         [](OutputFile &t) { EXPECT_EQ(contents(t.path(QString(80, QChar(0x30B2)) + QStringLiteral(".md"))), kData); }},
        {"new name, kept free",
         [](OutputFile &t) { return t.path("free.md"); }, true, "",
         [](OutputFile &t) {
             EXPECT_EQ(contents(t.path("free.md")), kData);
             // Keep must not change the mode: a new file gets 0644 just as with Replace.
             EXPECT_EQ(lstat_of(t.path("free.md")).st_mode & 07777, 0644u);
         },
         ExistingOutput::Keep},
        {"name appeared during the dump is kept",
         [](OutputFile &t) { return t.path("race.md"); }, false, "File exists",
         [](OutputFile &t) {
             EXPECT_EQ(contents(t.path("race.md")), QByteArray("theirs"));
             // 0600 differs from the mode of a new dump, so the mode as well as the bytes shows
             // that the other file is still there.
             EXPECT_EQ(lstat_of(t.path("race.md")).st_mode & 07777, 0600u);
         },
         ExistingOutput::Keep, [](OutputFile &t) { write_file(t.path("race.md"), "theirs", 0600); }},
        {"name appeared during the dump is replaced when forced",
         [](OutputFile &t) { return t.path("forced.md"); }, true, "",
         [](OutputFile &t) { EXPECT_EQ(contents(t.path("forced.md")), kData); },
         ExistingOutput::Replace, [](OutputFile &t) { write_file(t.path("forced.md"), "theirs", 0600); }},
        {"symlink appeared during the dump is not followed",
         [](OutputFile &t) {
             // The file that the planted link will point to. It would hold the dump if the writer
             // opened the path and followed the link.
             write_file(t.path("victim"), "mine", 0644);
             return t.path("planted.md");
         },
         false, "File exists",
         [](OutputFile &t) {
             EXPECT_TRUE(S_ISLNK(lstat_of(t.path("planted.md")).st_mode));
             EXPECT_EQ(contents(t.path("victim")), QByteArray("mine"));
         },
         ExistingOutput::Keep,
         [](OutputFile &t) {
             // Planted after resolve_output() found the name free, so the refusal has to come from
             // write_output() itself.
             EXPECT_EQ(symlink("victim", QFile::encodeName(t.path("planted.md")).constData()), 0);
         }},
        {"new name in a missing folder", [](OutputFile &t) { return t.path("gone/out.md"); }, false,
         "No such folder", [](OutputFile &t) { EXPECT_FALSE(QFileInfo::exists(t.path("gone"))); },
         ExistingOutput::Keep},
    };
    for (const TargetCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Makes whatever the row needs on disk, so it has to run before the target is looked at.
        const QString target = c.make(*this);
        QString reason;
        OutputTarget resolved;
        // A FIFO's reader is looked for only when the bytes are there.
        const bool fifo = S_ISFIFO(lstat_of(target).st_mode);
        // Rows with an appear function resolve well even if the write is refused later. For
        // "race.md" written is false, but the name is still free here, so true is expected.
        EXPECT_EQ(resolve_output(target, resolved, reason), c.written || fifo || c.appear) << reason.toStdString();
        if (c.appear)
            c.appear(*this);
        // Cleared so that the text compared below comes from write_output() alone: empty after
        // success, the row's reason after a refusal.
        reason.clear();
        EXPECT_EQ(write_output(target, kData.constData(), kData.size(), reason, c.existing), c.written);
        EXPECT_EQ(reason.toStdString(), c.written ? std::string() : std::string(c.reason));
        c.check(*this);
        // Nothing is left beside the target.
        const QStringList leftovers = QDir(dir.path()).entryList(QStringList{"*.md.*", ".*.md*"},
                                                                 QDir::Files | QDir::Hidden);
        // The patterns match names with something after ".md." and hidden names containing ".md",
        // but not the targets themselves, such as "old.md". As the folder is shared, a leftover of
        // one row would fail the later rows too.
        EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(' ').toStdString();
    }
}

// A FIFO with a reader and an open stream get the bytes as they are, in
// place: nothing is created or renamed.
TEST_F(OutputFile, StreamsAreWrittenDirectly)
{
    ASSERT_EQ(mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    // This descriptor is the reader that the FIFO needs. Without O_NONBLOCK the open would wait
    // for a writer, and none comes before the loop.
    const int fifo = open(QFile::encodeName(path("fifo")).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    // pipe() puts the read end at index 0 and the write end at index 1.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);

    struct StreamCase {
        const char *name;
        QString target;
        int readEnd;
    };
    // The last two cases name the same write end by different paths. Each case empties the pipe
    // before the next one fills it.
    for (const StreamCase &c : {StreamCase{"FIFO", path("fifo"), fifo},
                                StreamCase{"/dev/fd/N", QStringLiteral("/dev/fd/%1").arg(pipeEnds[1]), pipeEnds[0]},
                                StreamCase{"/proc/self/fd/N", QStringLiteral("/proc/self/fd/%1").arg(pipeEnds[1]),
                                           pipeEnds[0]}}) {
        SCOPED_TRACE(c.name);
        QString reason;
        OutputTarget resolved;
        ASSERT_TRUE(resolve_output(c.target, resolved, reason)) << reason.toStdString();
        // An atomic target is replaced by a finished file, which would cut off the reader that
        // holds the old one open.
        EXPECT_NE(resolved.kind, OutputTarget::Atomic);
        ASSERT_TRUE(write_output(c.target, kData.constData(), kData.size(), reason)) << reason.toStdString();
        // One byte larger than the data, so a surplus byte would make read() return 3001 instead
        // of going unnoticed.
        QByteArray got(kData.size() + 1, '\0');
        EXPECT_EQ(read(c.readEnd, got.data(), size_t(got.size())), kData.size());
        // Takes off the spare byte, leaving the 3000 to compare.
        got.chop(1);
        EXPECT_EQ(got, kData);
    }
    EXPECT_TRUE(S_ISFIFO(lstat_of(path("fifo")).st_mode));

    QString reason;
    // The read end of the pipe is an open descriptor, but one for reading only.
    EXPECT_FALSE(write_output(QStringLiteral("/dev/fd/%1").arg(pipeEnds[0]), kData.constData(), kData.size(), reason));
    EXPECT_EQ(reason, QStringLiteral("Not open for writing"));
    // From here the number no longer names an open descriptor, which is told apart from one open
    // in the wrong direction.
    close(pipeEnds[1]);
    EXPECT_FALSE(write_output(QStringLiteral("/dev/fd/%1").arg(pipeEnds[1]), kData.constData(), kData.size(), reason));
    EXPECT_EQ(reason, QStringLiteral("Bad file descriptor"));
    close(pipeEnds[0]);
    close(fifo);
}

// A reader that went away: an error, not the end of the process by SIGPIPE.
TEST_F(OutputFile, BrokenPipeIsAFailure)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // With no read end left, a write raises SIGPIPE, which ends the process by default. That the
    // checks below are reached at all is part of the result.
    close(pipeEnds[0]);
    QString reason;
    EXPECT_FALSE(write_output(QStringLiteral("/dev/fd/%1").arg(pipeEnds[1]), kData.constData(), kData.size(), reason));
    EXPECT_EQ(reason, QStringLiteral("Broken pipe"));
    close(pipeEnds[1]);
}

// As root the folder and file modes do not stop a write; a user without the
// right is refused with the reason, before anything is written.
TEST_F(OutputFile, UserWithoutTheRight)
{
    if (!is_root())
        GTEST_SKIP() << "the rows of Targets show this for the user running the tests";
    ASSERT_EQ(mkdir(QFile::encodeName(path("ro")).constData(), 0555), 0);
    write_file(path("ro.md"), "old", 0444);
    // QTemporaryDir makes its folder for the owner only. Without this the child could not even
    // enter it, and "Permission denied" would come from there instead of from the two modes under
    // test.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // Giving up root cannot be undone, so a child does it and the parent stays root for the checks
    // and the cleanup.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: after setuid() the process would no longer have the right to
        // change it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        QString reason;
        const bool folder = write_output(path("ro/out.md"), kData.constData(), kData.size(), reason);
        // The exit code names the step that failed: 10 for the change of user, 11 for the folder,
        // 12 for the file.
        if (folder || reason != QLatin1String("Permission denied"))
            _exit(11);
        const bool file = write_output(path("ro.md"), kData.constData(), kData.size(), reason);
        if (file || reason != QLatin1String("Permission denied"))
            _exit(12);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False if a signal ended the child; the exit code means something only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Looked at as root, so the modes cannot hide a file that was made after all.
    EXPECT_FALSE(QFileInfo::exists(path("ro/out.md")));
    EXPECT_EQ(contents(path("ro.md")), QByteArray("old"));
}

} // namespace
