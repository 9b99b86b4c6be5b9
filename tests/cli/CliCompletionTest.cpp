#include "support/QtPrinting.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The completions as a person meets them: each shell runs interactively on a pseudo terminal, the keys are
// typed with a TAB, and what its line editor then holds is read back through a key bound to write it out.
// So the quoting of a path with spaces, the "/" after a folder and the value after "--opt=" are the
// shell's own doing with our completion, not a guess at it.
namespace mirelo::test {
namespace {

// How long a shell may take to start or to answer; a bound against hanging, not a measure.
constexpr int ShellWaitMs = 30000;

struct Shell {
    const char* name;
    QStringList command;
    // Loads the completion from @COMPLETIONS@, binds Ctrl-X to write the edit buffer to @LINE@ (through
    // @LINE@.part, so that it is whole when it appears), then makes @READY@.
    QString setup;
};

const Shell Shells[] = {
    {.name = "bash",
     .command = {u"bash"_qs, u"--norc"_qs, u"--noprofile"_qs, u"-i"_qs},
     .setup =
         uR"(source @COMPLETIONS@/mirelo-cli.bash; bind -x '"\C-x": printf %s "$READLINE_LINE" > @LINE@.part && mv @LINE@.part @LINE@'; : > @READY@)"_qs},
    {.name = "zsh",
     .command = {u"zsh"_qs, u"-f"_qs, u"-i"_qs},
     .setup =
         uR"(fpath=(@COMPLETIONS@ $fpath); autoload -Uz compinit; compinit -u -D; dump() { print -rn -- $BUFFER > @LINE@.part && mv @LINE@.part @LINE@ }; zle -N dump; bindkey '^X' dump; : > @READY@)"_qs},
    {.name = "fish",
     .command = {u"fish"_qs, u"--no-config"_qs, u"-i"_qs},
     .setup =
         uR"(source @COMPLETIONS@/mirelo-cli.fish; bind \cx 'commandline > @LINE@.part; and mv @LINE@.part @LINE@'; touch @READY@)"_qs},
};

// An interactive shell on a pseudo terminal of its own, in `folder`, killed at the end.
class ShellInTerminal {
public:
    ShellInTerminal(const Shell& shell, const QString& folder, const QString& home) {
        const QString program = QStandardPaths::findExecutable(shell.command.first());
        if (program.isEmpty()) {
            m_error = shell.command.first() + u" is missing (scripts/need test installs it)"_qs;
            return;
        }
        // Everything exec needs is made before the fork: the child only changes folder and runs the shell.
        std::vector<std::string> arguments{program.toStdString()};
        for (const QString& argument : shell.command.mid(1))
            arguments.push_back(argument.toStdString());
        std::vector<std::string> environment{"TERM=xterm", "HOME=" + home.toStdString(),
                                             "PATH=" + qEnvironmentVariable("PATH").toStdString(),
                                             "LANG=C.UTF-8", "PS1=$ "};
        std::vector<char*> argv;
        for (std::string& each : arguments)
            argv.push_back(each.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& each : environment)
            envp.push_back(each.data());
        envp.push_back(nullptr);
        const QByteArray where = QFile::encodeName(folder);
        winsize size{};
        size.ws_row = 40;
        size.ws_col = 200;
        m_pid = ::forkpty(&m_terminal, nullptr, nullptr, &size);
        if (m_pid == 0) {
            if (::chdir(where.constData()) == 0)
                ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (m_pid < 0)
            m_error = u"no pseudo terminal"_qs;
    }

    ~ShellInTerminal() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_terminal >= 0)
            ::close(m_terminal);
    }

    const QString& Error() const { return m_error; }

    void Type(const QString& keys) {
        const QByteArray bytes = keys.toUtf8();
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t now = ::write(m_terminal, bytes.constData() + written, bytes.size() - written);
            if (now <= 0)
                return;
            written += now;
        }
    }

    // Reads what the shell shows (and drops it, so that it never blocks on a full terminal) until `path`
    // exists or the wait runs out; false then.
    bool WaitFor(const QString& path) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ShellWaitMs) {
            if (QFileInfo::exists(path))
                return true;
            pollfd terminal{m_terminal, POLLIN, 0};
            if (::poll(&terminal, 1, 50) > 0) {
                char bytes[4096];
                const ssize_t got = ::read(m_terminal, bytes, sizeof bytes);
                if (got > 0)
                    m_shown = (m_shown + QByteArray(bytes, got)).right(2000);
                else if (got < 0 && errno != EINTR)
                    return QFileInfo::exists(path); // the shell ended
            }
        }
        return false;
    }

    // The last of what the shell showed, for a failure's message.
    QByteArray Shown() const { return m_shown; }

private:
    pid_t m_pid = -1;
    int m_terminal = -1;
    QString m_error;
    QByteArray m_shown;
};

// What is typed, TAB marking where completion is asked for, and the line the editor holds afterwards.
struct CompletionRow {
    const char* name;
    QString typed;
    QString line;
};

const CompletionRow CompletionRows[] = {
    {.name = "a folder with a space",
     .typed = u"mirelo-cli -o My\t"_qs,
     .line = u"mirelo-cli -o My\\ Videos/"_qs},
    {.name = "a folder after the equals sign",
     .typed = u"mirelo-cli --output=My\t"_qs,
     .line = u"mirelo-cli --output=My\\ Videos/"_qs},
    {.name = "a file option stops at a folder",
     .typed = u"mirelo-cli --cookies My\t"_qs,
     .line = u"mirelo-cli --cookies My\\ Videos/"_qs},
    {.name = "a file with spaces in a folder with spaces",
     .typed = u"mirelo-cli --config My\\ Videos/co\t"_qs,
     .line = u"mirelo-cli --config My\\ Videos/cookies\\ jar.txt "_qs},
    {.name = "a value after the equals sign",
     .typed = u"mirelo-cli --format=b\t"_qs,
     .line = u"mirelo-cli --format=best "_qs},
    {.name = "a no form",
     .typed = u"mirelo-cli -q --no-ov\t"_qs,
     .line = u"mirelo-cli -q --no-overwrite "_qs},
};

// A failing row names its shell and what was typed, not their bytes.
void PrintTo(const Shell& shell, std::ostream* out) {
    *out << shell.name;
}
void PrintTo(const CompletionRow& row, std::ostream* out) {
    *out << row.typed.toStdString();
}

// One session of each shell serves every row: starting zsh's completion system takes seconds. The
// folder it runs in holds "My Videos/cookies jar.txt", which the rows only read.
struct Session {
    QTemporaryDir temp;
    std::unique_ptr<ShellInTerminal> terminal;
    QString error;

    QString Work() const { return temp.filePath(u"work"_qs); }
    QString Line() const { return temp.filePath(u"line"_qs); }
};

Session& SessionOf(const Shell& shell) {
    static std::map<std::string, std::unique_ptr<Session>> sessions;
    std::unique_ptr<Session>& session = sessions[shell.name];
    if (session)
        return *session;
    session = std::make_unique<Session>();
    const QString home = session->temp.filePath(u"home"_qs);
    if (!QDir().mkpath(session->Work() + u"/My Videos"_qs) || !QDir().mkpath(home)) {
        session->error = u"no scratch folder"_qs;
        return *session;
    }
    WriteBytes(session->Work() + u"/My Videos/cookies jar.txt"_qs, "# Netscape HTTP Cookie File\n");
    session->terminal = std::make_unique<ShellInTerminal>(shell, session->Work(), home);
    if (!session->terminal->Error().isEmpty()) {
        session->error = session->terminal->Error();
        return *session;
    }
    const QString ready = session->temp.filePath(u"ready"_qs);
    QString setup = shell.setup;
    setup.replace(u"@COMPLETIONS@"_qs, QStringLiteral(MIRELO_COMPLETIONS_DIR))
        .replace(u"@LINE@"_qs, session->Line())
        .replace(u"@READY@"_qs, ready);
    session->terminal->Type(setup + u'\r');
    if (!session->terminal->WaitFor(ready))
        session->error = QString::fromLatin1(shell.name) + u" did not start: "_qs +
                         QString::fromUtf8(session->terminal->Shown());
    return *session;
}

class CompletionTest : public testing::TestWithParam<std::tuple<Shell, CompletionRow>> {};

TEST_P(CompletionTest, CompletesAsTheShellShould) {
    const auto& [shell, row] = GetParam();
    Session& session = SessionOf(shell);
    ASSERT_EQ(session.error, QString());
    QFile::remove(session.Line());
    // Ctrl-U clears what the row before left; the editor reads the keys in order, so Ctrl-X comes after
    // the completion has finished.
    session.terminal->Type(u"\x15"_qs + row.typed + u"\x18"_qs);
    ASSERT_TRUE(session.terminal->WaitFor(session.Line()))
        << "no line came back: " << session.terminal->Shown().toStdString();
    QString held = QString::fromUtf8(ReadBytes(session.Line()));
    if (held.endsWith(u'\n')) // fish's commandline ends it with one
        held.chop(1);
    EXPECT_EQ(held, row.line) << session.terminal->Shown().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Shells, CompletionTest,
                         testing::Combine(testing::ValuesIn(Shells), testing::ValuesIn(CompletionRows)),
                         [](const testing::TestParamInfo<std::tuple<Shell, CompletionRow>>& param) {
                             std::string name = std::string(std::get<0>(param.param).name) + "_";
                             for (const char c : std::string_view(std::get<1>(param.param).name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
} // namespace mirelo::test
