/*
 * Checks that the tables built into the program, game_table and title_table, hold the same rows in
 * the same order as their tab-separated files. Each comparison reads the file through dataRows(),
 * asserts that the row counts agree and then compares column by column, with number() converting
 * the numeric ones. A change to only one side, table or file, therefore fails here. The last test
 * works on the built-in tables alone and keeps their checksums apart.
 */
#include "cart/tables.h"

#include <QFile>
#include <QList>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// The data rows of a table file, split into their columns.
QList<QList<QByteArray>> dataRows(const char *name)
{
    QFile file(QStringLiteral(MDREADER_CART_DATA_DIR "/") + QString::fromLatin1(name));
    // EXPECT lets the function go on and return no rows when the file cannot be opened; the count
    // check in the caller then stops the test.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    QList<QList<QByteArray>> rows;
    for (QByteArray line : file.readAll().split('\n')) {
        // Files with CRLF line ends would otherwise leave a carriage return in the last column.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // split() keeps empty fields, so a row with a blank column still has its full number of
        // columns.
        rows.append(line.split('\t'));
    }
    return rows;
}

// Reads hexadecimal after a lower-case 0x and decimal otherwise. toUInt() returns 0 for bad text,
// so ok is checked to tell that from a real zero.
uint32_t number(const QByteArray &text)
{
    bool ok = false;
    const uint32_t value = text.startsWith("0x") ? text.mid(2).toUInt(&ok, 16) : text.toUInt(&ok, 10);
    EXPECT_TRUE(ok) << text.constData();
    return value;
}

} // namespace

TEST(BuiltInTables, GameTableHoldsEveryRowOfItsFileInOrder)
{
    const QList<QList<QByteArray>> rows = dataRows("game_table.tsv");
    // The loop indexes the built-in table by file row, so the counts must agree first.
    ASSERT_EQ(game_table_count, rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QList<QByteArray> &row = rows[i];
        ASSERT_EQ(row.size(), 6) << "row " << i;
        const GameEntry &entry = game_table[i];
        EXPECT_EQ(QByteArray(entry.title), row[0]) << "row " << i;
        EXPECT_EQ(QByteArray(entry.year), row[1]) << "row " << i;
        EXPECT_EQ(QByteArray(entry.publisher), row[2]) << "row " << i;
        EXPECT_EQ(QByteArray(entry.altTitle), row[3]) << "row " << i;
        EXPECT_EQ(entry.size, number(row[4])) << "row " << i;
        EXPECT_EQ(entry.crc, number(row[5])) << "row " << i;
    }
    // This title is written out here, so the start of the table is checked without relying on the
    // file reader.
    EXPECT_STREQ(game_table[0].title, "James Bond 007 - The Duel (Jpn)");
}

TEST(BuiltInTables, TitleTableHoldsEveryRowOfItsFileInOrder)
{
    const QList<QList<QByteArray>> rows = dataRows("title_table.tsv");
    ASSERT_EQ(title_table_count, rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QList<QByteArray> &row = rows[i];
        ASSERT_EQ(row.size(), 4) << "row " << i;
        const TitleEntry &entry = title_table[i];
        EXPECT_EQ(entry.size, number(row[0])) << "row " << i;
        EXPECT_EQ(entry.crc, number(row[1])) << "row " << i;
        EXPECT_EQ(entry.reserved, number(row[2])) << "row " << i;
        EXPECT_EQ(QByteArray(entry.title), row[3]) << "row " << i;
    }
    EXPECT_STREQ(title_table[0].title, "32X Sample Program - PWM Sound Demo (Unknown) (SDK Build)");
}

// The lookup tries game_table first; a checksum in both tables would hide
// the title_table row.
TEST(BuiltInTables, NoChecksumInBothTables)
{
    // Checksums repeated inside game_table merge in the set; only a clash between the two tables
    // is looked for.
    QSet<uint32_t> gameCrcs;
    for (int i = 0; i < game_table_count; ++i)
        gameCrcs.insert(game_table[i].crc);
    for (int i = 0; i < title_table_count; ++i)
        EXPECT_FALSE(gameCrcs.contains(title_table[i].crc)) << title_table[i].title;
}
