#include "cli/CliInProcess.h"
#include "cli/CliScene.h"
#include "cli/RunCli.h"
#include "e2e/NoVideoAnswers.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/SimulatedService.h"
#include "support/TestFiles.h"
#include "text/EscapeControl.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <random>

// mirelo-cli as a user runs it: the built program in a process of its own, against the simulated
// service, so exit statuses, streams and signals are the real ones.
namespace mirelo::test {
namespace {

// Both built-in item sources answer `body` for `id`.
SimulatedService::Hook ItemInfoFor(const QByteArray& id, const QByteArray& body) {
    return [id, body](const ReceivedRequest& request) -> std::optional<Answer> {
        if (AskedItemId(request) != id || TargetPath(request.target) == DetailRoute)
            return std::nullopt;
        return Answer::WithBody(200, body, {"Content-Type: application/json"});
    };
}

TEST(CliEndToEnd, ShareTextSavedByteForByte) {
    CliScene scene;
    const QByteArray video = MakeVideo(3 * 1024 * 1024 + 17, 1);
    const QString link = scene.service.AddItem({FirstId, video});
    const QString shareText = u"7.43 复制打开抖音，看看【小雨的作品】春天的第一场雨 # vlog "_qs + link +
                              u"复制此链接，打开Dou音搜索，直接观看视频！"_qs;

    const ProcessRun run = scene.Run(scene.Args({u"-v"_qs, shareText}));

    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ReadFile(scene.FileOf(FirstId)), video);
    EXPECT_EQ(scene.Files(), QStringList{QString::fromLatin1(FirstId) + u".mp4"_qs});
    // stdout: the saved file's path and nothing else.
    EXPECT_EQ(run.out, scene.FileOf(FirstId).toUtf8() + '\n');
    // stderr: the address taken out of the share text, the job's log lines in UTF-8, the end.
    const QString err = QString::fromUtf8(run.err);
    EXPECT_TRUE(err.contains(u"[1/1] "_qs + link + u'\n')) << run.err.toStdString();
    EXPECT_TRUE(err.contains(u"【VideoUrl】"_qs + scene.service.CleanPlayAddress(FirstId)))
        << run.err.toStdString();
    EXPECT_TRUE(err.contains(u"【无水印】"_qs + scene.service.VideoUrl(FirstId))) << run.err.toStdString();
    EXPECT_TRUE(err.contains(u"[1/1] saved "_qs + scene.FileOf(FirstId))) << run.err.toStdString();
    // Not a terminal: no live status line.
    EXPECT_FALSE(run.err.contains('\r'));
}

struct MiddleRow {
    const char* name;
    // Sets up the middle argument; gives it.
    std::function<QString(CliScene&)> arrange;
    int exitCode;
    QString outcome;
    QString step;
    QString reason; // part of the reason
};

const MiddleRow MiddleRows[] = {
    {.name = "share link not found",
     .arrange = [](CliScene& s) { return s.service.ShareHost().Url(u"/gone404/"_qs); },
     .exitCode = 1,
     .outcome = u"failed"_qs,
     .step = u"share link"_qs,
     .reason = u"status 404"_qs},
    {.name = "page names no item",
     .arrange = [](CliScene& s) { return s.service.AddShareLink("/share/user/MS4wLjABAAAA/?region=CN"); },
     .exitCode = 1,
     .outcome = u"failed"_qs,
     .step = u"item id"_qs,
     .reason = u"no item id in /share/user/MS4wLjABAAAA/"_qs},
    {.name = "item-info answer empty",
     .arrange =
         [](CliScene& s) {
             s.service.OverridePages(ItemInfoFor(MiddleId, {}));
             return s.service.AddItem({MiddleId, MakeVideo(1000, 4)});
         },
     .exitCode = 1,
     .outcome = u"failed"_qs,
     .step = u"item-info answer"_qs,
     .reason = u"empty"_qs},
    {.name = "status code not 0",
     .arrange =
         [](CliScene& s) {
             s.service.OverridePages(ItemInfoFor(MiddleId, R"({"status_code":2053,"status_msg":"gone"})"));
             return s.service.AddItem({MiddleId, MakeVideo(1000, 4)});
         },
     .exitCode = 1,
     .outcome = u"failed"_qs,
     .step = u"status code 2053"_qs,
     .reason = u"status code 2053"_qs},
    {.name = "file host refuses",
     .arrange =
         [](CliScene& s) {
             const QByteArray path = TargetPath(s.service.MediaTarget(MiddleId));
             s.service.OverrideFiles([path](const ReceivedRequest& request) -> std::optional<Answer> {
                 if (TargetPath(request.target) != path)
                     return std::nullopt;
                 return Answer::WithBody(403, "denied");
             });
             return s.service.AddItem({MiddleId, MakeVideo(1000, 4)});
         },
     .exitCode = 1,
     .outcome = u"failed"_qs,
     .step = u"download"_qs,
     .reason = u"status 403"_qs},
    {.name = "item id is no file name",
     .arrange =
         [](CliScene& s) {
             // The page names an id that is no file name, and the answer's item is that one.
             s.service.AddItem({MiddleId, MakeVideo(1000, 4)});
             const QByteArray odd = MiddleId + ".x";
             s.service.OverridePages(ItemInfoFor(odd, s.service.ItemInfoJson(MiddleId, odd)));
             return s.service.AddShareLink("/share/video/" + odd + "/?region=CN");
         },
     .exitCode = 1,
     .outcome = u"failed"_qs,
     .step = u"video name"_qs,
     .reason = u"no plain file name"_qs},
    {.name = "argument without address",
     .arrange = [](CliScene&) { return u"复制打开抖音，看看【小雨的作品】"_qs; },
     .exitCode = 2,
     .outcome = u"usage"_qs,
     .step = QString(),
     .reason = u"no http(s) address"_qs},
};

class FailingMiddleLink : public testing::TestWithParam<MiddleRow> {};

TEST_P(FailingMiddleLink, IsReportedAndTheOthersAreSaved) {
    const MiddleRow& row = GetParam();
    const QByteArray firstVideo = MakeVideo(300 * 1024, 2);
    const QByteArray lastVideo = MakeVideo(200 * 1024, 3);
    CliScene scene;
    const QString first = scene.service.AddItem({FirstId, firstVideo});
    const QString last = scene.service.AddItem({LastId, lastVideo});
    const QString middle = row.arrange(scene);

    const ProcessRun run = scene.Run(scene.Args({u"--json"_qs, first, middle, last}));

    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
    const QList<QJsonObject> records = run.JsonLines();
    ASSERT_EQ(records.size(), 3) << run.out.toStdString();
    for (const auto& [record, id, link, video] : {std::tuple{records[0], FirstId, first, firstVideo},
                                                  std::tuple{records[2], LastId, last, lastVideo}}) {
        EXPECT_EQ(record[u"outcome"_qs].toString(), u"saved"_qs);
        EXPECT_EQ(record[u"link"_qs].toString(), link);
        EXPECT_EQ(record[u"id"_qs].toString(), QString::fromLatin1(id));
        EXPECT_EQ(record[u"file"_qs].toString(), scene.FileOf(id));
        EXPECT_EQ(record[u"bytes"_qs].toInteger(), video.size());
        EXPECT_EQ(record[u"reason"_qs].toString(), QString());
        EXPECT_EQ(ReadFile(scene.FileOf(id)), video);
    }
    const QJsonObject& failed = records[1];
    EXPECT_EQ(failed[u"link"_qs].toString(), middle);
    EXPECT_EQ(failed[u"outcome"_qs].toString(), row.outcome);
    EXPECT_EQ(failed[u"step"_qs].toString(), row.step);
    EXPECT_TRUE(failed[u"reason"_qs].toString().contains(row.reason))
        << failed[u"reason"_qs].toString().toStdString();
    EXPECT_EQ(failed[u"file"_qs].toString(), QString());
    // Only the two saved videos are in the folder: nothing half-written, nothing for the middle one.
    EXPECT_EQ(scene.Files(), (QStringList{QString::fromLatin1(FirstId) + u".mp4"_qs,
                                          QString::fromLatin1(LastId) + u".mp4"_qs}));

    // One line on stderr names the link, the step and the reason.
    const QString err = QString::fromUtf8(run.err);
    const QString prefix = row.outcome == u"usage"_qs
                               ? u"[2/3] usage error: \""_qs + middle + u"\": "_qs
                               : u"[2/3] failed: "_qs + middle + u": "_qs + row.step + u": "_qs;
    const qsizetype at = err.indexOf(prefix);
    ASSERT_GE(at, 0) << run.err.toStdString();
    const QString line = err.mid(at, err.indexOf(u'\n', at) - at);
    EXPECT_TRUE(line.contains(row.reason)) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, FailingMiddleLink, testing::ValuesIn(MiddleRows), mirelo::test::RowName{});

// Bytes a terminal acts on rather than shows, other than the line ends the program writes itself.
QString ControlBytesIn(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    QString found;
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (c != U'\n' && IsEscapedControl(c))
            found += u"U+%1 "_qs.arg(unsigned{c}, 4, 16, QChar(u'0'));
    }
    return found;
}

// Every answer without a video in one run: each fails at its step with its reason, nothing is saved,
// nothing is asked past the answer, and neither stream carries a control character from the network.
TEST(CliEndToEnd, AnswersWithoutAVideoFailEachAtItsStep) {
    const std::vector<NoVideoRow> rows = NoVideoRows();
    CliScene scene;
    QHash<QByteArray, QByteArray> answers;
    QList<QByteArray> ids;
    QStringList links;
    for (qsizetype i = 0; i < qsizetype(rows.size()); ++i) {
        const QByteArray id = "68432231553546690" + QByteArray::number(i).rightJustified(2, '0');
        ids.append(id);
        links.append(scene.service.AddItem({id, MakeVideo(64 * 1024, 9)}));
        answers.insert(id, rows[i].answer(scene.service, id));
    }
    scene.service.OverridePages(ItemInfoBodies(answers));

    const ProcessRun json = scene.Run(scene.Args(QStringList{u"--json"_qs} + links));
    EXPECT_FALSE(json.crashed);
    EXPECT_EQ(json.exitCode, 1) << json.err.toStdString();
    EXPECT_EQ(ControlBytesIn(json.out), QString());
    const QList<QJsonObject> records = json.JsonLines();
    ASSERT_EQ(records.size(), qsizetype(rows.size())) << json.out.toStdString();
    for (qsizetype i = 0; i < records.size(); ++i) {
        const NoVideoRow& row = rows[i];
        SCOPED_TRACE(row.name);
        const QJsonObject& record = records[i];
        EXPECT_EQ(record[u"link"_qs].toString(), links[i]);
        EXPECT_EQ(record[u"outcome"_qs].toString(), u"failed"_qs);
        EXPECT_EQ(record[u"step"_qs].toString(), row.step);
        const QString reason = record[u"reason"_qs].toString();
        for (const QString& part : row.reason)
            EXPECT_TRUE(reason.contains(part)) << reason.toStdString();
        // JSON carries the id as the answer gave it; its escapes keep the line one line.
        EXPECT_EQ(record[u"id"_qs].toString(), AnswerIdOf(row, ids[i]));
        EXPECT_EQ(record[u"file"_qs].toString(), QString());
    }
    EXPECT_EQ(scene.Files(), QStringList());
    EXPECT_TRUE(QDir(scene.temp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(scene.service.PlayHost().Requests().empty());
    EXPECT_TRUE(scene.service.FileHost().Requests().empty());
    EXPECT_EQ(scene.service.ItemInfoTargets().size(), qsizetype(rows.size()));

    // As a person reads it: nothing on stdout, one labelled line per link and outcome on stderr.
    const ProcessRun text = scene.Run(scene.Args(links));
    EXPECT_EQ(text.exitCode, 1) << text.err.toStdString();
    EXPECT_EQ(text.out, QByteArray());
    EXPECT_EQ(ControlBytesIn(text.err), QString());
    const QString err = QString::fromUtf8(text.err);
    QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeLast(), u"0 saved, 0 kept, 0 archived, %1 failed"_qs.arg(rows.size()));
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(u'[')) << "a line not of the program's making: " << line.toStdString();
    for (qsizetype i = 0; i < qsizetype(rows.size()); ++i) {
        SCOPED_TRACE(rows[i].name);
        const QString prefix = u"[%1/%2] failed: %3: %4: "_qs.arg(
            QString::number(i + 1), QString::number(rows.size()), links[i], rows[i].step);
        EXPECT_TRUE(err.contains(prefix)) << text.err.toStdString();
    }
    EXPECT_TRUE(err.contains(u"answered with item a\\n..\\n\\x1b[31mb, not "_qs)) << text.err.toStdString();
    EXPECT_TRUE(err.contains(u"\\x1b[2J\\x9b31mgone\\r\\nfailed: forged line"_qs)) << text.err.toStdString();
}

TEST(CliEndToEnd, SavedPathIsOneLineWhateverTheFolderIsCalled) {
    CliScene scene;
    // A folder whose name would break the line and colour the terminal, were it printed as it is.
    scene.videos = scene.temp.path() + u"/new\nline \x1b[31mred\x1b[0m"_qs;
    QDir().mkpath(scene.videos);
    const QByteArray video = MakeVideo(40 * 1024, 10);
    const QString link = scene.service.AddItem({FirstId, video});

    const ProcessRun plain = scene.Run(scene.Args({link}));
    EXPECT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    EXPECT_EQ(ReadFile(scene.FileOf(FirstId)), video);
    EXPECT_EQ(plain.out, EscapeControl(scene.FileOf(FirstId)).toUtf8() + '\n');
    EXPECT_EQ(plain.out.count('\n'), 1);
    EXPECT_EQ(ControlBytesIn(plain.out), QString());
    EXPECT_EQ(ControlBytesIn(plain.err), QString());

    // JSON gives the path as it is, in escapes.
    const ProcessRun json = scene.Run(scene.Args({u"--json"_qs, u"--overwrite"_qs, link}));
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    EXPECT_EQ(json.out.count('\n'), 1);
    EXPECT_EQ(ControlBytesIn(json.out), QString());
    const QList<QJsonObject> records = json.JsonLines();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0][u"file"_qs].toString(), scene.FileOf(FirstId));
}

TEST(CliEndToEnd, ExistingFileIsKeptUnlessOverwriteIsGiven) {
    CliScene scene;
    const QByteArray video = MakeVideo(100 * 1024, 5);
    const QString link = scene.service.AddItem({FirstId, video});
    // Whole, and at a name that holds the id: the item's own, though unmarked (CliBrokenFile has the rest).
    const QByteArray earlier = MakeVideo(40 * 1024, 6);
    WriteBytes(scene.FileOf(FirstId), earlier);

    // The video is asked for only when it is wanted.
    const auto fileHostGets = [&scene] { return scene.service.FileHost().Exchanges().size(); };
    const qsizetype before = fileHostGets();
    const ProcessRun kept = scene.Run(scene.Args({u"--json"_qs, link}));
    EXPECT_EQ(kept.exitCode, 0) << kept.err.toStdString();
    EXPECT_EQ(fileHostGets() - before, 0) << "a kept file is not downloaded again";
    const QList<QJsonObject> keptRecords = kept.JsonLines();
    ASSERT_EQ(keptRecords.size(), 1);
    EXPECT_EQ(keptRecords[0][u"outcome"_qs].toString(), u"exists"_qs);
    EXPECT_EQ(keptRecords[0][u"file"_qs].toString(), scene.FileOf(FirstId));
    EXPECT_EQ(keptRecords[0][u"bytes"_qs].toInteger(), earlier.size());
    EXPECT_EQ(ReadFile(scene.FileOf(FirstId)), earlier);
    EXPECT_TRUE(kept.err.contains("exists")) << kept.err.toStdString();

    const qsizetype beforeReplacing = fileHostGets();
    const ProcessRun replaced = scene.Run(scene.Args({u"--json"_qs, u"--overwrite"_qs, link}));
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
    EXPECT_EQ(fileHostGets() - beforeReplacing, 1);
    const QList<QJsonObject> replacedRecords = replaced.JsonLines();
    ASSERT_EQ(replacedRecords.size(), 1);
    EXPECT_EQ(replacedRecords[0][u"outcome"_qs].toString(), u"saved"_qs);
    EXPECT_EQ(replacedRecords[0][u"bytes"_qs].toInteger(), video.size());
    EXPECT_EQ(ReadFile(scene.FileOf(FirstId)), video);
    EXPECT_EQ(scene.Files(), QStringList{QString::fromLatin1(FirstId) + u".mp4"_qs});
}

TEST(CliEndToEnd, OpenHandsThePathToTheDesktopOpenerWithoutAShell) {
    CliScene scene;
    // A folder name a shell would act on: quotes, a command substitution, a space.
    scene.videos = scene.temp.path() + u"/it's $(touch pwned) here"_qs;
    QDir().mkpath(scene.videos);
    const QString link = scene.service.AddItem({FirstId, MakeVideo(50 * 1024, 6)});
    // A stand-in xdg-open first on PATH writes down what it was given.
    const QString bin = scene.temp.path() + u"/bin"_qs;
    const QString record = scene.temp.path() + u"/opened"_qs;
    QDir().mkpath(bin);
    const QString opener = WriteBytes(
        bin + u"/xdg-open"_qs, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > \"$MIRELO_TEST_OPENED.tmp\"\n"
                               "mv \"$MIRELO_TEST_OPENED.tmp\" \"$MIRELO_TEST_OPENED\"\n");
    ASSERT_TRUE(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    scene.environment.insert(u"PATH"_qs, bin + u':' + scene.environment.value(u"PATH"_qs));
    scene.environment.insert(u"MIRELO_TEST_OPENED"_qs, record);
    scene.environment.insert(u"DISPLAY"_qs, u":1"_qs); // a desktop session, as far as the program can tell

    const ProcessRun run = scene.Run(scene.Args({u"--open"_qs, link}));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();

    // The opener runs detached: it may finish after the program.
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(record) && waited.elapsed() < 20000)
        QThread::msleep(20);
    EXPECT_EQ(QString::fromUtf8(ReadFile(record)), u"1|"_qs + scene.FileOf(FirstId) + u'\n');
    EXPECT_FALSE(QFile::exists(scene.temp.path() + u"/pwned"_qs));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(u"pwned"_qs)));
}

TEST(CliEndToEnd, OnATerminalProgressIsOneUpdatingLine) {
    CliScene scene;
    // 1 MiB in eight pieces with pauses, so several progress reports come in.
    const QByteArray video = MakeVideo(1024 * 1024, 8);
    const QString link = scene.service.AddItem({FirstId, video, 128 * 1024, 150});

    const InProcessRun run = RunInProcess(scene.Args({link}), true);

    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(ReadFile(scene.FileOf(FirstId)), video);
    const QString& text = run.err;
    // Each report replaces the line before it: back to the line's start, erase, write. How the pieces
    // fall into reports is timing; that there are several, with the share of the whole, is not.
    const QRegularExpression report(
        uR"(\r\x1b\[K\[1/1\] [0-9.]+ KiB of 1\.00 MiB \([0-9]{1,2}%\)(, [0-9.]+ [KMG]?i?B/s, [0-9:]+ left)?)"_qs);
    EXPECT_GE(text.count(report), 3) << run.err.toStdString();
    EXPECT_TRUE(text.contains(u"\r\x1b[K[1/1] 1.00 MiB of 1.00 MiB (100%)"_qs));
    EXPECT_FALSE(text.contains(u"\n[1/1] 1"_qs)) << "a progress report on a line of its own";
    // The live line is erased before the closing line, which stays.
    EXPECT_TRUE(text.contains(u"\r\x1b[K[1/1] saved "_qs + scene.FileOf(FirstId))) << run.err.toStdString();
    EXPECT_TRUE(text.endsWith(u"/s)\n1 saved, 0 kept, 0 archived, 0 failed\n"_qs)) << run.err.toStdString();
}

TEST(CliEndToEnd, OnATerminalAStallShowsWhatCameAndThatItWaits) {
    CliScene scene;
    // Half of 3 MiB at once, then nothing for three and a half seconds, then the rest.
    const QByteArray video = MakeVideo(3 * 1024 * 1024, 9);
    const QString link = scene.service.AddItem({FirstId, video});
    const qsizetype half = video.size() / 2;
    scene.service.OverrideFiles([&video, half](const ReceivedRequest&) -> std::optional<Answer> {
        return Answer::HeadOnly(
                   200, {"Content-Type: video/mp4", "Content-Length: " + QByteArray::number(video.size())})
            .Send("\r\n" + video.first(half))
            .Pause(3500)
            .Send(video.sliced(half));
    });
    const InProcessRun run = RunInProcess(scene.Args({link}), true);

    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(ReadFile(scene.FileOf(FirstId)), video);
    const QString& text = run.err;
    // The half that arrived, shown during the pause, and how long it has waited (the line is redrawn about
    // once a second; which seconds it shows is timing).
    const QRegularExpression stalled(
        uR"(\r\x1b\[K\[1/1\] 1\.50 MiB of 3\.00 MiB \(50%\), stalled [23] s)"_qs);
    EXPECT_TRUE(text.contains(stalled)) << run.err.toStdString();
    // The live line never grows past the terminal's width (80 columns where it cannot be told).
    for (const QString& piece : text.split(u"\r\x1b[K"_qs)) {
        if (piece.contains(u'\n'))
            continue; // a line of its own, not the live one
        EXPECT_LE(piece.section(u'\n', 0, 0).size(), 79) << piece.toStdString();
    }
}

TEST(CliEndToEnd, InterruptStopsTheDownloadAndLeavesOnlyItsPart) {
    CliScene scene;
    // 8 MiB in 64 KiB pieces, 250 ms apart: over half a minute if nothing stops it.
    const QByteArray video = MakeVideo(8 * 1024 * 1024, 7);
    const QString link = scene.service.AddItem({FirstId, video, 64 * 1024, 250});
    // Judged by what reached the part, not by what the file host sent: under load the program may not
    // have written all it was sent yet.
    const QString partPath = scene.videos + u'/' + PartNameOf(FirstId);
    const auto downloadStarted = [&] { return QFileInfo(partPath).size() >= 256 * 1024; };

    QProcess process;
    scene.Start(process, scene.Args({u"--json"_qs, link, link}));
    ASSERT_TRUE(process.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!downloadStarted() && waited.elapsed() < 60000)
        QThread::msleep(20);
    ASSERT_TRUE(downloadStarted());

    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QElapsedTimer stopping;
    stopping.start();
    ASSERT_TRUE(process.waitForFinished(20000));
    // The rest of the download would take half a minute; ending within a few seconds is the cancel.
    EXPECT_LT(stopping.elapsed(), 8000);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    // Nothing under the final name; the part holds the start of the video for a later run.
    ASSERT_EQ(scene.Files(), QStringList{PartNameOf(FirstId)});
    const QByteArray part = ReadFile(scene.videos + u'/' + PartNameOf(FirstId));
    EXPECT_GE(part.size(), 256 * 1024);
    EXPECT_TRUE(video.startsWith(part)) << "the part is not the start of the video";

    // The interrupted link is reported; the second one never started.
    ProcessRun run;
    run.out = process.readAllStandardOutput();
    const QList<QJsonObject> records = run.JsonLines();
    ASSERT_EQ(records.size(), 1) << run.out.toStdString();
    EXPECT_EQ(records[0][u"outcome"_qs].toString(), u"interrupted"_qs);
    EXPECT_EQ(records[0][u"step"_qs].toString(), u"interrupted"_qs);
    EXPECT_EQ(scene.service.CompleteDownloads(FirstId), 0);
    const QByteArray err = process.readAllStandardError();
    // An interrupted link is no failure: the next run goes on with it, and the summary says so once.
    EXPECT_TRUE(
        err.endsWith("0 saved, 0 kept, 0 archived, 0 failed, 1 interrupted, 1 not tried; run again to "
                     "go on\n"))
        << err.toStdString();
    EXPECT_EQ(err.count("run again"), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("[1/2] interrupted: " + link.toUtf8() + '\n')) << err.toStdString();
}

// ---- Interrupted runs: one part left, gone on with by the next run -----------------------------------

// Bytes the file host has sent of the video at `path`, and whether it has sent more than `atLeast`.
qint64 VideoBytesSent(SimulatedService& service, const QByteArray& path) {
    qint64 sent = 0;
    for (const Exchange& exchange : service.FileHost().Exchanges()) {
        if (TargetPath(exchange.request.target) == path)
            sent += exchange.sentBytes;
    }
    return sent;
}

// Starts mirelo-cli on a paced video and waits until `atLeast` bytes of it are on their way.
bool StartMidDownload(CliScene& scene, QProcess& process, const QStringList& arguments, qint64 atLeast) {
    scene.Start(process, arguments);
    if (!process.waitForStarted())
        return false;
    const QByteArray path = TargetPath(scene.service.MediaTarget(FirstId));
    QElapsedTimer waited;
    waited.start();
    while (VideoBytesSent(scene.service, path) < atLeast && waited.elapsed() < 60000)
        QThread::msleep(20);
    // A moment more, so what was sent is written out.
    QThread::msleep(300);
    return VideoBytesSent(scene.service, path) >= atLeast;
}

TEST(CliResume, AKilledRunIsGoneOnWithByTheNextOne) {
    CliScene scene;
    // 8 MiB in 64 KiB pieces, 100 ms apart: over ten seconds if nothing stops it.
    const QByteArray video = MakeVideo(8 * 1024 * 1024, 31);
    const QString link = scene.service.AddItem({FirstId, video, 64 * 1024, 100});
    QProcess first;
    ASSERT_TRUE(StartMidDownload(scene, first, scene.Args({link}), 2 * 1024 * 1024));
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(10000));
    ASSERT_EQ(scene.Files(), QStringList{PartNameOf(FirstId)});
    const QByteArray part = ReadFile(scene.videos + u'/' + PartNameOf(FirstId));
    ASSERT_GE(part.size(), 1024 * 1024);
    ASSERT_TRUE(video.startsWith(part));
    const std::size_t requestsBefore = scene.service.FileHost().Requests().size();

    // The same item, now served at full speed.
    scene.service.AddItem({FirstId, video});
    const ProcessRun second = scene.Run(scene.Args({link}));
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(ReadFile(scene.FileOf(FirstId)) == video) << "the resumed file is not byte-exact";
    EXPECT_EQ(scene.Files(), QStringList{QString::fromLatin1(FirstId) + u".mp4"_qs});

    scene.service.FileHost().Stop();
    const auto requests = scene.service.FileHost().Requests();
    ASSERT_EQ(requests.size(), requestsBefore + 1);
    const ReceivedRequest& resumed = requests.back();
    EXPECT_EQ(resumed.Header("Range"), "bytes=" + QByteArray::number(part.size()) + '-');
    EXPECT_EQ(resumed.Header("If-Range"), '"' + QByteArray::number(qHash(video), 16) + '"');
    // Both runs together: the file about once, not once and a half.
    const qint64 sent = VideoBytesSent(scene.service, TargetPath(scene.service.MediaTarget(FirstId)));
    EXPECT_LE(sent, video.size() * 11 / 10) << sent << " bytes sent for a file of " << video.size();
    std::cerr << "[ figures  ] killed after " << part.size() << " bytes on disk; the file host sent " << sent
              << " bytes over both runs for a file of " << video.size() << '\n';
}

struct SignalRow {
    const char* name;
    int signal;
    int exitCode;
};

const SignalRow SignalRows[] = {
    {.name = "ctrl_c", .signal = SIGINT, .exitCode = 130},
    {.name = "terminal_closed", .signal = SIGHUP, .exitCode = 129},
    {.name = "terminated", .signal = SIGTERM, .exitCode = 143},
};

class CliSignal : public testing::TestWithParam<SignalRow> {};

TEST_P(CliSignal, LeavesExactlyOnePartAndNothingUnderTheName) {
    const SignalRow& row = GetParam();
    CliScene scene;
    const QByteArray video = MakeVideo(4 * 1024 * 1024, 32);
    const QString link = scene.service.AddItem({FirstId, video, 64 * 1024, 100});
    QProcess process;
    ASSERT_TRUE(StartMidDownload(scene, process, scene.Args({link}), 512 * 1024));
    ::kill(static_cast<pid_t>(process.processId()), row.signal);
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), row.exitCode);
    ASSERT_EQ(scene.Files(), QStringList{PartNameOf(FirstId)});
    const QByteArray part = ReadFile(scene.videos + u'/' + PartNameOf(FirstId));
    EXPECT_TRUE(!part.isEmpty() && video.startsWith(part));
}

INSTANTIATE_TEST_SUITE_P(Rows, CliSignal, testing::ValuesIn(SignalRows), RowName{});

TEST(CliResume, ASecondRunOnTheSameNameFailsAtTheSaveStep) {
    CliScene scene;
    const QByteArray video = MakeVideo(4 * 1024 * 1024, 33);
    const QString link = scene.service.AddItem({FirstId, video, 64 * 1024, 100});
    QProcess first;
    ASSERT_TRUE(StartMidDownload(scene, first, scene.Args({link}), 256 * 1024));
    const QByteArray partBefore = ReadFile(scene.videos + u'/' + PartNameOf(FirstId));

    const ProcessRun second = scene.Run(scene.Args({u"--json"_qs, link}));
    EXPECT_EQ(second.exitCode, 1);
    const QList<QJsonObject> records = second.JsonLines();
    ASSERT_EQ(records.size(), 1) << second.out.toStdString();
    EXPECT_EQ(records[0][u"step"_qs].toString(), u"save"_qs);
    EXPECT_TRUE(records[0][u"reason"_qs].toString().endsWith(u"is being downloaded by another process"_qs))
        << records[0][u"reason"_qs].toString().toStdString();
    // The first run's part is untouched, and it goes on to the end.
    const QByteArray partAfter = ReadFile(scene.videos + u'/' + PartNameOf(FirstId));
    EXPECT_TRUE(partAfter.startsWith(partBefore.first(std::min(partBefore.size(), partAfter.size()))));
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_TRUE(ReadFile(scene.FileOf(FirstId)) == video);
    EXPECT_EQ(scene.Files(), QStringList{QString::fromLatin1(FirstId) + u".mp4"_qs});
}

TEST(CliFolder, AFolderSwappedForALinkMidBatchSendsNoVideoElsewhere) {
    CliScene scene;
    const QByteArray first = MakeVideo(2 * 1024 * 1024, 34);
    const QByteArray last = MakeVideo(64 * 1024, 35);
    const QString firstLink = scene.service.AddItem({FirstId, first, 64 * 1024, 100});
    const QString lastLink = scene.service.AddItem({LastId, last});
    const QString moved = scene.temp.path() + u"/moved"_qs;
    const QString elsewhere = scene.temp.path() + u"/elsewhere"_qs;
    ASSERT_TRUE(QDir().mkpath(elsewhere));

    QProcess process;
    ASSERT_TRUE(StartMidDownload(scene, process, scene.Args({firstLink, lastLink}), 256 * 1024));
    // The folder is moved away and a link to another one put in its place.
    ASSERT_TRUE(QDir().rename(scene.videos, moved));
    ASSERT_TRUE(QFile::link(elsewhere, scene.videos));
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    // Both videos are in the folder the run opened, where stdout says they are; none went through the link.
    EXPECT_TRUE(ReadFile(moved + u'/' + QString::fromLatin1(FirstId) + u".mp4"_qs) == first);
    EXPECT_TRUE(ReadFile(moved + u'/' + QString::fromLatin1(LastId) + u".mp4"_qs) == last);
    EXPECT_TRUE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden).isEmpty());
    const QByteArray out = process.readAllStandardOutput();
    const QString movedNow = QFileInfo(moved).canonicalFilePath();
    EXPECT_TRUE(
        out.endsWith(QFile::encodeName(movedNow + u'/' + QString::fromLatin1(LastId) + u".mp4"_qs) + '\n'))
        << out.toStdString();
}

} // namespace
} // namespace mirelo::test
