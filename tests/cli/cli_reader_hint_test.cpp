// What mdreader-cli says when it finds no reader: the volumes the search
// went through and no others.

#include "cli_fixture.h"

namespace {

// With more volumes named than a search goes through, the hint lists those
// it looked at, never one past them (where the reader may be), and says how
// many were left; a reader among the first is found.
TEST_F(CliTest, HintListsOnlyTheVolumesLookedAt)
{
    struct Case {
        const char *name;
        int named;     // volumes in MDREADER_VOLUMES, before the simulated reader
        int exitCode;
        int listed;    // volumes the hint names
        QString left;  // the hint's line for those not looked at; empty for none
    };
    const Case cases[] = {
        {"3,000 volumes", 3000, 1, 23,
         QStringLiteral("mdreader-cli: 2978 more volumes were not looked at: a search goes through the first 23 only")},
        {"the reader the 24th", 23, 1, 23,
         QStringLiteral("mdreader-cli: 1 more volume was not looked at: a search goes through the first 23 only")},
        {"the reader the 23rd", 22, 0, 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList roots;
        for (int i = 0; i < c.named; ++i)
            roots << path(QStringLiteral("no-such-volume-%1").arg(i));
        environment.insert(QStringLiteral("MDREADER_VOLUMES"), roots.join(QLatin1Char(':')));
        const CliRun result =
            run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("info")}, 120000);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        const QString prefix = QStringLiteral("mdreader-cli: volumes scanned, none holding a reader: ");
        const QStringList scanned = result.errLines().filter(prefix);
        if (c.listed == 0) {
            EXPECT_TRUE(scanned.isEmpty()) << result.err.toStdString();
            continue;
        }
        ASSERT_EQ(scanned.size(), 1) << result.err.toStdString();
        EXPECT_EQ(scanned.first().mid(prefix.size()), roots.mid(0, c.listed).join(QStringLiteral(", ")));
        EXPECT_EQ(result.errLines().filter(QStringLiteral("not looked at")), QStringList{c.left});
    }
}

} // namespace
