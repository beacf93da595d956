// mdreader-cli's shell completion, as the build writes it from the option
// table: bash completes a table of command lines as a user would type them;
// zsh parses its script.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One row of the completion table. The test sorts a copy of the wanted candidates, so a row may
// list them in whatever order reads best.
struct CompletionCase {
    // Becomes the last part of the generated test's name, so it has to be unique in the table and
    // made of letters and digits.
    const char *name;
    const char *line; // up to the cursor, which stands at its end
    QStringList want; // the candidates, in any order
};

// GoogleTest finds this by argument type and shows the command line in a failing case's parameter.
void PrintTo(const CompletionCase &c, std::ostream *os)
{
    *os << c.line;
}

// The candidates bash offers for `line`, run in `dir`.
QStringList complete_in_bash(const QString &line, const QString &dir)
{
    // The words as bash splits them; an empty last word when the line ends
    // in a blank.
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The split dropped the empty part after the blank. "mdreader-cli info " must give three
    // words, the last one empty, so that COMP_CWORD is 2 and bash completes a new word instead of
    // "info".
    if (line.endsWith(QLatin1Char(' ')))
        words << QString();
    QString array;
    // Words and line go between single quotes unescaped, so a table line must not contain an
    // apostrophe.
    for (const QString &word : words)
        array += QStringLiteral(" '") + word + QLatin1Char('\'');
    // Stands in for an interactive bash: it sets the COMP_ variables and passes the command, the
    // current word and the previous word, as bash does for a completion function. With no
    // candidates printf still prints one blank line, which the split below drops, leaving an empty
    // list.
    const QString script = QStringLiteral(
                               "source '" MDREADER_BASH_COMPLETION "' || exit 3\n"
                               "COMP_WORDS=(%1); COMP_CWORD=%2\n"
                               "COMP_LINE='%3'; COMP_POINT=${#COMP_LINE}\n"
                               "_mdreader_cli mdreader-cli \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                               "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
                               .arg(array)
                               .arg(words.size() - 1)
                               .arg(line);
    QProcess bash;
    // File names complete relative to this folder, so its contents decide what "ga" can match.
    bash.setWorkingDirectory(dir);
    bash.start(QStringLiteral("bash"), {QStringLiteral("--norc"), QStringLiteral("-c"), script});
    // A failure comes back as a single odd candidate. It matches no row, not even one that wants
    // nothing, and it carries bash's error text into the report.
    if (!bash.waitForFinished(30000) || bash.exitCode() != 0)
        return {QStringLiteral("<bash failed: ") + QString::fromLocal8Bit(bash.readAllStandardError()) + '>'};
    QStringList got = QString::fromLocal8Bit(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    got.sort();
    return got;
}

class BashCompletion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(BashCompletion, OffersWhatTheParserTakes)
{
    const CompletionCase &c = GetParam();
    // A folder with one file, for the cases that complete file names.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("game.md")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The parameter is const, and both sides must be sorted for the list comparison to ignore
    // order.
    QStringList want = c.want;
    want.sort();
    EXPECT_EQ(complete_in_bash(QString::fromLatin1(c.line), dir.path()), want);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BashCompletion,
    ::testing::Values(
        CompletionCase{"Commands", "mdreader-cli d", {"dump-rom", "dump-save"}},
        CompletionCase{"CommandAfterCommonOption", "mdreader-cli --quiet u", {"update"}},
        CompletionCase{"CommandsOption", "mdreader-cli dump-rom --r", {"--reader", "--rom-size"}},
        CompletionCase{"OptionsOfOtherCommandsLeftOut", "mdreader-cli dump-save --ro", {}},
        CompletionCase{"NoOutputForInfo", "mdreader-cli info --o", {}},
        CompletionCase{"CommonOptionsAfterCommand", "mdreader-cli dump-rom --ver", {"--verify-read", "--version"}},
        CompletionCase{"NothingButOptionsAfterCommand", "mdreader-cli info ", {}},
        CompletionCase{"MapperTypes", "mdreader-cli dump-rom --mapper ", {"NORMAL", "SSF2", "HOMEBREW"}},
        CompletionCase{"RomSizes", "mdreader-cli dump-rom --rom-size 4", {"4Mbit", "40Mbit"}},
        CompletionCase{"SaveSizes", "mdreader-cli dump-save --save-size 1", {"16K", "128K"}},
        CompletionCase{"SaveLayouts", "mdreader-cli dump-save --save-layout ", {"bus", "compact", "doubled", "padded"}},
        CompletionCase{"ReaderFolder", "mdreader-cli --reader ga", {}},
        CompletionCase{"OutputFile", "mdreader-cli dump-rom -o ga", {"game.md"}},
        CompletionCase{"SimulatedCartridgeOrFile", "mdreader-cli --simulate s", {"sram:2M", "ssf2:5M"}},
        CompletionCase{"SimulatedCartridgeFromFile", "mdreader-cli --simulate g", {"game.md"}}),
    [](const ::testing::TestParamInfo<CompletionCase> &info) { return std::string(info.param.name); });

TEST(ZshCompletion, Parses)
{
    const QString zsh = QStandardPaths::findExecutable(QStringLiteral("zsh"));
    if (zsh.isEmpty())
        GTEST_SKIP() << "zsh is not installed (scripts/bootstrap installs it)";
    QProcess process;
    // -f keeps the startup files out and -n parses the script without running it.
    process.start(zsh, {QStringLiteral("-f"), QStringLiteral("-n"), QStringLiteral(MDREADER_ZSH_COMPLETION)});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
}

} // namespace
