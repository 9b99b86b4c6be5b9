#include "cli/CliScene.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The live progress as a person sees it: mirelo-cli on a pseudo terminal of a given width, three links at
// once, one of them going on from an earlier run's part. What reaches the terminal is played on a small
// screen model, so that what stays in sight, and how wide it gets, is judged as a terminal shows it.
namespace mirelo::test {
namespace {

// The screen as far as the live status needs it: rows of text, the cursor, and every status drawn.
class Screen {
public:
    explicit Screen(int columns) : m_columns(columns) {}

    void Play(const QString& text) {
        for (qsizetype at = 0; at < text.size(); ++at) {
            const QChar c = text[at];
            if (c == u'\x1b' && at + 1 < text.size() && text[at + 1] == u'[') {
                EndDraw();
                qsizetype end = at + 2;
                while (end < text.size() && (text[end].isDigit() || text[end] == u';'))
                    ++end;
                if (end >= text.size())
                    break;
                const int count = std::max(1, text.mid(at + 2, end - at - 2).toInt());
                if (text[end] == u'K')
                    m_rows[m_row].truncate(m_column);
                else if (text[end] == u'A')
                    m_row = std::max(0, m_row - count);
                at = end;
            } else if (c == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n') {
                ++at; // the terminal's line end (ONLCR)
                NewLine();
            } else if (c == u'\n') {
                NewLine();
            } else if (c == u'\r') {
                EndDraw(); // a redraw from the start of the line
                m_column = 0;
            } else {
                if (!m_drawing) {
                    m_drawing = true;
                    m_drawStart = m_row;
                    m_widest = 0;
                }
                QString& row = m_rows[m_row];
                if (row.size() <= m_column)
                    row = row.leftJustified(m_column + 1, u' ');
                row[m_column] = c;
                m_widest = std::max(m_widest, m_column + 1);
                ++m_column;
            }
        }
        EndDraw();
    }

    // Each status as it stood before the next redraw: its rows, top first.
    const QList<QStringList>& Statuses() const { return m_statuses; }
    // The most columns a status took.
    int Widest() const { return m_statusWidest; }

private:
    void NewLine() {
        ++m_row;
        m_column = 0;
        while (m_rows.size() <= m_row)
            m_rows.append(QString());
    }
    // A draw that did not end its line is a status (a log line ends with its line end).
    void EndDraw() {
        if (m_drawing && m_column > 0) {
            m_statuses.append(m_rows.mid(m_drawStart, m_row - m_drawStart + 1));
            m_statusWidest = std::max(m_statusWidest, m_widest);
        }
        m_drawing = false;
    }

    int m_columns;
    QStringList m_rows{QString()};
    int m_row = 0;
    int m_column = 0;
    bool m_drawing = false;
    int m_drawStart = 0;
    int m_widest = 0;
    int m_statusWidest = 0;
    QList<QStringList> m_statuses;
};

// Runs the program on a pseudo terminal `columns` wide, stdout to nothing; gives all it wrote to the
// terminal and its exit status.
std::pair<QByteArray, int> RunOnTerminal(const CliScene& scene, const QStringList& arguments, int columns,
                                         const QString& term) {
    std::vector<QByteArray> words{QByteArray(MIRELO_CLI_BINARY)};
    for (const QString& argument : arguments)
        words.push_back(argument.toUtf8());
    std::vector<QByteArray> variables;
    QProcessEnvironment environment = scene.environment;
    environment.insert(u"TERM"_qs, term);
    for (const QString& entry : environment.toStringList())
        variables.push_back(entry.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (pid == 0) {
        const int nothing = ::open("/dev/null", O_WRONLY);
        if (nothing >= 0)
            ::dup2(nothing, STDOUT_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0)
        return {QByteArray(), -1};
    QByteArray shown;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        pollfd wait{terminal, POLLIN, 0};
        if (::poll(&wait, 1, 100) > 0) {
            char bytes[4096];
            const ssize_t got = ::read(terminal, bytes, sizeof bytes);
            if (got <= 0)
                break; // the program closed its side: it ended
            shown.append(bytes, got);
        }
        if (clock.elapsed() > 120000) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

struct TerminalWidthRow {
    const char* name;
    int columns = 80;
    QString term = u"xterm-256color"_qs;
    bool lineEach = true; // each download on a line of its own; otherwise one line for all
};

const TerminalWidthRow TerminalWidthRows[] = {
    {.name = "80 columns", .columns = 80},
    {.name = "40 columns", .columns = 40},
    {.name = "TERM dumb at 80 columns", .columns = 80, .term = u"dumb"_qs, .lineEach = false},
};

class CliProgressTest : public testing::TestWithParam<TerminalWidthRow> {};

// 2 MiB sent in 64 KiB pieces 150 ms apart: never faster than 64 KiB in 150 ms.
constexpr int Piece = 64 * 1024;
constexpr int PieceMs = 150;
constexpr qint64 VideoBytes = 2 * 1024 * 1024;

TEST_P(CliProgressTest, EveryJobInSightBelowTheWidth) {
    const TerminalWidthRow& row = GetParam();
    CliScene scene;
    const QByteArray ids[] = {FirstId, MiddleId, LastId};
    QStringList links;
    for (int i = 0; i < 3; ++i)
        links.append(scene.service.AddItem({ids[i], MakeVideo(VideoBytes, 40 + i), Piece, PieceMs}));

    // An earlier run of the first link, stopped past its middle, leaves its part.
    const QString part = scene.videos + u'/' + PartNameOf(FirstId);
    {
        QProcess earlier;
        scene.Start(earlier, scene.Args({links[0]}));
        ASSERT_TRUE(earlier.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(part).size() < VideoBytes * 5 / 8 && waited.elapsed() < 60000)
            QThread::msleep(20);
        ::kill(static_cast<pid_t>(earlier.processId()), SIGINT);
        ASSERT_TRUE(earlier.waitForFinished(20000));
    }
    const qint64 earlierBytes = QFileInfo(part).size();
    ASSERT_GE(earlierBytes, VideoBytes * 5 / 8);
    ASSERT_LT(earlierBytes, VideoBytes);

    const auto [shown, status] =
        RunOnTerminal(scene, scene.Args(QStringList{u"-j"_qs, u"3"_qs} + links), row.columns, row.term);
    const QString text = QString::fromUtf8(shown);
    ASSERT_EQ(status, 0) << text.toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadFile(scene.FileOf(ids[i])), MakeVideo(VideoBytes, 40 + i)) << i;

    Screen screen(row.columns);
    screen.Play(text);
    ASSERT_FALSE(screen.Statuses().isEmpty()) << text.toStdString();
    // The last column stays free, whatever is drawn.
    EXPECT_LT(screen.Widest(), row.columns) << text.toStdString();
    EXPECT_EQ(text.contains(u'\x1b'), row.lineEach) << text.toStdString();
    bool allInSight = false;
    for (const QStringList& drawn : screen.Statuses()) {
        if (!row.lineEach) {
            EXPECT_EQ(drawn.size(), 1) << drawn.join(u'|').toStdString();
        }
        allInSight = allInSight || (drawn.size() == 3 && drawn[0].startsWith(u"[1/3] "_qs) &&
                                    drawn[1].startsWith(u"[2/3] "_qs) && drawn[2].startsWith(u"[3/3] "_qs));
    }
    EXPECT_EQ(allInSight, row.lineEach) << text.toStdString();

    // The resumed download says where it goes on from, and its speed counts only what this run fetched:
    // with the earlier bytes it would pass what the file host can send.
    EXPECT_TRUE(
        text.contains(QRegularExpression(uR"(\[1/3\] resuming at 1\.[0-9]{2} MiB of 2\.00 MiB\r\n)"_qs)))
        << text.toStdString();
    const QRegularExpression saved(uR"(\[1/3\] saved .*\(2\.00 MiB in [0-9.]+ s, ([0-9.]+) KiB/s\))"_qs);
    const QRegularExpressionMatch speed = saved.match(text);
    ASSERT_TRUE(speed.hasMatch()) << text.toStdString();
    EXPECT_LT(speed.captured(1).toDouble(), 64.0 * 1000 / PieceMs) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, CliProgressTest, testing::ValuesIn(TerminalWidthRows), RowName{});

// For a log: stderr is no terminal, nothing is redrawn, and a plain line comes as each tenth is passed.
TEST(CliProgressLines, OneLineEachTenthNothingRedrawn) {
    CliScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(1024 * 1024, 9), Piece, 50});

    const ProcessRun run = scene.Run(scene.Args({u"--progress-lines"_qs, link}));

    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString err = QString::fromUtf8(run.err);
    EXPECT_FALSE(err.contains(u'\r') || err.contains(u'\x1b')) << run.err.toStdString();
    const QRegularExpression line(uR"(^\[1/1\] [0-9.]+ [KM]iB of 1\.00 MiB \(([0-9]+)%\).*$)"_qs,
                                  QRegularExpression::MultilineOption);
    QList<int> percents;
    for (auto match = line.globalMatch(err); match.hasNext();)
        percents.append(match.next().captured(1).toInt());
    // Sixteen pieces pass each of the ten tenths once: a line for each, never one per piece.
    EXPECT_GE(percents.size(), 5) << run.err.toStdString();
    EXPECT_LE(percents.size(), 10) << run.err.toStdString();
    for (qsizetype i = 1; i < percents.size(); ++i)
        EXPECT_GE(percents[i] / 10, percents[i - 1] / 10 + 1) << run.err.toStdString();
}

} // namespace
} // namespace mirelo::test
