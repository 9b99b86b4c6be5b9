#include "e2e/Scene.h"
#include "job/TCaiThread.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <unistd.h>

// A file put at the final name while the download runs, just before the commit: the commit never adopts
// it. This item's own file is kept when whole (unless the host replaces) or replaced; anything else stays
// as it is and the job fails, naming it, without a prompt.
namespace mirelo::test {
namespace {

const QByteArray ItemId = "6843223155354668813";
const QByteArray Planted = MakeVideo(64 * 1024, 41);

struct PlantRow {
    const char* name;
    bool replace;                   // the host replaces existing files, as the window does
    QByteArray planted;             // what appears at ID.mp4 while the video downloads
    std::optional<QByteArray> mark; // its mark
    JobStep failedAt = JobStep::None;
    bool existed = false;      // the job reports the planted file as its kept one
    bool plantedStays = false; // the planted file is left as it was
};

const PlantRow PlantRows[] = {
    {.name = "another item's video",
     .replace = false,
     .planted = Planted,
     .mark = QByteArray("7000000000000000001"),
     .failedAt = JobStep::Save,
     .plantedStays = true},
    {.name = "another item's video, replacing",
     .replace = true,
     .planted = Planted,
     .mark = QByteArray("7000000000000000001"),
     .failedAt = JobStep::Save,
     .plantedStays = true},
    // Unmarked at a name that holds the id: this item's, but broken: replaced.
    {.name = "nine unmarked bytes", .replace = false, .planted = "not a mp4", .mark = std::nullopt},
    {.name = "its own whole video",
     .replace = false,
     .planted = Planted,
     .mark = ItemId,
     .existed = true,
     .plantedStays = true},
    {.name = "its own whole video, replacing", .replace = true, .planted = Planted, .mark = ItemId},
    {.name = "its own emptied video", .replace = false, .planted = {}, .mark = ItemId},
};

class PlantedFile : public testing::TestWithParam<PlantRow> {};

TEST_P(PlantedFile, IsNeverAdopted) {
    const PlantRow& row = GetParam();
    Scene scene;
    scene.host.replaceExisting = row.replace;
    const QByteArray video = MakeVideo(256 * 1024, 42);
    const QString link = scene.service.AddItem({ItemId, video});
    const QString path = scene.host.downloadDir + QString::fromLatin1(ItemId) + u".mp4"_qs;
    JobSettings settings = scene.service.Settings();
    // The file appears as the download's first bytes reach the disk: after the name was chosen, before
    // the commit.
    auto planted = std::make_shared<std::atomic<bool>>(false);
    settings.fileWriter = [planted, path, row](int fd, const char* data, qint64 size) -> qint64 {
        if (!planted->exchange(true)) {
            WriteBytes(path, row.planted);
            if (row.mark)
                SetItemMark(path, *row.mark);
        }
        return ::write(fd, data, static_cast<size_t>(size));
    };
    scene.jobs->SetSettings(settings);

    ASSERT_TRUE(scene.jobs->StartJob(TCaiThread::ParseAndDownload, link));
    ASSERT_TRUE(scene.host.WaitForJobs(1));

    ASSERT_TRUE(planted->load());
    const JobOutcome& outcome = scene.host.outcomes.value(0);
    EXPECT_EQ(StepName(outcome.failedAt), StepName(row.failedAt)) << outcome.reason.toStdString();
    EXPECT_EQ(outcome.existed, row.existed);
    const QByteArray expected = row.plantedStays ? row.planted : video;
    EXPECT_TRUE(ReadFile(path) == expected);
    EXPECT_EQ(ItemMarkOf(path), row.plantedStays ? row.mark : std::optional<QByteArray>(ItemId));
    EXPECT_EQ(scene.SavedFiles(), QStringList{QFileInfo(path).fileName()}) << "a part was left behind";
    if (row.failedAt == JobStep::None) {
        EXPECT_EQ(outcome.file, path);
        EXPECT_EQ(outcome.bytes, expected.size());
        EXPECT_EQ(scene.host.calls.filter(u"AskOpen"_qs).size(), 1);
    } else {
        // Named, never reported as this item's, and nothing prompted for.
        EXPECT_TRUE(outcome.reason.contains(path)) << outcome.reason.toStdString();
        EXPECT_TRUE(outcome.file.isEmpty());
        EXPECT_TRUE(outcome.files.isEmpty());
        EXPECT_TRUE(scene.host.calls.filter(u"AskOpen"_qs).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PlantedFile, testing::ValuesIn(PlantRows), RowName{});

} // namespace
} // namespace mirelo::test
