/*
 * Runs the command-line program as its own process against a simulated service, then checks the
 * exit code, both output streams and the files left behind. Each test builds a fresh CliScene,
 * adds items to its service and passes the returned links as arguments or in a list. An index ties
 * things together: IdOf(i) names the item, its link and its file, and records are expected in link
 * order. A second run in a test may build on files or an archive left by the first, so the runs
 * cannot be swapped freely. Usage errors are table rows, each run as its own test.
 */
#include "cli/CliScene.h"
#include "job/NameTemplate.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QTimeZone>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

// mirelo-cli over many links: list files, several downloads at once, names from the answer, and an
// archive that outlives the files.
namespace mirelo::test {
namespace {

// The number added is two digits for n from 0 to 79, so IdOf(0) ends in 20 and IdOf(3) in 23. Ids
// of equal length cannot contain one another, which lets a test look for an id inside a request
// target.
QByteArray IdOf(int n) {
    return "68432231553546688" + QByteArray::number(20 + n);
}

TEST(CliBatch, ListFileLinesFollowTheArgumentsInOrder) {
    CliScene scene;
    QList<QByteArray> videos;
    QStringList links;
    for (int i = 0; i < 4; ++i) {
        // Both arguments differ per item, so a file saved under the wrong id fails the content
        // check.
        videos.append(MakeVideo(64 * 1024 + i, 10 + i));
        links.append(scene.service.AddItem({IdOf(i), videos[i]}));
    }
    // One line of each kind: a comment, an empty line, a bare link ending in CRLF, a line of
    // blanks, an indented comment holding a link, and a link in the middle of shared text. Only
    // links 1 and 2 may come out of it.
    const QByteArray list = "# videos of the week\n"
                            "\n" +
                            links[1].toUtf8() +
                            "\r\n"
                            "   \n"
                            "  # " +
                            links[3].toUtf8() +
                            " is commented out\n"
                            "7.43 复制打开抖音，看看【小雨的作品】 " +
                            links[2].toUtf8() + " 复制此链接，打开Dou音搜索\n";
    const QString listFile = WriteBytes(scene.temp.path() + u"/links.txt"_qs, list);

    // The direct link precedes the list, so the records must be items 0, 1 and 2. Item 3 stands
    // only in a comment and must leave no file.
    const ProcessRun run = scene.Run(scene.Args({links[0], u"-a"_qs, listFile, u"--json"_qs}));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QJsonObject> records = run.JsonLines();
    ASSERT_EQ(records.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i][u"id"_qs].toString().toLatin1(), IdOf(i));
        EXPECT_EQ(ReadFile(scene.FileOf(IdOf(i))), videos[i]);
    }
    EXPECT_FALSE(QFile::exists(scene.FileOf(IdOf(3))));
    EXPECT_TRUE(run.err.endsWith("3 saved, 0 kept, 0 archived, 0 failed\n")) << run.err.toStdString();

    // The same list from standard input.
    const ProcessRun piped = scene.Run(scene.Args({u"--overwrite"_qs, u"--batch-file=-"_qs}), list);
    EXPECT_EQ(piped.exitCode, 0) << piped.err.toStdString();
    // Link 0 is not given this time, so only the two links of the list are printed, one path to a
    // line. The first run's files are still there, hence --overwrite.
    EXPECT_EQ(piped.out, (scene.FileOf(IdOf(1)) + u'\n' + scene.FileOf(IdOf(2)) + u'\n').toUtf8());
}

TEST(CliBatch, SeveralAtOnceReportInTheOrderOfTheLinks) {
    CliScene scene;
    QStringList links;
    QList<QByteArray> videos;
    for (int i = 0; i < 6; ++i) {
        // Item 0 goes out in 8 pieces 180 ms apart, well over a second; item 5 takes 9 pieces 30
        // ms apart, about a quarter of one. Output in order of completion would therefore come out
        // wrong.
        videos.append(MakeVideo(512 * 1024 + i * 1000, 20 + i));
        // The first links are the slowest, so later ones end first.
        SimulatedService::Item item{IdOf(i), videos[i], 64 * 1024, (6 - i) * 30};
        links.append(scene.service.AddItem(item));
    }
    // The fourth link's file host answers with a page. Each video request notes how many connections
    // the file host had open as it came: with three at a time, three at once.
    auto mostAtOnce = std::make_shared<std::atomic<int>>(0);
    ScriptedServer& files = scene.service.FileHost();
    // The handler holds its own share of the counter, while the file host is captured by reference
    // and belongs to the scene. Returning nullopt leaves a request to the service's usual answer.
    scene.service.OverrideFiles(
        [mostAtOnce, &files](const ReceivedRequest& request) -> std::optional<Answer> {
            int seen = mostAtOnce->load();
            // Requests may race here. A failed exchange reloads seen with the stored value, so the
            // loop compares again before it writes. With 1 stored and three connections open, it
            // stores 3.
            while (seen < files.OpenConnectionCount() &&
                   !mostAtOnce->compare_exchange_weak(seen, files.OpenConnectionCount())) {
            }
            // Counting comes before this test, so requests for the other videos are counted too.
            if (!request.target.contains(IdOf(3)))
                return std::nullopt;
            // The status is 200 on purpose: only the content shows that this is no video.
            return Answer::WithBody(200, "<html>Access denied</html>", {"Content-Type: text/html"});
        });

    const ProcessRun run = scene.Run(scene.Args(QStringList{u"-j"_qs, u"3"_qs, u"--json"_qs} + links));
    // One failed link is enough for exit code 1, though the other five are saved.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QList<QJsonObject> records = run.JsonLines();
    ASSERT_EQ(records.size(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i][u"link"_qs].toString(), links[i]);
        if (i == 3) {
            EXPECT_EQ(records[i][u"outcome"_qs].toString(), u"failed"_qs);
            EXPECT_TRUE(records[i][u"reason"_qs].toString().contains(u"HTML page"_qs));
            EXPECT_FALSE(QFile::exists(scene.FileOf(IdOf(i))));
        } else {
            EXPECT_EQ(records[i][u"outcome"_qs].toString(), u"saved"_qs);
            // EXPECT_TRUE around the comparison reports a mismatch as plain false instead of
            // printing two values of half a megabyte.
            EXPECT_TRUE(ReadFile(scene.FileOf(IdOf(i))) == videos[i]);
        }
    }
    EXPECT_TRUE(run.err.endsWith("5 saved, 0 kept, 0 archived, 1 failed\n")) << run.err.toStdString();
    // This proves that three ran together; it does not check an upper limit.
    EXPECT_GE(mostAtOnce->load(), 3);

    // Without --json, the paths in the order of the links, whatever order the jobs ended in.
    const ProcessRun paths = scene.Run(scene.Args(QStringList{u"-j3"_qs, u"--overwrite"_qs} + links));
    // The failed link gets no line at all, so the expected paths are those of items 0, 1, 2, 4 and
    // 5.
    QByteArray expected;
    for (int i = 0; i < 6; ++i) {
        if (i != 3)
            expected += scene.FileOf(IdOf(i)).toUtf8() + '\n';
    }
    EXPECT_EQ(paths.out, expected);
}

TEST(CliBatch, NamesComeFromTheAnswerAndStayPlainFileNames) {
    struct Row {
        const char* name;
        QString desc;
        QString expectedName; // without ".mp4"
    };
    // The day depends on the machine's time zone: this moment is 07:03:20 UTC, which eight hours
    // behind UTC is still the day before. A day written out here would fail on such a machine.
    const QString day =
        QDateTime::fromSecsSinceEpoch(1593155000, QTimeZone::systemTimeZone()).toString(u"yyyy-MM-dd"_qs);
    // The leading space parts the tail from the description. With an empty description the name
    // must not start with it, so that row expects tail.mid(1).
    const QString tail = u" (小雨, "_qs + day + u')';
    // The rows go in one run, so their files share one folder.
    const Row rows[] = {
        {.name = "chinese text",
         .desc = u"春天的第一场雨 #vlog"_qs,
         .expectedName = u"春天的第一场雨 #vlog"_qs + tail},
        {.name = "slashes",
         .desc = u"a/b\\c/../etc/passwd"_qs,
         .expectedName = u"a b c .. etc passwd"_qs + tail},
        {.name = "newlines",
         .desc = u"first line\nsecond\r\nthird"_qs,
         .expectedName = u"first line second third"_qs + tail},
        {.name = "leading dots", .desc = u"..hidden"_qs, .expectedName = u"hidden"_qs + tail},
        // 169 bytes hold 56 of these three-byte characters, and nothing of what follows them.
        {.name = "over-long",
         .desc = QString(200, QChar(0x96E8)),
         .expectedName = QString(56, QChar(0x96E8))},
        {.name = "empty", .desc = QString(), .expectedName = tail.mid(1)},
        // A file manager would show "…exe.mp4" as "…4pm.exe".
        {.name = "bidi override and zero-width space",
         .desc = u"clip\u202Eexe.\u200Bmp4"_qs,
         .expectedName = u"clipexe.mp4"_qs + tail},
    };
    CliScene scene;
    QStringList links;
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SimulatedService::Item item{IdOf(i), MakeVideo(4096, 40 + i)};
        item.desc = rows[i].desc;
        links.append(scene.service.AddItem(item));
    }
    const ProcessRun run = scene.Run(
        scene.Args(QStringList{u"--name"_qs, u"{desc} ({author}, {date})"_qs, u"--json"_qs} + links));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QJsonObject> records = run.JsonLines();
    ASSERT_EQ(records.size(), qsizetype(std::size(rows)));
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].name);
        const QString file = records[i][u"file"_qs].toString();
        // completeBaseName drops only the last suffix. baseName would stop at the first dot and
        // cut "clipexe.mp4 (…)" down to "clipexe".
        const QString name = QFileInfo(file).completeBaseName();
        // The folder is checked apart from the name, so a description with "/../" that led out of
        // the download folder would show here.
        EXPECT_EQ(QFileInfo(file).absolutePath(), scene.videos);
        EXPECT_EQ(name, rows[i].expectedName);
        // The limit counts UTF-8 bytes, not characters: the over-long row ends at 56 × 3 = 168,
        // and a 57th character would make 171.
        EXPECT_LE(name.toUtf8().size(), NameTemplate::MaxBytes);
        EXPECT_FALSE(name.startsWith(u'.'));
        EXPECT_EQ(ReadFile(file), MakeVideo(4096, 40 + i));
    }
    // As many files as rows means that no two names collided and nothing else was left in the
    // folder.
    EXPECT_EQ(scene.Files().size(), qsizetype(std::size(rows)));
    // A name with nothing left in it is the id.
    const ProcessRun bare = scene.Run(scene.Args({u"--name"_qs, u"{desc}"_qs, u"--overwrite"_qs, links[5]}));
    // Index 5 is the row with the empty description, so a row inserted above it in the table
    // shifts this index.
    EXPECT_EQ(bare.out, scene.FileOf(IdOf(5)).toUtf8() + '\n') << bare.err.toStdString();

    // An unknown field is a usage error, before anything is asked.
    const ProcessRun bad = scene.Run(scene.Args({u"--name"_qs, u"{title}"_qs, links[0]}));
    // Usage errors exit with 2, which keeps them apart from the 1 of a failed download.
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("{title}")) << bad.err.toStdString();
}

TEST(CliBatch, TheArchiveSkipsWhatWasFetchedEvenAfterTheFilesWentAway) {
    CliScene scene;
    QStringList links;
    for (int i = 0; i < 3; ++i)
        links.append(scene.service.AddItem({IdOf(i), MakeVideo(8192, 60 + i)}));
    const QString archive = scene.temp.path() + u"/archive.txt"_qs;

    const ProcessRun first = scene.Run(scene.Args({u"--archive"_qs, archive, links[0], links[1]}));
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(ReadFile(archive), IdOf(0) + '\n' + IdOf(1) + '\n');
    // With the files gone, only the archive can tell the second run that these videos were
    // fetched.
    for (const QString& name : scene.Files())
        QFile::remove(scene.videos + u'/' + name);

    // The request list goes on growing across runs, so the second run is measured as a difference
    // from here.
    const qsizetype fileGets = scene.service.FileHost().Requests().size();
    const ProcessRun second =
        scene.Run(scene.Args({u"--archive"_qs, archive, u"--json"_qs, links[0], links[1], links[2]}));
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    const QList<QJsonObject> records = second.JsonLines();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0][u"outcome"_qs].toString(), u"archived"_qs);
    EXPECT_EQ(records[1][u"outcome"_qs].toString(), u"archived"_qs);
    EXPECT_EQ(records[2][u"outcome"_qs].toString(), u"saved"_qs);
    EXPECT_EQ(scene.Files(), QStringList{QString::fromLatin1(IdOf(2)) + u".mp4"_qs});
    // Only the new video was asked for; the archived ones ended at their answers.
    EXPECT_EQ(scene.service.FileHost().Requests().size() - fileGets, 1u);
    // The second run adds the new id at the end and does not write the two archived ones again.
    EXPECT_EQ(ReadFile(archive), IdOf(0) + '\n' + IdOf(1) + '\n' + IdOf(2) + '\n');
    EXPECT_TRUE(second.err.endsWith("1 saved, 0 kept, 2 archived, 0 failed\n")) << second.err.toStdString();
}

TEST(CliBatch, InterruptStopsEveryDownloadAndLeavesOnlyTheirParts) {
    CliScene scene;
    QStringList links;
    for (int i = 0; i < 4; ++i) {
        // 4 MiB in 64 KiB pieces, 250 ms apart: over ten seconds each if nothing stops them.
        SimulatedService::Item item{IdOf(i), MakeVideo(4 * 1024 * 1024, 70 + i), 64 * 1024, 250};
        links.append(scene.service.AddItem(item));
    }
    QProcess process;
    scene.Start(process, scene.Args(QStringList{u"-j"_qs, u"3"_qs, u"--json"_qs} + links));
    // This must stop the test if the program did not start: processId() would then be 0, and kill
    // with pid 0 signals the test's own process group.
    ASSERT_TRUE(process.waitForStarted());
    // Three downloads under way.
    QElapsedTimer waited;
    waited.start();
    // The time limit only ends the loop; the assertion after it tells a timeout from success. The
    // count stays at 3 because -j 3 holds the fourth link back.
    while (scene.service.FileHost().Requests().size() < 3 && waited.elapsed() < 20000)
        QThread::msleep(20);
    ASSERT_EQ(scene.service.FileHost().Requests().size(), 3u);
    // A request is counted when it arrives, perhaps before any data is stored. 300 ms is longer
    // than one 250 ms gap, which gives the parts time to receive something.
    QThread::msleep(300);
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QElapsedTimer stopping;
    stopping.start();
    ASSERT_TRUE(process.waitForFinished(15000));
    // A whole video needs about 16 s (64 pieces, 250 ms apart), so an exit within 8 s means the
    // downloads were cut short. The 15 s above only guard against a hang.
    EXPECT_LT(stopping.elapsed(), 8000);
    // 128 plus 2, the number of SIGINT, as shells report an interrupted command.
    EXPECT_EQ(process.exitCode(), 130);
    // Nothing under a final name: at most the part of each of the three that ran, holding its start.
    const QStringList left = scene.Files();
    EXPECT_LE(left.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // A missing part is accepted, but one that exists must hold a true, non-empty beginning of
        // its video.
        if (!left.contains(PartNameOf(IdOf(i))))
            continue;
        const QByteArray part = ReadFile(scene.videos + u'/' + PartNameOf(IdOf(i)));
        EXPECT_TRUE(!part.isEmpty() && MakeVideo(4 * 1024 * 1024, 70 + i).startsWith(part)) << i;
    }
    for (const QString& name : left)
        EXPECT_TRUE(name.endsWith(u".mp4.part"_qs)) << name.toStdString();
    // Three records that each end in a newline split into four pieces, the last one empty.
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    // A record for each of the three that ran; the fourth never started.
    ASSERT_EQ(lines.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(lines[i].contains("\"outcome\":\"interrupted\"") &&
                    lines[i].contains("\"step\":\"interrupted\""))
            << lines[i].toStdString();
    // Still three after the exit: the places freed by the interrupt were not given to the fourth
    // link.
    EXPECT_EQ(scene.service.FileHost().Requests().size(), 3u);
    // The summary still adds up to the links given.
    const QByteArray err = process.readAllStandardError();
    EXPECT_TRUE(
        err.endsWith("0 saved, 0 kept, 0 archived, 0 failed, 3 interrupted, 1 not tried; run again to "
                     "go on\n"))
        << err.toStdString();
}

// LINK in an argument stands for a link the service knows, TEMP for the scene's scratch folder.
struct UsageRow {
    const char* name;
    QStringList arguments;
    // Matched as a piece of standard error, so a row may give just the words that matter.
    const char* message;
};

// Each row carries a valid LINK, so the bad option is the only thing to complain about. 0 and 9
// lie just outside the range 1 to 8, and the three jobs rows also try the separate, "=" and joined
// spellings.
const UsageRow UsageRows[] = {
    {.name = "jobs zero",
     .arguments = {u"-j"_qs, u"0"_qs, u"LINK"_qs},
     .message = "--jobs needs a number from 1 to 8"},
    {.name = "jobs nine",
     .arguments = {u"--jobs=9"_qs, u"LINK"_qs},
     .message = "--jobs needs a number from 1 to 8"},
    {.name = "jobs not a number",
     .arguments = {u"-jx"_qs, u"LINK"_qs},
     .message = "--jobs needs a number from 1 to 8"},
    {.name = "missing batch file",
     .arguments = {u"-a"_qs, u"TEMP/nothing.txt"_qs, u"LINK"_qs},
     .message = "cannot read the batch file"},
    {.name = "batch file is a folder",
     .arguments = {u"-a"_qs, u"TEMP"_qs, u"LINK"_qs},
     .message = "the batch file"},
    {.name = "unknown name field",
     .arguments = {u"--name=x{nope}"_qs, u"LINK"_qs},
     .message = "unknown field {nope}"},
    {.name = "archive is a folder",
     .arguments = {u"--archive"_qs, u"TEMP"_qs, u"LINK"_qs},
     .message = "--archive"},
};

class CliBatchUsage : public testing::TestWithParam<UsageRow> {};

TEST_P(CliBatchUsage, ErrorRunsNoLink) {
    const UsageRow& row = GetParam();
    CliScene scene;
    const QString link = scene.service.AddItem({IdOf(0), MakeVideo(1024, 1)});
    QStringList arguments;
    // LINK is replaced only as a whole argument, TEMP as a prefix: "TEMP/nothing.txt" keeps
    // "/nothing.txt" after the four letters are cut, and "TEMP" alone becomes the folder itself.
    for (const QString& argument : row.arguments) {
        if (argument == u"LINK"_qs)
            arguments.append(link);
        else if (argument.startsWith(u"TEMP"_qs))
            arguments.append(scene.temp.path() + argument.mid(4));
        else
            arguments.append(argument);
    }
    const ProcessRun run = scene.Run(scene.Args(arguments));
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(row.message)) << run.err.toStdString();
    EXPECT_EQ(run.out, QByteArray());
    // The exit code alone would not show this, since a run could ask the service first and fail
    // afterwards.
    EXPECT_TRUE(scene.service.ShareHost().Requests().empty()) << "a usage error ran a link";
}

// The last argument makes the test names. GoogleTest needs them to be unique, so give each new row
// a name of its own.
INSTANTIATE_TEST_SUITE_P(Rows, CliBatchUsage, testing::ValuesIn(UsageRows), mirelo::test::RowName{});

} // namespace
} // namespace mirelo::test
