/*
 * Runs whole jobs against a simulated service and compares what the host was told, what lies on
 * disk and what the servers were asked. A Scene joins the three: the service gives out a share
 * link, the supervisor runs it as a job, and the host records calls, progress and outcomes. Jobs
 * run on threads of their own but call the host on the test's thread, so a job gets past a host
 * call only while that thread serves events, in WaitForJobs or ServeUntil. The last test withholds
 * events on purpose.
 */
#include "e2e/Scene.h"
#include "job/HostLink.h"
#include "support/QtPrinting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace mirelo::test {
namespace {

using namespace std::chrono_literals;

const QByteArray ItemId = "6843223155354668813";

// Serves events in passes of at most 10 ms until the condition holds or the time is up. The
// condition is read once more after the loop, so one that came true in the last pass still counts
// although the deadline has expired.
bool ServeUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s) {
    const QDeadlineTimer deadline(timeout);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

TEST(JobEndToEnd, SavesTheServedBytesAndPrompts) {
    Scene scene;
    const QByteArray video = MakeVideo(6 * 1024 * 1024, 1);
    const QString link = scene.service.AddItem({ItemId, video});
    scene.host.logEnabled = true;
    scene.host.openAnswer = true;

    ASSERT_TRUE(scene.jobs->StartJob(1, link));
    ASSERT_TRUE(scene.host.WaitForJobs(1));

    const QString file = scene.host.downloadDir + QString::fromLatin1(ItemId) + u".mp4"_qs;
    // The whole list is compared, so an extra, missing or reordered call fails too. The second
    // address is logged only after the prompt and the opening of the file.
    EXPECT_EQ(scene.host.calls, (QStringList{
                                     u"AppendLog 【VideoUrl】"_qs + scene.service.CleanPlayAddress(ItemId),
                                     u"AskOpen "_qs + QString::fromLatin1(ItemId),
                                     u"OpenFile "_qs + file,
                                     // The redirects ended on HTTPS at a port of its own: both stay.
                                     u"AppendLog 【无水印】"_qs + scene.service.VideoUrl(ItemId),
                                 } +
                                 Scene::Reset()));
    EXPECT_EQ(scene.host.callsOffHostThread, 0);
    EXPECT_EQ(ReadFile(file), video);
    EXPECT_EQ(scene.SavedFiles(), QStringList{QString::fromLatin1(ItemId) + u".mp4"_qs});

    // With no outcome recorded, value(0) gives a default-constructed one, so the checks fail
    // instead of reading past the end.
    const JobOutcome& outcome = scene.host.outcomes.value(0);
    EXPECT_EQ(outcome.failedAt, JobStep::None) << outcome.reason.toStdString();
    EXPECT_EQ(outcome.link, link);
    EXPECT_EQ(outcome.id, QString::fromLatin1(ItemId));
    EXPECT_EQ(outcome.file, file);
    EXPECT_EQ(outcome.bytes, video.size());
    EXPECT_FALSE(outcome.existed);

    // The video crossed the wire once: learning where the play address leads did not receive it.
    EXPECT_EQ(scene.service.CompleteDownloads(ItemId), 1);
    ASSERT_FALSE(scene.host.progress.isEmpty());
    // Both numbers of the last progress report are 6291456 here: received and total meet at the
    // end.
    EXPECT_EQ(scene.host.progress.last(), qMakePair(qint64(video.size()), qint64(video.size())));

    // What each host was asked, with which user agent and cookie.
    const auto share = scene.service.ShareHost().Requests();
    ASSERT_EQ(share.size(), 1u);
    EXPECT_EQ(share[0].Header("User-Agent"), SimulatedService::DesktopUserAgent);
    const QList<QByteArray> itemInfo = scene.service.ItemInfoTargets();
    EXPECT_EQ(itemInfo, QList<QByteArray>{"/web/api/v2/aweme/iteminfo/?item_ids=" + ItemId});
    const auto play = scene.service.PlayHost().Requests();
    ASSERT_EQ(play.size(), 1u);
    EXPECT_EQ(play[0].target, "/aweme/v1/play/?video_id=v0200f" + ItemId + "&ratio=1080p&line=0");
    EXPECT_EQ(play[0].Header("User-Agent"), SimulatedService::MobileUserAgent);
    for (const ReceivedRequest& request : scene.service.FileHost().Requests())
        EXPECT_EQ(request.Header("User-Agent"), SimulatedService::MobileUserAgent);
}

TEST(JobEndToEnd, PromptAnsweredCancelOpensNothingAndUntickedBoxLogsNothing) {
    Scene scene;
    const QByteArray video = MakeVideo(100 * 1024, 2);
    const QString link = scene.service.AddItem({ItemId, video});
    scene.host.logEnabled = false;
    scene.host.openAnswer = false;
    // The same video downloaded before: the new save replaces it.
    const QString file = scene.host.downloadDir + QString::fromLatin1(ItemId) + u".mp4"_qs;
    {
        // The inner scope closes the file, and so flushes it, before the job starts to replace it.
        QFile earlier(file);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier download");
    }

    ASSERT_TRUE(scene.jobs->StartJob(1, link));
    ASSERT_TRUE(scene.host.WaitForJobs(1));

    // The prompt comes even with logging off; a refusal leaves out OpenFile, and the reset follows
    // all the same.
    EXPECT_EQ(scene.host.calls, QStringList{u"AskOpen "_qs + QString::fromLatin1(ItemId)} + Scene::Reset());
    EXPECT_EQ(ReadFile(file), video);
}

TEST(JobEndToEnd, TwoJobsSideBySideEachResetsWhenItEnds) {
    Scene scene;
    const QByteArray slowId = "6843223155354668001";
    const QByteArray fastId = "6843223155354668002";
    // 3 MiB in pieces of 64 KiB makes 48 pieces, at 100 ms apiece some 4.8 s, while the fast video
    // is sent without pacing.
    const QByteArray slowVideo = MakeVideo(3 * 1024 * 1024, 3);
    const QByteArray fastVideo = MakeVideo(2 * 1024 * 1024, 4);
    // About four seconds of pauses: the fast job ends long before.
    const QString slowLink = scene.service.AddItem({slowId, slowVideo, 64 * 1024, 100});
    const QString fastLink = scene.service.AddItem({fastId, fastVideo});

    ASSERT_TRUE(scene.jobs->StartJob(1, slowLink));
    ASSERT_TRUE(scene.jobs->StartJob(1, fastLink));
    ASSERT_TRUE(scene.host.WaitForJobs(1));

    // Outcomes stand in the order the jobs ended, not the order they started: the fast job was
    // started second.
    EXPECT_EQ(scene.host.outcomes[0].id, QString::fromLatin1(fastId));
    // The fast job's thread ends a moment after its last host call; the slow one is still downloading.
    EXPECT_TRUE(ServeUntil([&] { return scene.jobs->RunningJobs() == 1; }));
    // Progress is recorded apart from calls, so the slow job adds nothing here while it downloads
    // and the fast job's reset is still at the end.
    EXPECT_EQ(scene.host.calls.mid(scene.host.calls.size() - 3), Scene::Reset());

    ASSERT_TRUE(scene.host.WaitForJobs(2));
    EXPECT_EQ(scene.host.outcomes[1].id, QString::fromLatin1(slowId));
    // One reset for each job: the first to end must not use up or suppress the other's.
    EXPECT_EQ(scene.host.calls.count(u"ResetButton"_qs), 2);
    EXPECT_EQ(scene.host.calls.count(u"SetBarText()"_qs), 2);
    EXPECT_EQ(ReadFile(scene.host.downloadDir + QString::fromLatin1(fastId) + u".mp4"_qs), fastVideo);
    EXPECT_EQ(ReadFile(scene.host.downloadDir + QString::fromLatin1(slowId) + u".mp4"_qs), slowVideo);
}

TEST(JobEndToEnd, ShutdownMidDownloadCancelsWithoutSavingOrPrompting) {
    Scene scene;
    // Some ten seconds of paced bytes: the job is surely mid-download when the front end goes.
    const QString link = scene.service.AddItem({ItemId, MakeVideo(3 * 1024 * 1024, 5), 32 * 1024, 100});
    scene.host.logEnabled = true;

    ASSERT_TRUE(scene.jobs->StartJob(1, link));
    // Waits for the first received bytes; a shutdown before them would leave no part to check
    // below.
    ASSERT_TRUE(
        ServeUntil([&] { return !scene.host.progress.isEmpty() && scene.host.progress.last().first > 0; }));
    const qsizetype callsBefore = scene.host.calls.size();

    EXPECT_TRUE(scene.jobs->Shutdown()) << "the job did not end within the shutdown bound";
    EXPECT_EQ(scene.jobs->RunningJobs(), 0);
    // Delivers whatever was still queued for the host, so a call that slipped past the shutdown
    // would show in the next check.
    QCoreApplication::processEvents();

    // Not even the reset is called, unlike after a job that ends by itself.
    EXPECT_EQ(scene.host.calls.mid(callsBefore), QStringList{}) << "no host call after shutdown";
    EXPECT_FALSE(scene.host.calls.contains(u"AskOpen "_qs + QString::fromLatin1(ItemId)));
    // Only the part, for a later job to go on with.
    EXPECT_EQ(scene.SavedFiles(), QStringList{PartNameOf(ItemId)});
    EXPECT_EQ(scene.service.CompleteDownloads(ItemId), 0);
    EXPECT_FALSE(scene.jobs->StartJob(1, link)) << "a supervisor that shut down starts nothing";
}

TEST(JobEndToEnd, ShutdownReleasesAJobBlockedInAHostCall) {
    Scene scene;
    const QString link = scene.service.AddItem({ItemId, MakeVideo(64 * 1024, 6)});
    scene.host.logEnabled = true;

    ASSERT_TRUE(scene.jobs->StartJob(1, link));
    // Without events served here the job, once it has its answer, waits in its "log enabled?" call.
    const QDeadlineTimer deadline(30s);
    // Sleeps instead of using ServeUntil: serving events would answer the job's host call and undo
    // the blocking this test is about.
    while (scene.service.ItemInfoTargets().isEmpty() && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_FALSE(scene.service.ItemInfoTargets().isEmpty());
    // The request has been seen, but its answer still has to travel back and be read before the
    // job reaches the host call.
    QThread::msleep(300);

    // This thread is the one the blocked call waits for, so Shutdown has to release the job
    // without that call being served.
    EXPECT_TRUE(scene.jobs->Shutdown());
    QCoreApplication::processEvents();
    EXPECT_TRUE(scene.host.calls.isEmpty()) << scene.host.calls.join(u" | "_qs).toStdString();
    EXPECT_TRUE(scene.service.PlayHost().Requests().empty()) << "a detached job goes no further";
    EXPECT_TRUE(scene.SavedFiles().isEmpty());
}

} // namespace
} // namespace mirelo::test
