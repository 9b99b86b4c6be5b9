#include "e2e/NoVideoAnswers.h"
#include "e2e/Scene.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

namespace mirelo::test {
namespace {

const QByteArray ItemId = "6843223155354668813";

class AnswerWithoutAVideo : public testing::TestWithParam<NoVideoRow> {};

// An answer that names no video, or none that could be a file, ends the job at that answer: no request
// goes further, nothing is saved, the host hears only the reset and how the job failed.
TEST_P(AnswerWithoutAVideo, FailsAtItsStep) {
    const NoVideoRow& row = GetParam();
    Scene scene;
    scene.host.logEnabled = true;
    scene.host.openAnswer = true;
    const QString link = scene.service.AddItem({ItemId, MakeVideo(64 * 1024, 3)});
    scene.service.OverridePages(ItemInfoBodies({{ItemId, row.answer(scene.service, ItemId)}}));

    ASSERT_TRUE(scene.jobs->StartJob(1, link));
    ASSERT_TRUE(scene.host.WaitForJobs(1));

    // Not even the log line of the play address: the job never got that far.
    EXPECT_EQ(scene.host.calls, Scene::Reset());
    EXPECT_EQ(scene.host.callsOffHostThread, 0);
    const JobOutcome& outcome = scene.host.outcomes.value(0);
    EXPECT_EQ(StepName(outcome.failedAt), StepName(row.failedAt)) << outcome.reason.toStdString();
    for (const QString& part : row.reason)
        EXPECT_TRUE(outcome.reason.contains(part)) << outcome.reason.toStdString();
    EXPECT_EQ(outcome.id, AnswerIdOf(row, ItemId));
    EXPECT_EQ(outcome.link, link);
    EXPECT_TRUE(outcome.file.isEmpty());
    EXPECT_TRUE(scene.SavedFiles().isEmpty());
    EXPECT_TRUE(QDir(scene.temp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    ExpectNothingPastTheAnswer(scene.service, row.asked);
}

INSTANTIATE_TEST_SUITE_P(NoVideo, AnswerWithoutAVideo, testing::ValuesIn(NoVideoRows()), RowName{});

// What people paste is the phone app's whole share text; the job follows the address in it.
TEST(NoVideo, ShareTextWithWordsAroundTheLinkDownloads) {
    Scene scene;
    const QByteArray video = MakeVideo(300 * 1024, 4);
    const QString link = scene.service.AddItem({ItemId, video});
    const QString shareText = u"7.94 复制打开抖音，看看【小雨的作品】春天的第一场雨 # vlog "_qs + link +
                              u" 复制此链接，打开Dou音搜索，直接观看视频！"_qs;
    scene.host.openAnswer = true;

    ASSERT_TRUE(scene.jobs->StartJob(1, shareText));
    ASSERT_TRUE(scene.host.WaitForJobs(1));

    const JobOutcome& outcome = scene.host.outcomes.value(0);
    EXPECT_EQ(outcome.failedAt, JobStep::None) << outcome.reason.toStdString();
    EXPECT_EQ(outcome.link, shareText);
    EXPECT_EQ(scene.SavedFiles(), QStringList{QString::fromLatin1(ItemId) + u".mp4"_qs});
    EXPECT_EQ(ReadFile(scene.host.downloadDir + QString::fromLatin1(ItemId) + u".mp4"_qs), video);
    EXPECT_TRUE(scene.host.calls.contains(u"AskOpen "_qs + QString::fromLatin1(ItemId)));
    // The share host was asked for the address alone.
    const auto asked = scene.service.ShareHost().Requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(scene.service.ShareHost().Url(QString::fromLatin1(asked[0].target)), link);
}

} // namespace
} // namespace mirelo::test
