// Text from outside as it is shown: what is no visible text is written out,
// everything else stays as it is.

#include "cart/visible_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compared as UTF-8, which a failure message shows readably.
std::string utf8(const QString &text)
{
    // toStdString encodes as UTF-8.
    return text.toStdString();
}

// `text` goes in and `shown` is what must come out; the tests below use `shown` as input too, so
// each row is checked in more than one direction.
struct TextCase {
    const char *what;
    QString text;
    QString shown;
};

// The table is a function-local static, built on the first call and then shared by the tests that
// walk it.
const std::vector<TextCase> &text_cases()
{
    static const std::vector<TextCase> cases = {
        {"right-to-left override", QStringLiteral("evil\u202Etxt.exe"), QStringLiteral("evil\\u202Etxt.exe")},
        {"left-to-right isolate and its end", QStringLiteral("\u2066a\u2069"), QStringLiteral("\\u2066a\\u2069")},
        {"zero-width space and joiner", QStringLiteral("a\u200Bb\u200Dc"), QStringLiteral("a\\u200Bb\\u200Dc")},
        {"byte order mark", QStringLiteral("\uFEFFname"), QStringLiteral("\\uFEFFname")},
        {"soft hyphen, a format character below U+0100", QStringLiteral("a\u00ADb"), QStringLiteral("a\\u00ADb")},
        {"line separator", QStringLiteral("one\u2028two"), QStringLiteral("one\\u2028two")},
        {"paragraph separator", QStringLiteral("one\u2029two"), QStringLiteral("one\\u2029two")},
        {"language tag beyond the Basic Multilingual Plane", QStringLiteral("a\U000E0001b"),
         QStringLiteral("a\\U000E0001b")},
        {"escape sequences and a bell", QStringLiteral("\x1B]0;title\x07\x1B[2J"),
         QStringLiteral("\\x1B]0;title\\x07\\x1B[2J")},
        {"line feed, carriage return and tab", QStringLiteral("a\nb\r\tc"), QStringLiteral("a\\nb\\r\\tc")},
        {"DEL and C1 controls", QStringLiteral("\u007F\u0085\u009B"), QStringLiteral("\\x7F\\x85\\x9B")},
        {"NUL", QString(QChar(0)) + QLatin1Char('x'), QStringLiteral("\\x00x")},
        {"unpaired surrogate", QString(QChar(0xD800)) + QLatin1Char('x'), QStringLiteral("\\uD800x")},
        {"letters outside ASCII", QStringLiteral("Caf\u00E9 \u30BD\u30CB\u30C3\u30AF \U0001D538"),
         QStringLiteral("Caf\u00E9 \u30BD\u30CB\u30C3\u30AF \U0001D538")},
        {"backslashes", QStringLiteral("C:\\games\\x1B"), QStringLiteral("C:\\games\\x1B")},
    };
    return cases;
}

TEST(VisibleText, WritesOutWhatIsNoVisibleText)
{
    for (const TextCase &c : text_cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8(visible_text(c.text)), utf8(c.shown));
    }
}

// Text already made visible passes again unchanged: a line may be made
// visible whole once outside text was put into it made visible.
TEST(VisibleText, TextAlreadyMadeVisibleStaysAsItIs)
{
    for (const TextCase &c : text_cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8(visible_text(c.shown)), utf8(c.shown));
    }
}

TEST(VisibleTextOfUtf8, ShowsTheTextAndWritesOutTheBytesThatAreNone)
{
    // Bytes that form no valid sequence are written out one by one as \x, and reading goes on with
    // the next byte: E2 80 before an a gives \xE2\x80a. Overlong forms count as invalid, so C0 AF
    // must not turn into a slash, and F4 90 80 80 would be U+110000, past the end of Unicode. Some
    // literals are split, as in "\x80" "a", because a hex escape swallows every hex digit that
    // follows it.
    const struct {
        const char *what;
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"a letter outside ASCII", "caf\xC3\xA9", QStringLiteral("caf\u00E9")},
        {"a letter beyond the Basic Multilingual Plane", "\xF0\x9D\x94\xB8", QStringLiteral("\U0001D538")},
        {"right-to-left override", "a\xE2\x80\xAE" "b", QStringLiteral("a\\u202Eb")},
        {"language tag", "\xF3\xA0\x80\x81", QStringLiteral("\\U000E0001")},
        {"control characters", "\x1B[31m\x07\n", QStringLiteral("\\x1B[31m\\x07\\n")},
        {"Latin-1 byte", "caf\xE9", QStringLiteral("caf\\xE9")},
        {"bytes that start nothing", "\xFF\xFE\x80" "a", QStringLiteral("\\xFF\\xFE\\x80a")},
        {"sequence cut short at the end", "a\xE2\x80", QStringLiteral("a\\xE2\\x80")},
        {"sequence cut short by a letter", "\xE2\x80" "a\xC3\xA9", QStringLiteral("\\xE2\\x80a\u00E9")},
        {"overlong slash", "\xC0\xAF", QStringLiteral("\\xC0\\xAF")},
        {"overlong three-byte form", "\xE0\x80\xAF", QStringLiteral("\\xE0\\x80\\xAF")},
        {"encoded surrogate", "\xED\xA0\x80", QStringLiteral("\\xED\\xA0\\x80")},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", QStringLiteral("\\xF4\\x90\\x80\\x80")},
        {"NUL", QByteArray("a\0b", 3), QStringLiteral("a\\x00b")},
        {"nothing", QByteArray(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8(visible_text_of_utf8(c.bytes)), utf8(c.shown));
    }
}

// Valid UTF-8 is shown exactly as its text would be.
TEST(VisibleTextOfUtf8, ValidTextIsShownAsVisibleTextShowsIt)
{
    for (const TextCase &c : text_cases()) {
        // An unpaired surrogate has no UTF-8 of its own.
        if (c.text.contains(QChar(0xD800)))
            continue;
        SCOPED_TRACE(c.what);
        // Encoding first and decoding inside the call must give the same result as visible_text on
        // the string itself, so both functions have to follow one set of escapes.
        EXPECT_EQ(utf8(visible_text_of_utf8(c.text.toUtf8())), utf8(c.shown));
    }
}

} // namespace
