// The output file written while a dump is read: whatever order the pieces
// come in, the file ends up equal to the buffer, or nothing is left.

#include "workers/streamed_output.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace {

// 196731 bytes: three blocks of 64 KiB and a short rest, so the last piece is never a full block.
constexpr int kSize = 3 * 65536 + 123;

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// i * 7 alone repeats every 256 bytes, which would make all 64 KiB blocks equal. The i / 251 term
// shifts them: offset 0 holds 0, while offset 65536 holds 261 & 0xFF = 5, so a piece written in
// the wrong place shows.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// What ends a dump after its pieces were delivered.
enum class End { Finish, Abort, FolderGone, BecameSymlink, FlushedFinish, FlushedAbort };

struct DeliveryCase {
    const char *name;
    std::vector<std::pair<int, int>> pieces; // offset, length
    End end;
    // The pieces, written as they came, make the file; otherwise the whole
    // buffer is written at the end.
    bool streams;
};

TEST(StreamedOutput, DeliveryPatterns)
{
    // In "short delivery, zero tail" the pieces end at 66536, and the remaining 130195 bytes of
    // the file must be the buffer's zeros. With nothing delivered the whole file is zeros.
    const DeliveryCase cases[] = {
        {"in order", {{0, 65536}, {65536, 65536}, {131072, 65536}, {196608, 123}}, End::Finish, true},
        {"unaligned pieces", {{0, 1}, {1, 4095}, {4096, 70000}, {74096, kSize - 74096}}, End::Finish, true},
        {"short delivery, zero tail", {{0, 65536}, {65536, 1000}}, End::Finish, true},
        {"nothing delivered", {}, End::Finish, true},
        {"out of order", {{65536, 65536}, {0, 65536}, {131072, kSize - 131072}}, End::Finish, false},
        {"gap", {{0, 65536}, {131072, kSize - 131072}}, End::Finish, false},
        {"same region twice", {{0, 65536}, {0, 65536}, {65536, kSize - 65536}}, End::Finish, false},
        {"overlapping", {{0, 65536}, {60000, kSize - 60000}}, End::Finish, false},
        {"cancelled mid-way", {{0, 65536}, {65536, 65536}}, End::Abort, false},
        {"folder gone mid-way", {{0, 65536}, {65536, 65536}}, End::FolderGone, false},
        {"target became a symlink mid-way", {{0, 65536}, {65536, kSize - 65536}}, End::BecameSymlink, false},
        // Flushed while the dump is checked, named only then.
        {"in order, flushed ahead", {{0, 65536}, {65536, kSize - 65536}}, End::FlushedFinish, true},
        {"short delivery flushed ahead", {{0, 65536}, {65536, 1000}}, End::FlushedFinish, true},
        {"out of order, flushed ahead", {{65536, 65536}, {0, 65536}}, End::FlushedFinish, false},
        {"flushed ahead, then cancelled", {{0, 65536}, {65536, 65536}}, End::FlushedAbort, false},
    };
    const QByteArray delivered = pattern(kSize);
    for (const DeliveryCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // A folder inside the temporary one, so that a case can remove it whole while a link's
        // target lies outside it.
        const QString folder = dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString target = folder + QStringLiteral("/dump.md");
        {
            // The block closes the file before the output begins. Its text shows later whether the
            // old file was left alone.
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        // finish() gets the buffer with the delivered bytes marked, so the
        // file tells whether the pieces or the buffer made it.
        QByteArray buffer(kSize, '\0');
        // The furthest end of all pieces, not the end of the last one: for {65536, 65536}, {0,
        // 65536} it is 131072.
        int end = 0;
        for (const auto &piece : c.pieces)
            end = qMax(end, piece.first + piece.second);
        // The complement differs from the delivered byte at every offset, so no byte can match by
        // chance. Past the end both sources are zero.
        for (int i = 0; i < end; ++i)
            buffer[i] = char(~delivered[i]);

        StreamedOutput output;
        // The target is named before the first piece; the pieces then follow in exactly the order
        // of the row.
        output.begin(target);
        for (const auto &piece : c.pieces)
            output.add(piece.first, delivered.constData() + piece.first, piece.second);

        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.md"));
        QString reason;
        // Comes after the last piece and before finish() or abort(), with the same buffer and size
        // that finish() gets.
        if (c.end == End::FlushedFinish || c.end == End::FlushedAbort)
            output.flushAhead(buffer.constData(), kSize);
        // A case that ends in continue has made all its checks and goes to the next row; the ones
        // that break go on to finish() below.
        switch (c.end) {
        case End::Abort:
        case End::FlushedAbort:
            // Until finish() the old file keeps its name and contents, even if everything was
            // already flushed.
            output.abort();
            EXPECT_EQ(contents(target), QByteArray("old"));
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("dump.md")});
            continue;
        case End::FolderGone:
            // Takes the old file and anything unfinished in the folder with it, so finish() has no
            // place left to put the dump.
            ASSERT_TRUE(QDir(folder).removeRecursively());
            EXPECT_FALSE(output.finish(buffer.constData(), kSize, reason));
            EXPECT_FALSE(reason.isEmpty());
            // The failure must not bring the folder back.
            EXPECT_FALSE(QFileInfo::exists(folder));
            continue;
        case End::BecameSymlink:
            ASSERT_EQ(unlink(QFile::encodeName(target).constData()), 0);
            // The link points to a file that does not exist yet, in another folder. finish() has
            // to notice that the target changed since begin() and write through the link.
            ASSERT_EQ(symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(target).constData()), 0);
            break;
        case End::Finish:
        case End::FlushedFinish:
            break;
        }
        ASSERT_TRUE(output.finish(buffer.constData(), kSize, reason)) << reason.toStdString();
        QByteArray expected = buffer;
        // For a row that streams, the delivered bytes replace the marked ones up to end. Otherwise
        // the marked buffer is expected as it is, which proves that it was written over whatever
        // the pieces had made.
        if (c.streams)
            expected.replace(0, end, delivered.left(end));
        EXPECT_EQ(contents(c.end == End::BecameSymlink ? elsewhere : target), expected);
        if (c.end == End::BecameSymlink) {
            // A rename onto the target would have put a regular file in place of the link.
            EXPECT_TRUE(QFileInfo(target).isSymLink());
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("dump.md")});
    }
}

// A streamed file replaces the old one as write_output() does: the old
// file's mode kept, a new file made with the usual mode.
TEST(StreamedOutput, KeepsModeOfTheFileItReplaces)
{
    // Makes the mode of a new file predictable: 0666 & ~022 = 0644.
    const mode_t oldMask = umask(022);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray delivered = pattern(kSize);
    // 0640 and 0604 each lack one of the read bits in 0644, so a file made with the usual mode
    // would fail both rows.
    const struct {
        const char *name;
        int oldMode; // -1: no file there before
        mode_t expected;
    } cases[] = {{"existing 0640", 0640, 0640}, {"existing 0604", 0604, 0604}, {"new", -1, 0644}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The row's name serves as the file name, which keeps the rows apart in the shared folder.
        const QString target = dir.filePath(QLatin1String(c.name));
        if (c.oldMode >= 0) {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.close();
            // Set explicitly, since the umask has already shaped the mode the file was created
            // with.
            ASSERT_EQ(chmod(QFile::encodeName(target).constData(), mode_t(c.oldMode)), 0);
        }
        StreamedOutput output;
        output.begin(target);
        // One piece covers the whole file, and finish() gets the same bytes: here only the mode is
        // in question, not which source was used.
        output.add(0, delivered.constData(), kSize);
        QString reason;
        ASSERT_TRUE(output.finish(delivered.constData(), kSize, reason)) << reason.toStdString();
        struct stat st = {};
        ASSERT_EQ(stat(QFile::encodeName(target).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(contents(target), delivered);
    }
    umask(oldMask);
}

} // namespace
