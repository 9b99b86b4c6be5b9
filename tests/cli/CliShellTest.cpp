#include "cli/CliInProcess.h"
#include "cli/CliScene.h"
#include "support/LoopbackProxy.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

// mirelo-cli among the shell's habits: quiet runs, terminals without escapes, output that cannot be
// written, archives checked before anything runs, and proxies.
namespace mirelo::test {
namespace {

// What a run with a terminal on stderr leaves there, by the settings of the terminal and the options.
struct TerminalRow {
    const char* name;
    QStringList options;
    QHash<QString, QString> variables;
    bool progress;     // the live line is drawn at all
    bool escapes;      // with ECMA-48 escapes (erase to the end of the line)
    bool perLinkLines; // "[1/1] https://…" and "[1/1] saved …"
};
const TerminalRow TerminalRows[] = {
    {.name = "an ordinary terminal",
     .options = {},
     .variables = {{u"TERM"_qs, u"xterm-256color"_qs}},
     .progress = true,
     .escapes = true,
     .perLinkLines = true},
    {.name = "TERM dumb redraws with a bare carriage return",
     .options = {},
     .variables = {{u"TERM"_qs, u"dumb"_qs}},
     .progress = true,
     .escapes = false,
     .perLinkLines = true},
    {.name = "NO_COLOR",
     .options = {},
     .variables = {{u"TERM"_qs, u"xterm-256color"_qs}, {u"NO_COLOR"_qs, u"1"_qs}},
     .progress = true,
     .escapes = true,
     .perLinkLines = true},
    {.name = "quiet",
     .options = {u"-q"_qs},
     .variables = {{u"TERM"_qs, u"xterm-256color"_qs}},
     .progress = false,
     .escapes = false,
     .perLinkLines = false},
    {.name = "quiet spelled long on a dumb terminal",
     .options = {u"--quiet"_qs},
     .variables = {{u"TERM"_qs, u"dumb"_qs}},
     .progress = false,
     .escapes = false,
     .perLinkLines = false},
};
class CliTerminalTest : public testing::TestWithParam<TerminalRow> {};

TEST_P(CliTerminalTest, StderrFollowsTheTerminalAndTheOptions) {
    const TerminalRow& row = GetParam();
    CliScene scene;
    // 1 MiB in eight pieces with pauses, so several progress reports come in.
    const QByteArray video = MakeVideo(1024 * 1024, 8);
    const QString link = scene.service.AddItem({FirstId, video, 128 * 1024, 150});

    const InProcessRun run = RunInProcess(scene.Args(row.options + QStringList{link}), true, row.variables);

    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(ReadFile(scene.FileOf(FirstId)), video);
    // stdout is the same whatever stderr does.
    EXPECT_EQ(run.out, scene.FileOf(FirstId) + u'\n');
    const QString& err = run.err;
    // Quiet is quiet: a run that went well leaves stderr empty, summary and all.
    if (row.perLinkLines)
        EXPECT_TRUE(err.endsWith(u"1 saved, 0 kept, 0 archived, 0 failed\n"_qs)) << err.toStdString();
    else
        EXPECT_EQ(err, QString());
    EXPECT_EQ(err.contains(u'\r'), row.progress) << err.toStdString();
    EXPECT_EQ(err.contains(u'\x1b'), row.escapes) << err.toStdString();
    // Colour is never used; with NO_COLOR that is a promise.
    EXPECT_FALSE(err.contains(QRegularExpression(uR"(\x1b\[[0-9;]*m)"_qs))) << err.toStdString();
    EXPECT_EQ(err.contains(u"[1/1] saved "_qs + scene.FileOf(FirstId)), row.perLinkLines)
        << err.toStdString();
    EXPECT_EQ(err.contains(u"[1/1] "_qs + link), row.perLinkLines) << err.toStdString();
    if (row.progress && !row.escapes) {
        // Each report is drawn over the one before from the start of the line.
        const QRegularExpression report(uR"(\r\[1/1\] [0-9.]+ [KM]iB of 1\.00 MiB)"_qs);
        EXPECT_GE(err.count(report), 3) << err.toStdString();
        // Nothing of a report stays before the closing line: it is covered with spaces and the line begun
        // again.
        EXPECT_TRUE(err.contains(QRegularExpression(uR"(\r +\r\[1/1\] saved )"_qs))) << err.toStdString();
    }
}
INSTANTIATE_TEST_SUITE_P(Rows, CliTerminalTest, testing::ValuesIn(TerminalRows), RowName{});

TEST(CliQuiet, FailuresStillShow) {
    CliScene scene;
    const QString good = scene.service.AddItem({FirstId, MakeVideo(64 * 1024, 3)});
    // An id the service does not know: its answer has an empty item list.
    const QString removed = scene.service.AddShareLink("/share/video/" + MiddleId + "/");

    const ProcessRun run = scene.Run(scene.Args({u"-q"_qs, good, removed}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, scene.FileOf(FirstId).toUtf8() + '\n');
    const QList<QByteArray> lines = run.err.trimmed().split('\n');
    // The failure, the hint that every item source refused (part of why it failed), and the summary.
    ASSERT_EQ(lines.size(), 3) << run.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith("[2/2] failed: ") && lines[0].contains(removed.toUtf8()))
        << run.err.toStdString();
    EXPECT_TRUE(lines[1].startsWith("[2/2] hint: ")) << run.err.toStdString();
    EXPECT_EQ(lines[2], "1 saved, 0 kept, 0 archived, 1 failed");
}

// -q as cron wants it: nothing on stderr while every link ends well, whatever way it ended well; the same
// from the config file, where --no-quiet on the command line undoes it.
struct QuietRow {
    const char* name;
    QByteArray config = {}; // the config file's text; empty: none
    QStringList options = {};
    // Prepares the scene; gives the link.
    std::function<QString(CliScene&)> arrange;
    bool perLinkLines; // "[1/1] …" lines and the summary; otherwise stderr stays empty
};
const QuietRow QuietRows[] = {
    {.name = "a saved link says nothing",
     .options = {u"-q"_qs},
     .arrange =
         [](CliScene& s) {
             return s.service.AddItem({FirstId, MakeVideo(4096, 2)});
         },
     .perLinkLines = false},
    {.name = "a kept file says nothing",
     .options = {u"--quiet"_qs},
     .arrange =
         [](CliScene& s) {
             const QString link = s.service.AddItem({FirstId, MakeVideo(4096, 2)});
             EXPECT_EQ(s.Run(s.Args({link})).exitCode, 0);
             return link;
         },
     .perLinkLines = false},
    {.name = "an archived link says nothing",
     .options = {u"-q"_qs, u"--archive"_qs, u"ARCHIVE"_qs},
     .arrange =
         [](CliScene& s) {
             WriteBytes(s.temp.path() + u"/archive"_qs, FirstId + '\n');
             return s.service.AddItem({FirstId, MakeVideo(4096, 2)});
         },
     .perLinkLines = false},
    {.name = "quiet from the config file",
     .config = "# cron\n-q\n",
     .options = {},
     .arrange =
         [](CliScene& s) {
             return s.service.AddItem({FirstId, MakeVideo(4096, 2)});
         },
     .perLinkLines = false},
    {.name = "the config file's quiet undone",
     .config = "-q\n",
     .options = {u"--no-quiet"_qs},
     .arrange =
         [](CliScene& s) {
             return s.service.AddItem({FirstId, MakeVideo(4096, 2)});
         },
     .perLinkLines = true},
};
class CliQuietTest : public testing::TestWithParam<QuietRow> {};

TEST_P(CliQuietTest, SaysNothingWhenAllIsWell) {
    const QuietRow& row = GetParam();
    CliScene scene;
    const QString link = row.arrange(scene);
    if (!row.config.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(scene.ConfigHome() + u"/mirelo"_qs));
        WriteBytes(scene.ConfigHome() + u"/mirelo/config"_qs, row.config);
    }
    QStringList options = row.options;
    options.replaceInStrings(u"ARCHIVE"_qs, scene.temp.path() + u"/archive"_qs);
    const ProcessRun run = scene.Run(scene.Args(options + QStringList{link}));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    if (row.perLinkLines) {
        EXPECT_TRUE(run.err.startsWith("[1/1] " + link.toUtf8() + '\n')) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith("1 saved, 0 kept, 0 archived, 0 failed\n")) << run.err.toStdString();
    } else {
        EXPECT_EQ(run.err, QByteArray());
    }
}
INSTANTIATE_TEST_SUITE_P(Rows, CliQuietTest, testing::ValuesIn(QuietRows), RowName{});

// stdout that cannot be written ends the run with a failure, as coreutils' programs do.
struct FullOutputRow {
    const char* name;
    QStringList arguments; // LINK: a link the service knows
    int exitCode;
};
const FullOutputRow FullOutputRows[] = {
    {.name = "help", .arguments = {u"--help"_qs}, .exitCode = 1},
    {.name = "version", .arguments = {u"--version"_qs}, .exitCode = 1},
    {.name = "the saved path", .arguments = {u"LINK"_qs}, .exitCode = 1},
    {.name = "json", .arguments = {u"--json"_qs, u"LINK"_qs}, .exitCode = 1},
    {.name = "a usage error stays one", .arguments = {u"--jobs=9"_qs, u"LINK"_qs}, .exitCode = 2},
};
class CliFullOutputTest : public testing::TestWithParam<FullOutputRow> {};

TEST_P(CliFullOutputTest, FailsTheRun) {
    CliScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(64 * 1024, 4)});
    QStringList arguments;
    for (const QString& argument : GetParam().arguments)
        arguments.append(argument == u"LINK"_qs ? link : argument);
    QProcess process;
    process.setStandardOutputFile(u"/dev/full"_qs);
    scene.Start(process, scene.Args(arguments));
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), GetParam().exitCode) << err.toStdString();
    if (GetParam().exitCode == 1) {
        EXPECT_TRUE(err.contains("write error on stdout: No space left on device")) << err.toStdString();
    }
}
INSTANTIATE_TEST_SUITE_P(Rows, CliFullOutputTest, testing::ValuesIn(FullOutputRows), RowName{});

// Folders and the archive are checked before any link runs, and a refusal says the system's reason. The
// tests may run as root, whom permissions do not stop: a path through a plain file fails for everyone.
struct UnusablePathRow {
    const char* name;
    QStringList arguments; // FILE: a plain file in the scene's scratch folder
    const char* message;
};
const UnusablePathRow UnusablePathRows[] = {
    {.name = "output folder below a file",
     .arguments = {u"-o"_qs, u"FILE/videos"_qs},
     .message = "--output: cannot make the folder"},
    {.name = "archive below a file",
     .arguments = {u"--archive"_qs, u"FILE/archive"_qs},
     .message = "--archive: cannot write to"},
    {.name = "archive in a missing folder",
     .arguments = {u"--archive"_qs, u"MISSING/archive"_qs},
     .message = "--archive: cannot make archive in"},
};
class CliUnusablePathTest : public testing::TestWithParam<UnusablePathRow> {};

TEST_P(CliUnusablePathTest, IsAUsageErrorWithTheReason) {
    CliScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(1024, 5)});
    const QString file = WriteBytes(scene.temp.path() + u"/plain"_qs, "not a folder");
    QStringList arguments = scene.Args({});
    for (const QString& argument : GetParam().arguments) {
        QString value = argument;
        value.replace(u"FILE"_qs, file).replace(u"MISSING"_qs, scene.temp.path() + u"/missing"_qs);
        arguments.append(value);
    }
    const ProcessRun run = scene.Run(arguments + QStringList{link});
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(GetParam().message)) << run.err.toStdString();
    const bool reasonGiven =
        run.err.contains("Not a directory") || run.err.contains("No such file or directory");
    EXPECT_TRUE(reasonGiven) << run.err.toStdString();
    EXPECT_TRUE(scene.service.ShareHost().Requests().empty()) << "a usage error ran a link";
}
INSTANTIATE_TEST_SUITE_P(Rows, CliUnusablePathTest, testing::ValuesIn(UnusablePathRows), RowName{});

// The archive was fine at the start and cannot take the id by the time the video is in place: the video
// stays, the run fails and the summary says what was not recorded.
TEST(CliArchive, AWriteThatFailsLaterFailsTheRun) {
    CliScene scene;
    const QString archive = scene.temp.path() + u"/archive"_qs;
    // Half a second of download, time enough to put a folder where the archive is to be made.
    const QString link = scene.service.AddItem({FirstId, MakeVideo(256 * 1024, 6), 32 * 1024, 60});
    QProcess process;
    scene.Start(process, scene.Args({u"--archive"_qs, archive, link}));
    QElapsedTimer waited;
    waited.start();
    while (scene.service.FileHost().Requests().empty() && waited.elapsed() < 20000)
        QThread::msleep(10);
    ASSERT_TRUE(QDir().mkdir(archive));
    ASSERT_TRUE(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();

    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    EXPECT_EQ(ReadFile(scene.FileOf(FirstId)).size(), 256 * 1024);
    EXPECT_TRUE(err.contains("cannot write the archive")) << err.toStdString();
    EXPECT_TRUE(err.endsWith("1 saved, 0 kept, 0 archived, 0 failed; 1 not added to the archive " +
                             archive.toUtf8() + "\n"))
        << err.toStdString();
}

TEST(CliOpen, WithoutADesktopSaysSoInOneLine) {
    CliScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(32 * 1024, 7)});
    // An opener that would leave a trace if it were started.
    const QString bin = scene.temp.path() + u"/bin"_qs;
    QDir().mkpath(bin);
    const QString opener = WriteBytes(bin + u"/xdg-open"_qs, "#!/bin/sh\necho noise >&2\ntouch \"$0.ran\"\n");
    ASSERT_TRUE(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    scene.environment.insert(u"PATH"_qs, bin + u':' + scene.environment.value(u"PATH"_qs));
    scene.environment.remove(u"DISPLAY"_qs);
    scene.environment.remove(u"WAYLAND_DISPLAY"_qs);

    const ProcessRun run = scene.Run(scene.Args({u"--open"_qs, link}));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QByteArray> lines = run.err.split('\n');
    qsizetype openLines = 0;
    for (const QByteArray& line : lines)
        openLines += line.contains("--open") ? 1 : 0;
    EXPECT_EQ(openLines, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("no desktop session")) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("noise"));
    EXPECT_FALSE(QFile::exists(opener + u".ran"_qs));
}

// The whole job through the loopback proxy: every host of the service is reached by CONNECT when a proxy
// is in play, and none when it is not.
struct ProxyRow {
    const char* name;
    QHash<QString, QString> variables;
    QStringList options; // PROXY: the loopback proxy's address
    bool throughProxy;
};
const ProxyRow ProxyRows[] = {
    {.name = "https_proxy",
     .variables = {{u"https_proxy"_qs, u"PROXY"_qs}},
     .options = {},
     .throughProxy = true},
    {.name = "HTTPS_PROXY",
     .variables = {{u"HTTPS_PROXY"_qs, u"PROXY"_qs}},
     .options = {},
     .throughProxy = true},
    {.name = "ALL_PROXY", .variables = {{u"ALL_PROXY"_qs, u"PROXY"_qs}}, .options = {}, .throughProxy = true},
    {.name = "http_proxy is for http only",
     .variables = {{u"http_proxy"_qs, u"PROXY"_qs}},
     .options = {},
     .throughProxy = false},
    {.name = "the proxy option",
     .variables = {},
     .options = {u"--proxy"_qs, u"PROXY"_qs},
     .throughProxy = true},
    {.name = "NO_PROXY matching the hosts",
     .variables = {{u"https_proxy"_qs, u"PROXY"_qs}, {u"NO_PROXY"_qs, u"example.org,127.0.0.1"_qs}},
     .options = {},
     .throughProxy = false},
    {.name = "an empty proxy option overrides the variable",
     .variables = {{u"https_proxy"_qs, u"PROXY"_qs}},
     .options = {u"--proxy"_qs, u""_qs},
     .throughProxy = false},
    {.name = "an empty proxy option given with an equals sign",
     .variables = {{u"ALL_PROXY"_qs, u"PROXY"_qs}},
     .options = {u"--proxy="_qs},
     .throughProxy = false},
};
class CliProxyTest : public testing::TestWithParam<ProxyRow> {};

TEST_P(CliProxyTest, TakesTheRouteCurlWould) {
    const ProxyRow& row = GetParam();
    CliScene scene;
    LoopbackProxy proxy;
    const QByteArray video = MakeVideo(128 * 1024, 9);
    const QString link = scene.service.AddItem({FirstId, video});
    const QString proxyUrl = QString::fromLatin1(proxy.Url());
    for (auto it = row.variables.begin(); it != row.variables.end(); ++it)
        scene.environment.insert(it.key(), QString(it.value()).replace(u"PROXY"_qs, proxyUrl));
    QStringList options;
    for (const QString& option : row.options)
        options.append(QString(option).replace(u"PROXY"_qs, proxyUrl));

    const ProcessRun run = scene.Run(scene.Args(options + QStringList{link}));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ReadFile(scene.FileOf(FirstId)), video);

    QSet<QByteArray> tunnels;
    for (const ProxiedRequest& request : proxy.Requests()) {
        EXPECT_EQ(request.method, "CONNECT") << request.target.toStdString();
        tunnels.insert(request.target);
    }
    if (row.throughProxy) {
        // The share host, the page host, the play host and the file host.
        for (const ScriptedServer* host : {&scene.service.ShareHost(), &scene.service.PageHost(),
                                           &scene.service.PlayHost(), &scene.service.FileHost()})
            EXPECT_TRUE(tunnels.contains("127.0.0.1:" + QByteArray::number(host->Port())))
                << "no tunnel to port " << host->Port();
    } else {
        EXPECT_TRUE(tunnels.isEmpty());
    }
}
INSTANTIATE_TEST_SUITE_P(Rows, CliProxyTest, testing::ValuesIn(ProxyRows), RowName{});

// A password in the proxy's address is not printed, not even with -v, and not when the proxy fails.
TEST(CliProxy, CredentialsAreNeverPrinted) {
    CliScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(32 * 1024, 10)});
    int closedPort = 0;
    {
        LoopbackProxy gone;
        closedPort = gone.Port();
    }
    const QString proxyUrl = u"http://someone:hunter2@127.0.0.1:%1"_qs.arg(closedPort);
    scene.environment.insert(u"https_proxy"_qs, proxyUrl);

    const ProcessRun viaVariable = scene.Run(scene.Args({u"-v"_qs, link}));
    const ProcessRun viaOption =
        scene.Run(scene.Args({u"-v"_qs, u"--json"_qs, u"--proxy"_qs, proxyUrl, link}));
    for (const ProcessRun* run : {&viaVariable, &viaOption}) {
        EXPECT_EQ(run->exitCode, 1) << run->err.toStdString();
        EXPECT_TRUE(run->err.contains("connection refused by the proxy http://127.0.0.1:"))
            << run->err.toStdString();
        EXPECT_FALSE(run->err.contains("hunter2")) << run->err.toStdString();
        EXPECT_FALSE(run->out.contains("hunter2")) << run->out.toStdString();
        EXPECT_FALSE(run->err.contains("someone")) << run->err.toStdString();
    }
}

} // namespace
} // namespace mirelo::test
