// mdreader-cli's shell completion, as the build writes it from the option
// table: bash completes a table of command lines as a user would type them;
// zsh parses its script.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ostream>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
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

// The words bash hands a completion for `line` (COMP_WORDS): split at
// blanks and at the word breaks '=' and ':', which stand as words of their
// own, none of them where a backslash or quotes protect it; the words keep
// their backslashes and quotes, as bash gives them. An empty last word when
// the line ends in a blank.
QStringList completion_words(const QString &line)
{
    QStringList words;
    QString word;
    QChar quote;
    bool wordOpen = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (!quote.isNull()) {
            word += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            word += c;
            word += line[++i];
            wordOpen = true;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            word += c;
            wordOpen = true;
        } else if (c == QLatin1Char(' ')) {
            if (wordOpen)
                words << word;
            word.clear();
            wordOpen = false;
        } else if (c == QLatin1Char('=') || c == QLatin1Char(':')) {
            if (wordOpen)
                words << word;
            words << QString(c);
            word.clear();
            wordOpen = false;
        } else {
            word += c;
            wordOpen = true;
        }
    }
    if (wordOpen || line.endsWith(QLatin1Char(' ')) || line.endsWith(QLatin1Char('=')) || line.endsWith(QLatin1Char(':')))
        words << word;
    return words;
}

// Text as one single-quoted word of a bash script.
QString shell_quoted(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// The candidates bash offers for `line`, run in `dir`, with bash-completion
// loaded as an interactive shell has it.
QStringList complete_in_bash(const QString &line, const QString &dir)
{
    const QStringList words = completion_words(line);
    QString array;
    for (const QString &word : words)
        array += QLatin1Char(' ') + shell_quoted(word);
    const QString script = QStringLiteral(
                               "source /usr/share/bash-completion/bash_completion || exit 3\n"
                               "source '" MDREADER_BASH_COMPLETION "' || exit 3\n"
                               "COMP_WORDS=(%1); COMP_CWORD=%2\n"
                               "COMP_LINE=%3; COMP_POINT=${#COMP_LINE}\n"
                               "_mdreader_cli mdreader-cli \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                               "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
                               .arg(array)
                               .arg(words.size() - 1)
                               .arg(shell_quoted(line));
    QProcess bash;
    bash.setWorkingDirectory(dir);
    bash.start(QStringLiteral("bash"), {QStringLiteral("--norc"), QStringLiteral("-c"), script});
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
    if (!QFile::exists(QStringLiteral("/usr/share/bash-completion/bash_completion")))
        GTEST_SKIP() << "bash-completion is not installed (scripts/bootstrap installs it)";
    // A folder with a few files, for the cases that complete file names: one
    // named as the program names a dump, with blanks and a parenthesis.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *name : {"game.md", "Sonic the Hedgehog (USA, Europe).md", "My Save.srm", "old.EEP"}) {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("My Reader")));
    QStringList want = c.want;
    want.sort();
    EXPECT_EQ(complete_in_bash(QString::fromLatin1(c.line), dir.path()), want);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BashCompletion,
    ::testing::Values(
        CompletionCase{"Commands", "mdreader-cli d", {"dump-rom", "dump-save"}},
        CompletionCase{"CommandAfterCommonOption", "mdreader-cli --quiet u", {"update"}},
        CompletionCase{"CommandsOption", "mdreader-cli dump-rom --r",
                       {"--reader", "--report", "--rom-dir", "--rom-size"}},
        CompletionCase{"OptionsOfOtherCommandsLeftOut", "mdreader-cli dump-save --ro", {}},
        CompletionCase{"NoOutputForInfo", "mdreader-cli info --o", {}},
        CompletionCase{"CommonOptionsAfterCommand", "mdreader-cli dump-rom --ver", {"--verify-read", "--version"}},
        CompletionCase{"NothingButOptionsAfterCommand", "mdreader-cli info ", {}},
        CompletionCase{"MapperTypes", "mdreader-cli dump-rom --mapper ", {"NORMAL", "SSF2", "HOMEBREW"}},
        CompletionCase{"RomSizes", "mdreader-cli dump-rom --rom-size 4", {"4Mbit", "40Mbit"}},
        CompletionCase{"SaveSizes", "mdreader-cli dump-save --save-size 1", {"16K", "128K"}},
        CompletionCase{"SaveLayouts", "mdreader-cli dump-save --save-layout ", {"bus", "compact", "doubled", "padded"}},
        CompletionCase{"ReaderFolder", "mdreader-cli --reader ga", {}},
        CompletionCase{"ReaderFolderWithABlank", "mdreader-cli --reader My", {"My Reader"}},
        CompletionCase{"OutputFile", "mdreader-cli dump-rom -o ga", {"game.md"}},
        CompletionCase{"NameWithBlanks", "mdreader-cli dump-rom -o So", {"Sonic the Hedgehog (USA, Europe).md"}},
        CompletionCase{"SaveToWrite", "mdreader-cli write-save My", {"My Reader", "My Save.srm"}},
        // Saves and folders only: a ROM is no save to write.
        CompletionCase{"OnlySavesToWrite", "mdreader-cli write-save ", {"My Reader", "My Save.srm", "old.EEP"}},
        CompletionCase{"ValueAfterEquals", "mdreader-cli dump-rom --rom-size=4", {"4Mbit", "40Mbit"}},
        CompletionCase{"FileAfterEquals", "mdreader-cli dump-rom --output=ga", {"game.md"}},
        CompletionCase{"CartridgeAfterItsColon", "mdreader-cli --simulate ssf2:", {"5M"}},
        CompletionCase{"SimulatedCartridgeOrFile", "mdreader-cli --simulate s", {"sram:2M", "ssf2:5M"}},
        CompletionCase{"SimulatedCartridgeFromFile", "mdreader-cli --simulate g", {"game.md"}}),
    [](const ::testing::TestParamInfo<CompletionCase> &info) { return std::string(info.param.name); });

// An interactive bash on a terminal, with bash-completion and ours loaded
// and mdreader-cli a function that prints its arguments one per line:
// what is typed (with a Tab where completion should act) runs, so the
// arguments show what the completion put on the line, quoting and all.
QStringList arguments_after_typing(const QString &dir, const QByteArray &typed)
{
    const QByteArray rc = "PS1='$ '\n"
                          "bind 'set enable-bracketed-paste off'\n"
                          "source /usr/share/bash-completion/bash_completion\n"
                          "source '" MDREADER_BASH_COMPLETION "'\n"
                          "mdreader-cli() { printf 'ARG<%s>\\n' \"$@\"; }\n";
    QTemporaryDir home;
    QFile rcFile(home.filePath(QStringLiteral("bashrc")));
    if (!home.isValid() || !rcFile.open(QIODevice::WriteOnly) || rcFile.write(rc) != rc.size())
        return {QStringLiteral("<no rc file>")};
    rcFile.close();
    const QByteArray rcPath = QFile::encodeName(rcFile.fileName());
    const QByteArray where = QFile::encodeName(dir);
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0)
        return {QStringLiteral("<no terminal>")};
    if (child == 0) {
        setenv("TERM", "dumb", 1);
        setenv("INPUTRC", "/dev/null", 1);
        if (chdir(where.constData()) == 0)
            execlp("bash", "bash", "--noprofile", "--rcfile", rcPath.constData(), "-i", static_cast<char *>(nullptr));
        _exit(127);
    }
    // Readline takes what is typed in order, however fast; the shell's
    // output is read as it comes so that the terminal never fills up, and
    // to its end, when the shell has left.
    QByteArray shown;
    auto drain = [&](int quietMs) {
        for (;;) {
            pollfd ready = {master, POLLIN, 0};
            if (poll(&ready, 1, quietMs) <= 0)
                return true;
            char buffer[4096];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            shown.append(buffer, int(got));
        }
    };
    const QByteArray input = typed + "\nexit\n";
    if (write(master, input.constData(), size_t(input.size())) == input.size()) {
        QElapsedTimer clock;
        clock.start();
        while (drain(200) && clock.elapsed() < 30000) {
        }
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(master);
    QStringList arguments;
    const QRegularExpression argument(QStringLiteral("ARG<([^>\r\n]*)>"));
    for (auto match = argument.globalMatch(QString::fromUtf8(shown)); match.hasNext();)
        arguments << match.next().captured(1);
    return arguments;
}

struct TypedCase {
    const char *name;
    const char *typed; // a Tab where completion acts; the last one is dropped
    QStringList arguments;
};

void PrintTo(const TypedCase &c, std::ostream *os)
{
    *os << c.name;
}

class BashCompletionTyped : public ::testing::TestWithParam<TypedCase> {};

// A file name with blanks, as the program itself names dumps, completes as
// one argument whether typed plain, with backslashes, in quotes or after
// --name=.
TEST_P(BashCompletionTyped, NamesWithBlanksStayOneArgument)
{
    if (!QFile::exists(QStringLiteral("/usr/share/bash-completion/bash_completion")))
        GTEST_SKIP() << "bash-completion is not installed (scripts/bootstrap installs it)";
    const TypedCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *name : {"Sonic the Hedgehog (USA, Europe).md", "My Save.srm"}) {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QByteArray typed(c.typed);
    typed.chop(1); // the last Tab: the line as completed is run by the Enter
    EXPECT_EQ(arguments_after_typing(dir.path(), typed), c.arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, BashCompletionTyped,
    ::testing::Values(
        TypedCase{"Plain", "mdreader-cli dump-rom -o So\t\t", {"dump-rom", "-o", "Sonic the Hedgehog (USA, Europe).md"}},
        TypedCase{"Escaped", "mdreader-cli dump-rom -o Sonic\\ the\\ H\t\t",
                  {"dump-rom", "-o", "Sonic the Hedgehog (USA, Europe).md"}},
        TypedCase{"Quoted", "mdreader-cli dump-rom -o \"Sonic the\t\t",
                  {"dump-rom", "-o", "Sonic the Hedgehog (USA, Europe).md"}},
        TypedCase{"AfterEquals", "mdreader-cli dump-rom --output=So\t\t",
                  {"dump-rom", "--output=Sonic the Hedgehog (USA, Europe).md"}},
        TypedCase{"SaveToWrite", "mdreader-cli write-save My\t\t", {"write-save", "My Save.srm"}}),
    [](const ::testing::TestParamInfo<TypedCase> &info) { return std::string(info.param.name); });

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
