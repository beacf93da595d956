// What mdreader-cli says when it finds no reader: the volumes the search
// went through, which are all of them.

#include "cli_fixture.h"

namespace {

// However many volumes are named, the search goes through them all: a
// reader after 3,000 others is found, and without one the hint names the
// volumes looked at (the first 20, and how many more).
TEST_F(CliTest, SearchAndHintCoverEveryVolume)
{
    struct Case {
        const char *name;
        int named;      // volumes in MDREADER_VOLUMES
        bool reader;    // a simulated reader after them
        int exitCode;
        int listed;     // volumes the hint names
        QString more;   // what the hint's list ends with
    };
    const Case cases[] = {
        {"the reader after 3,000 volumes", 3000, true, 0, 0, QString()},
        {"no reader among 30 volumes", 30, false, 1, 20, QStringLiteral(" and 10 more")},
        {"no reader among 3 volumes", 3, false, 1, 3, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList roots;
        for (int i = 0; i < c.named; ++i)
            roots << path(QStringLiteral("no-such-volume-%1").arg(i));
        environment.insert(QStringLiteral("MDREADER_VOLUMES"), roots.join(QLatin1Char(':')));
        QStringList arguments{QStringLiteral("info")};
        if (c.reader)
            arguments = QStringList{QStringLiteral("--simulate"), QStringLiteral("plain:1M")} + arguments;
        const CliRun result = run(arguments, 120000);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        const QString prefix = QStringLiteral("mdreader-cli: volumes scanned, none holding a reader: ");
        const QStringList scanned = result.errLines().filter(prefix);
        if (c.listed == 0) {
            EXPECT_TRUE(scanned.isEmpty()) << result.err.toStdString();
            continue;
        }
        ASSERT_EQ(scanned.size(), 1) << result.err.toStdString();
        EXPECT_EQ(scanned.first().mid(prefix.size()), roots.mid(0, c.listed).join(QStringLiteral(", ")) + c.more);
    }
}

} // namespace
