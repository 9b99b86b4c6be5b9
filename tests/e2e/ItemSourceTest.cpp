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
    scene.jobs->SetSettings(SettingsOf(scene.service, row));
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

} // namespace
} // namespace mirelo::test
