#include "e2e/ImagePostScenes.h"
#include "e2e/Scene.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

namespace mirelo::test {
namespace {

class ImagePostScene : public testing::TestWithParam<PostRow> {};

// A post through the test host: its images (and clips) in the folder under names their bytes decide,
// one prompt for the post that opens its first image, or a failure naming the piece that did not come
// with the pieces before it kept.
TEST_P(ImagePostScene, SavesEveryImageOrNamesTheFirstThatFailed) {
    const PostRow& row = GetParam();
    Scene scene;
    SimulatedService::Item item = PostItem();
    if (row.arrange)
        row.arrange(item);
    const QString link = scene.service.AddItem(item);
    scene.host.openAnswer = true;

    ASSERT_TRUE(scene.jobs->StartJob(1, link));
    ASSERT_TRUE(scene.host.WaitForJobs(1));

    const JobOutcome& outcome = scene.host.outcomes.value(0);
    EXPECT_EQ(StepName(outcome.failedAt), StepName(row.failedAt)) << outcome.reason.toStdString();
    EXPECT_TRUE(outcome.reason.startsWith(row.reason)) << outcome.reason.toStdString();
    EXPECT_EQ(outcome.kind, ItemKind::Images);
    const QString folder = scene.host.downloadDir.chopped(1);
    ExpectFolderAsTheRowSays(scene.service, folder, row);
    const QString prompt = u"AskOpenPost "_qs + QString::fromLatin1(PostId);
    if (row.failedAt == JobStep::None) {
        QStringList saved;
        qint64 bytes = 0;
        for (const SavedFile& file : outcome.files) {
            saved.append(file.path);
            bytes += file.bytes;
            EXPECT_TRUE(file.media);
        }
        QStringList expected;
        for (const ExpectedFile& file : row.files)
            expected.append(scene.host.downloadDir + file.name);
        EXPECT_EQ(saved, expected);
        EXPECT_EQ(outcome.file, expected.value(0));
        EXPECT_EQ(outcome.bytes, bytes);
        EXPECT_EQ(scene.host.calls.filter(u"AskOpen"_qs), QStringList{prompt});
        EXPECT_TRUE(scene.host.calls.contains(u"OpenFile "_qs + expected.value(0)));
    } else {
        EXPECT_TRUE(scene.host.calls.filter(u"AskOpen"_qs).isEmpty());
        EXPECT_TRUE(scene.host.calls.filter(u"OpenFile"_qs).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ImagePostScene, testing::ValuesIn(PostRows()), RowName{});

} // namespace
} // namespace mirelo::test
