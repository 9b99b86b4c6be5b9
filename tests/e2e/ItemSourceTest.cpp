#include "e2e/ItemSourceScenes.h"
#include "e2e/Scene.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

namespace mirelo::test {
namespace {

class ItemSourceScene : public testing::TestWithParam<SourceRow> {};

// A job through the test host: the sources asked in their order, the video saved through the one that
// answered, or the reason naming what each source said.
TEST_P(ItemSourceScene, AsksTheSourcesInOrder) {
    const SourceRow& row = GetParam();
    Scene scene;
    ArrangeService(scene.service, row);
    const JobSettings settings = SettingsOf(scene.service, row);
    scene.jobs->SetSettings(settings);
    const QByteArray video = MakeVideo(128 * 1024, 31);
    const QString link = scene.service.AddItem({SourceItemId, video});
    scene.host.openAnswer = true;

    ASSERT_TRUE(scene.jobs->StartJob(1, link));
    ASSERT_TRUE(scene.host.WaitForJobs(1));

    const JobOutcome& outcome = scene.host.outcomes.value(0);
    EXPECT_EQ(StepName(outcome.failedAt), StepName(row.failedAt)) << outcome.reason.toStdString();
    for (const QString& part : row.reason)
        EXPECT_TRUE(outcome.reason.contains(part)) << outcome.reason.toStdString();
    EXPECT_FALSE(outcome.reason.contains(u"aid=6383"_qs)) << "a template's query in the reason";
    EXPECT_EQ(outcome.sourcesRefused, row.hint);
    const QString file = scene.host.downloadDir + QString::fromLatin1(SourceItemId) + u".mp4"_qs;
    if (row.failedAt == JobStep::None) {
        EXPECT_EQ(ReadFile(file), video);
        EXPECT_TRUE(scene.host.calls.contains(u"AskOpen "_qs + QString::fromLatin1(SourceItemId)));
    } else {
        EXPECT_TRUE(scene.SavedFiles().isEmpty());
    }
    ExpectAskedAsTheRowSays(scene.service, row);
    EXPECT_EQ(BackNames(settings.standing->Back()), row.back);
}

INSTANTIATE_TEST_SUITE_P(Rows, ItemSourceScene, testing::ValuesIn(SourceRows()), RowName{});

// A source that cannot be reached says nothing about the item: the job ends there and asks no other.
TEST(ItemSources, TransportFailureIsFinal) {
    Scene scene;
    ScriptedServer gone;
    const QString unreachable = gone.Url(u"/detail?aweme_id={id}&token=T0KEN"_qs);
    gone.Stop();
    JobSettings settings = scene.service.Settings();
    settings.sources = {UserItemSource(1, unreachable), UserItemSource(2, scene.service.DetailTemplate())};
    scene.jobs->SetSettings(settings);
    const QString link = scene.service.AddItem({SourceItemId, MakeVideo(64 * 1024, 33)});

    ASSERT_TRUE(scene.jobs->StartJob(1, link));
    ASSERT_TRUE(scene.host.WaitForJobs(1));

    const JobOutcome& outcome = scene.host.outcomes.value(0);
    EXPECT_EQ(StepName(outcome.failedAt), StepName(JobStep::ItemInfo)) << outcome.reason.toStdString();
    EXPECT_TRUE(outcome.reason.startsWith(u"source 1 (127.0.0.1:"_qs)) << outcome.reason.toStdString();
    EXPECT_FALSE(outcome.reason.contains(u"source 2"_qs)) << outcome.reason.toStdString();
    EXPECT_FALSE(outcome.reason.contains(u"T0KEN"_qs)) << outcome.reason.toStdString();
    EXPECT_FALSE(outcome.sourcesRefused);
    EXPECT_TRUE(scene.service.ItemRequests().isEmpty());
    EXPECT_TRUE(scene.SavedFiles().isEmpty());
}

// The item routes asked from request `from` on, in order.
QList<QByteArray> RoutesAsked(const SimulatedService& service, qsizetype from = 0) {
    QList<QByteArray> routes;
    const QList<ReceivedRequest> requests = service.ItemRequests();
    for (qsizetype i = from; i < requests.size(); ++i)
        routes.append(TargetPath(requests[i].target));
    return routes;
}

const QByteArray II = ItemInfoRoute.toByteArray();
const QByteArray SI = SlidesInfoRoute.toByteArray();
const QByteArray FE = FeedRoute.toByteArray();

// One job of a front end's session, for the item `id`; gives the outcome.
JobOutcome RunOne(Scene& scene, const QByteArray& id, qsizetype done) {
    const QString link = scene.service.AddItem({id, MakeVideo(40 * 1024, static_cast<unsigned>(60 + done))});
    EXPECT_TRUE(scene.jobs->StartJob(1, link));
    EXPECT_TRUE(scene.host.WaitForJobs(static_cast<int>(done) + 1));
    return scene.host.outcomes.value(done);
}

// The feed's own host gives no answer: the same route on the app's other host is asked, once.
TEST(ItemSources, FeedAskedOnItsOtherHostWhenTheFirstGivesNoAnswer) {
    Scene scene;
    scene.service.SetSlidesInfoRefuses(true);
    ScriptedServer gone;
    const QString silent = gone.Url(u"/aweme/v1/feed/?aweme_id={id}&aid=1128"_qs);
    gone.Stop();
    JobSettings settings = scene.service.Settings();
    settings.sources = BuiltInItemSources(settings.endpoint);
    ASSERT_EQ(settings.sources.size(), 3);
    settings.sources[2].address = silent;
    settings.sources[2].alsoAt = {scene.service.FeedTemplate()};
    scene.jobs->SetSettings(settings);
    const QByteArray video = MakeVideo(64 * 1024, 34);
    const QString link = scene.service.AddItem({SourceItemId, video});

    ASSERT_TRUE(scene.jobs->StartJob(1, link));
    ASSERT_TRUE(scene.host.WaitForJobs(1));

    const JobOutcome& outcome = scene.host.outcomes.value(0);
    EXPECT_EQ(StepName(outcome.failedAt), StepName(JobStep::None)) << outcome.reason.toStdString();
    EXPECT_EQ(ReadFile(scene.host.downloadDir + QString::fromLatin1(SourceItemId) + u".mp4"_qs), video);
    EXPECT_EQ(RoutesAsked(scene.service), (QList<QByteArray>{II, SI, FE}));
    // The app's route: its agent, and no Referer on the download.
    EXPECT_EQ(scene.service.ItemRequests().back().Header("User-Agent"), SimulatedService::MobileUserAgent);
    for (const ReceivedRequest& request : scene.service.FileHost().Requests())
        EXPECT_FALSE(request.HasHeader("Referer"));
}

// A front end's jobs share one standing: the source that refuses everyone is asked by the first job of a
// batch alone, and still asked, last, when the others refuse; answering then, it regains its place.
TEST(ItemSources, RefusingSourceAskedOnceThenLastUntilItAnswers) {
    Scene scene;
    JobSettings settings = scene.service.Settings();
    settings.standing = std::make_shared<SourceStanding>();
    scene.jobs->SetSettings(settings);

    for (qsizetype n = 0; n < 3; ++n) {
        const qsizetype before = scene.service.ItemRequests().size();
        EXPECT_EQ(RunOne(scene, "74012345678901234" + QByteArray::number(10 + n), n).failedAt, JobStep::None);
        const QList<QByteArray> expected = n == 0 ? QList<QByteArray>{II, SI} : QList<QByteArray>{SI};
        EXPECT_EQ(RoutesAsked(scene.service, before), expected);
    }
    EXPECT_EQ(BackNames(settings.standing->Back()), QStringList{u"item-info"_qs});

    // The service opens item-info again as the other two close.
    scene.service.SetItemInfoMode(SimulatedService::ItemInfoMode::Item);
    scene.service.SetSlidesInfoRefuses(true);
    scene.service.SetFeedMode(SimulatedService::FeedMode::OthersOnly);
    qsizetype before = scene.service.ItemRequests().size();
    EXPECT_EQ(RunOne(scene, "7401234567890123420", 3).failedAt, JobStep::None);
    EXPECT_EQ(RoutesAsked(scene.service, before), (QList<QByteArray>{SI, FE, II}));
    EXPECT_EQ(BackNames(settings.standing->Back()), QStringList{u"slidesinfo"_qs});
    before = scene.service.ItemRequests().size();
    EXPECT_EQ(RunOne(scene, "7401234567890123421", 4).failedAt, JobStep::None);
    EXPECT_EQ(RoutesAsked(scene.service, before), QList<QByteArray>{II});
}

// A verification page from a source that has answered in this session is the service slowing this address
// down: the job fails at once with the limit as its reason, and the source keeps its place.
TEST(ItemSources, VerificationPageAfterAnAnswerIsARateLimit) {
    Scene scene;
    scene.service.SetItemInfoMode(SimulatedService::ItemInfoMode::Item);
    JobSettings settings = scene.service.Settings();
    settings.standing = std::make_shared<SourceStanding>();
    scene.jobs->SetSettings(settings);
    EXPECT_EQ(RunOne(scene, "7401234567890123430", 0).failedAt, JobStep::None);

    scene.service.SetItemInfoMode(SimulatedService::ItemInfoMode::Verification);
    const qsizetype before = scene.service.ItemRequests().size();
    const JobOutcome outcome = RunOne(scene, "7401234567890123431", 1);

    EXPECT_EQ(StepName(outcome.failedAt), StepName(JobStep::RateLimited)) << outcome.reason.toStdString();
    EXPECT_EQ(
        outcome.reason,
        u"item-info: a verification page (verify_center): the service limits requests from this address"_qs);
    EXPECT_FALSE(outcome.sourcesRefused);
    EXPECT_EQ(RoutesAsked(scene.service, before), QList<QByteArray>{II});
    EXPECT_TRUE(settings.standing->Back().isEmpty());
}

} // namespace
} // namespace mirelo::test
