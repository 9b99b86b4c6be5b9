#include "server/RunServer.h"

#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirelo;
using namespace mirelo::test;

namespace {

// A listening socket on a free loopback port, for the start that finds its port taken.
class TakenPort {
public:
    TakenPort() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (m_fd >= 0 && ::bind(m_fd, raw, length) == 0 && ::listen(m_fd, 1) == 0 &&
            ::getsockname(m_fd, raw, &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~TakenPort() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;
    quint16 Port() const { return m_port; }

private:
    int m_fd;
    quint16 m_port = 0;
};

// A start that ends before serving: its status, what stderr said, and whether the folders were left alone.
struct StartRow {
    const char* name;
    // {out}: the output folder (not there before); {token}: a sound token file; {loose}: one others may
    // read; {pem}: a file that holds no PEM; {taken}: a loopback address whose port is taken.
    QStringList arguments;
    int status;
    const char* said;
    bool outputMade = false; // the output folder (and the records beside the state) are made before a port is
                             // taken
};

const StartRow StartRows[] = {
    {.name = "an option of the command line only",
     .arguments = {u"--json"_qs},
     .status = server_exit::Usage,
     .said = "unknown option --json"},
    {.name = "a link as an argument",
     .arguments = {u"https://v.douyin.com/AbCdEfG/"_qs},
     .status = server_exit::Usage,
     .said = "Try 'mirelo-server --help'"},
    {.name = "off loopback without a token",
     .arguments = {u"--listen"_qs, u"0.0.0.0:0"_qs, u"-o"_qs, u"{out}"_qs},
     .status = server_exit::Usage,
     .said = "needs --token-file"},
    {.name = "off loopback in plain HTTP without asking for it",
     .arguments = {u"--listen"_qs, u"0.0.0.0:0"_qs, u"--token-file"_qs, u"{token}"_qs, u"-o"_qs, u"{out}"_qs},
     .status = server_exit::Usage,
     .said = "--insecure-http"},
    {.name = "a token file others may read",
     .arguments = {u"--listen"_qs, u"127.0.0.1:0"_qs, u"--token-file"_qs, u"{loose}"_qs, u"-o"_qs,
                   u"{out}"_qs},
     .status = server_exit::Usage,
     .said = "chmod 600"},
    {.name = "a certificate that is no PEM",
     .arguments = {u"--listen"_qs, u"0.0.0.0:0"_qs, u"--token-file"_qs, u"{token}"_qs, u"--tls-cert"_qs,
                   u"{pem}"_qs, u"--tls-key"_qs, u"{pem}"_qs, u"-o"_qs, u"{out}"_qs},
     .status = server_exit::Usage,
     .said = "holds no PEM text"},
    {.name = "a port another program holds",
     .arguments = {u"--listen"_qs, u"{taken}"_qs, u"-o"_qs, u"{out}"_qs},
     .status = server_exit::CannotListen,
     .said = "cannot listen on 127.0.0.1:",
     .outputMade = true},
};

class RunServerStartTest : public testing::TestWithParam<StartRow> {};

TEST_P(RunServerStartTest, EndsWithItsStatusAndWords) {
    const StartRow& row = GetParam();
    QTemporaryDir dir;
    const QString home = dir.filePath(u"home"_qs);
    ASSERT_TRUE(QDir().mkpath(home));
    const QString out = dir.filePath(u"out"_qs);
    const QString token = WriteBytes(dir.filePath(u"token"_qs), "3f9c2a7be41d0c56\n");
    ASSERT_EQ(::chmod(QFile::encodeName(token).constData(), 0600), 0);
    const QString loose = WriteBytes(dir.filePath(u"loose"_qs), "3f9c2a7be41d0c56\n");
    ASSERT_EQ(::chmod(QFile::encodeName(loose).constData(), 0644), 0);
    const QString pem = WriteBytes(dir.filePath(u"not.pem"_qs), "not a certificate\n");
    TakenPort taken;
    ASSERT_NE(taken.Port(), 0);

    QStringList arguments;
    for (QString argument : row.arguments)
        arguments.append(argument.replace(u"{out}"_qs, out)
                             .replace(u"{token}"_qs, token)
                             .replace(u"{loose}"_qs, loose)
                             .replace(u"{pem}"_qs, pem)
                             .replace(u"{taken}"_qs, u"127.0.0.1:%1"_qs.arg(taken.Port())));
    QBuffer stdoutBuffer;
    QBuffer stderrBuffer;
    stdoutBuffer.open(QIODevice::WriteOnly);
    stderrBuffer.open(QIODevice::WriteOnly);
    ServerEnvironment environment;
    environment.out = &stdoutBuffer;
    environment.err = &stderrBuffer;
    environment.variable = [&](const QString& name) { return name == u"HOME"_qs ? home : QString(); };

    const ServerResult result = RunServer(arguments, environment);
    const QString said = QString::fromUtf8(stderrBuffer.data());
    EXPECT_EQ(result.exitStatus, row.status) << said.toStdString();
    EXPECT_FALSE(result.jobsStillRunning);
    EXPECT_TRUE(said.contains(QString::fromUtf8(row.said))) << said.toStdString();
    EXPECT_TRUE(stdoutBuffer.data().isEmpty());
    EXPECT_EQ(QFileInfo::exists(out), row.outputMade);
    EXPECT_EQ(QFileInfo::exists(home + u"/.local/state/mirelo/jobs.json"_qs), row.outputMade);
}

INSTANTIATE_TEST_SUITE_P(Rows, RunServerStartTest, testing::ValuesIn(StartRows), RowName{});

TEST(RunServerTest, NewTokenWritesAFileOnceAndServesNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"token"_qs);
    QBuffer err;
    err.open(QIODevice::WriteOnly);
    ServerEnvironment environment;
    environment.err = &err;
    environment.variable = [](const QString&) { return QString(); };

    EXPECT_EQ(
        RunServer({u"--new-token"_qs, path, u"--listen"_qs, u"0.0.0.0:8765"_qs}, environment).exitStatus,
        server_exit::Stopped)
        << "a token is made before the listen address needs one";
    const QByteArray first = ReadBytes(path);
    EXPECT_EQ(first.size(), 65);
    EXPECT_EQ(RunServer({u"--new-token"_qs, path}, environment).exitStatus, server_exit::Usage);
    EXPECT_EQ(ReadBytes(path), first) << "never replaced";
    EXPECT_TRUE(QString::fromUtf8(err.data()).contains(u"never replaced"_qs));
}

TEST(RunServerTest, RecordsLiveWhereTheStateHomeSays) {
    const auto variables = [](QString state) {
        return [state](const QString& name) {
            if (name == u"XDG_STATE_HOME"_qs)
                return state;
            return name == u"HOME"_qs ? u"/home/u"_qs : QString();
        };
    };
    EXPECT_EQ(ServerRecordsPath(variables(u"/var/state"_qs)), u"/var/state/mirelo/jobs.json"_qs);
    EXPECT_EQ(ServerRecordsPath(variables({})), u"/home/u/.local/state/mirelo/jobs.json"_qs);
    EXPECT_EQ(ServerRecordsPath(variables(u"relative/state"_qs)), u"/home/u/.local/state/mirelo/jobs.json"_qs)
        << "a relative XDG_STATE_HOME is ignored";
    EXPECT_EQ(ServerRecordsPath([](const QString&) { return QString(); }), QString());
}

} // namespace
