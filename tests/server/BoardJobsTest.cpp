/*
 * Runs whole jobs on a board in a temporary folder and compares what the board says with what
 * really happened. A test adds an item to the simulated service, starts the board, submits the
 * link and takes the finished record from WaitForEnd. That record is then held against the files
 * on disk, the downloads the service counted and the records file. Settings are moved into Start,
 * so they have to be changed before it. The records file is written a little after a job's end, so
 * checks on it poll with ServeUntil.
 */
#include "e2e/ImagePostScenes.h"
#include "save/DownloadArchive.h"
#include "server/BoardScene.h"
#include "support/RowName.h"

#include <QFileInfo>

// Jobs the board runs against the simulated service, from submit to their record's end.
namespace mirelo::test {
namespace {

// Stands above SaveRows because the rows build their paths from it while the file's constants are
// initialized, in the order they are written.
const QString First = QString::fromLatin1(FirstId);

// Fields left out keep their defaults: a plain video, no extra request options and the scene's own
// name template. Paths are relative to the videos folder.
struct SaveRow {
    const char* name;
    bool post = false;
    QJsonObject request{};
    QString nameTemplate{};
    QStringList paths{}; // the record's files, in order
    QString firstUrl{};  // the first file's address
    QString cover{};     // the record's picture; empty: null
};

// Addresses are the UTF-8 bytes of the path, percent-encoded, with "/" left as it is. The "#" has
// to become %23, since a bare one would start a fragment and cut the name off. The image post gets
// a cover without asking for one: its first image serves as the picture, and no extra file is
// saved. Its clip is listed right after the image with the same index.
const SaveRow SaveRows[] = {
    {.name = "a video under its id",
     .paths = {First + u".mp4"_qs},
     .firstUrl = u"/files/6843223155354668813.mp4"_qs},
    {.name = "a video in its author's folder",
     .nameTemplate = u"{author}/{id}"_qs,
     .paths = {u"小雨/"_qs + First + u".mp4"_qs},
     .firstUrl = u"/files/%E5%B0%8F%E9%9B%A8/6843223155354668813.mp4"_qs},
    {.name = "a name with a space and a hash",
     .nameTemplate = u"{desc}"_qs,
     .paths = {u"春天的第一场雨 #vlog.mp4"_qs},
     .firstUrl = u"/files/%E6%98%A5%E5%A4%A9%E7%9A%84%E7%AC%AC%E4%B8%80%E5%9C%BA%E9%9B%A8%20%23vlog.mp4"_qs},
    {.name = "a video with its cover",
     .request = {{u"cover"_qs, true}},
     .paths = {First + u".mp4"_qs, First + u".cover.jpg"_qs},
     .firstUrl = u"/files/6843223155354668813.mp4"_qs,
     .cover = u"/files/6843223155354668813.cover.jpg"_qs},
    {.name = "an image post",
     .post = true,
     .paths = {ImageFile(0, Variant::Jpeg).name, ImageFile(1, Variant::Jpeg).name, ClipFile(1).name,
               ImageFile(2, Variant::Jpeg).name},
     .firstUrl = u"/files/7301234567890123456_01.jpg"_qs,
     .cover = u"/files/7301234567890123456_01.jpg"_qs},
};

class BoardSaves : public testing::TestWithParam<SaveRow> {};

TEST_P(BoardSaves, TheRecordNamesEverySavedFile) {
    const SaveRow& row = GetParam();
    BoardScene scene;
    // The item has to be in the service before the link is submitted, and the link it gives back
    // is also what the record must repeat.
    const QString link = row.post ? scene.service.AddItem(PostItem())
                                  : scene.service.AddItem({FirstId, MakeVideo(300 * 1024, 1)});
    BoardSettings settings = scene.Settings();
    // An empty template means the scene's default stays in place; it is not parsed as a template.
    if (!row.nameTemplate.isEmpty())
        settings.name = NameTemplate::Parse(row.nameTemplate);
    JobBoard& board = scene.Start(std::move(settings));
    const QString job = scene.Submit(link, row.request)[u"job"_qs].toString();

    const QJsonObject record = scene.WaitForEnd(job);
    // On failure the whole record is printed, since its step and reason tell more than the state
    // alone.
    EXPECT_EQ(record[u"state"_qs].toString(), u"saved"_qs) << QJsonDocument(record).toJson().toStdString();
    EXPECT_EQ(record[u"outcome"_qs].toString(), u"saved"_qs);
    EXPECT_EQ(record[u"kind"_qs].toString(), row.post ? u"images"_qs : u"video"_qs);
    EXPECT_EQ(record[u"link"_qs].toString(), link);
    EXPECT_EQ(record[u"author"_qs].toString(), u"小雨"_qs);
    EXPECT_FALSE(record[u"finished"_qs].isNull());
    QStringList paths;
    qint64 bytes = 0;
    for (const QJsonValue& each : record[u"files"_qs].toArray()) {
        const QString path = each[u"path"_qs].toString();
        paths.append(path);
        SCOPED_TRACE(path.toStdString());
        // The size is taken from the file on disk, so the record cannot pass by agreeing only with
        // itself.
        EXPECT_EQ(each[u"bytes"_qs].toInteger(), QFileInfo(scene.videos + path).size());
        // A cover saved beside a video is a file of the job but not media. The images of a post
        // are media, even the one that also serves as the picture.
        EXPECT_EQ(each[u"media"_qs].toBool(), !path.contains(u".cover."_qs));
        EXPECT_TRUE(each[u"url"_qs].toString().startsWith(u"/files/"_qs));
        EXPECT_TRUE(board.IsRecordedFile(path));
        bytes += each[u"bytes"_qs].toInteger();
    }
    // Order counts here: the first path is also the record's main file and the one whose address
    // is checked below.
    EXPECT_EQ(paths, row.paths);
    EXPECT_EQ(record[u"file"_qs].toString(), row.paths.value(0));
    EXPECT_EQ(record[u"files"_qs][0][u"url"_qs].toString(), row.firstUrl);
    // The sum covers all files, so a video with its cover counts both, and the final progress must
    // have reached the same number.
    EXPECT_EQ(record[u"bytes"_qs].toInteger(), bytes);
    EXPECT_EQ(record[u"progress"_qs][u"bytes"_qs].toInteger(), bytes);
    // No picture is null in the record, not an empty string, which toString alone could not tell
    // apart.
    if (row.cover.isEmpty()) {
        EXPECT_TRUE(record[u"cover"_qs].isNull());
    } else {
        EXPECT_EQ(record[u"cover"_qs].toString(), row.cover);
    }
    // Only what the job saved is served: not a file beside it, not one above the folder.
    EXPECT_FALSE(board.IsRecordedFile(PartNameOf(FirstId)));
    // Adding "../" to a recorded name must not match the record it was made from.
    EXPECT_FALSE(board.IsRecordedFile(u"../"_qs + row.paths.value(0)));
    // The end is in the records file once the board has had a turn to write it.
    EXPECT_TRUE(ServeUntil([&] { return scene.StoredRecords().value(job)[u"state"_qs] == u"saved"_qs; }));
}

INSTANTIATE_TEST_SUITE_P(Rows, BoardSaves, testing::ValuesIn(SaveRows), RowName{});

// One way for a job to fail, with the step its record must name. An empty reason asks only that
// the record gives some reason, since every string contains the empty one.
struct FailRow {
    const char* name;
    std::function<QString(SimulatedService&)> arrange; // gives the link
    QString step;
    QString reason; // what the reason says
};

// The rows stop a job at three different points: at the share link, when the item is looked up,
// and when its file is fetched.
const FailRow FailRows[] = {
    {.name = "an item the service no longer has",
     .arrange =
         [](SimulatedService& service) {
             // The mode belongs to the service, not to the item: the link is still made, and the
             // lookup behind it finds nothing.
             service.SetItemInfoMode(SimulatedService::ItemInfoMode::Removed);
             return service.AddItem({SecondId, MakeVideo(1000, 9)});
         },
     .step = u"no item"_qs,
     .reason = u"removed or made private"_qs},
    {.name = "a file host that refuses",
     .arrange =
         [](SimulatedService& service) {
             const QByteArray path = TargetPath(service.MediaTarget(FirstId));
             // The path is captured by value because the handler runs during the job, long after
             // arrange has returned. Requests for other paths get nullopt, so only this video's
             // file is refused.
             service.OverrideFiles([path](const ReceivedRequest& request) -> std::optional<Answer> {
                 if (TargetPath(request.target) != path)
                     return std::nullopt;
                 return Answer::WithBody(403, "denied");
             });
             return service.AddItem({FirstId, MakeVideo(1000, 4)});
         },
     .step = u"download"_qs,
     .reason = u"status 403"_qs},
    {.name = "a share host that does not answer",
     .arrange = [](SimulatedService&) { return u"https://127.0.0.1:1/abc/"_qs; },
     .step = u"share link"_qs,
     .reason = {}},
};

class BoardFails : public testing::TestWithParam<FailRow> {};

TEST_P(BoardFails, TheRecordSaysWhereAndWhy) {
    const FailRow& row = GetParam();
    BoardScene scene;
    // Runs before the board starts, so the service already misbehaves when the job makes its first
    // request.
    const QString link = row.arrange(scene.service);
    JobBoard& board = scene.Start();
    const QString job = scene.Submit(link)[u"job"_qs].toString();
    const QJsonObject record = scene.WaitForEnd(job);
    EXPECT_EQ(record[u"state"_qs].toString(), u"failed"_qs);
    EXPECT_EQ(record[u"outcome"_qs].toString(), u"failed"_qs);
    EXPECT_EQ(record[u"step"_qs].toString(), row.step);
    const QString reason = record[u"reason"_qs].toString();
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(reason.contains(row.reason)) << reason.toStdString();
    EXPECT_EQ(record[u"files"_qs].toArray().size(), 0);
    EXPECT_EQ(record[u"file"_qs].toString(), QString());
    EXPECT_TRUE(record[u"cover"_qs].isNull());
    EXPECT_FALSE(record[u"finished"_qs].isNull());
    EXPECT_FALSE(board.IsRecordedFile(First + u".mp4"_qs));
    // Hidden files are listed too, so a part left behind would show. A failed job leaves nothing,
    // unlike the cancelled one further down, which keeps its part.
    EXPECT_EQ(QDir(scene.videos).entryList(QDir::Files | QDir::Hidden), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Rows, BoardFails, testing::ValuesIn(FailRows), RowName{});

TEST(BoardJobs, ASecondJobOfAnItemKeepsTheFileTheFirstSaved) {
    BoardScene scene;
    const QByteArray video = MakeVideo(200 * 1024, 5);
    const QString link = scene.service.AddItem({FirstId, video});
    scene.Start();
    const QString first = scene.Submit(link)[u"job"_qs].toString();
    // Submitted before the first has been waited for, so the board holds both jobs of one item at
    // once.
    const QString second = scene.Submit(link)[u"job"_qs].toString();
    EXPECT_EQ(scene.WaitForEnd(first)[u"state"_qs].toString(), u"saved"_qs);
    const QJsonObject kept = scene.WaitForEnd(second);
    EXPECT_EQ(kept[u"state"_qs].toString(), u"exists"_qs);
    EXPECT_EQ(kept[u"outcome"_qs].toString(), u"exists"_qs);
    EXPECT_EQ(kept[u"file"_qs].toString(), First + u".mp4"_qs);
    // One complete download for two jobs: the second found the file and did not fetch it again.
    EXPECT_EQ(scene.service.CompleteDownloads(FirstId), 1);
    EXPECT_EQ(ReadFile(scene.videos + First + u".mp4"_qs), video);
}

TEST(BoardJobs, EachJobsLogLinesAreLedByItsIdWhenTheBoardKeepsALog) {
    BoardScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(100 * 1024, 7)});
    QStringList lines;
    BoardSettings settings = scene.Settings();
    // The log has to be set before Start, which takes the settings over.
    settings.log = [&lines](const QString& line) { lines.append(line); };
    scene.Start(std::move(settings));
    const QString job = scene.Submit(link)[u"job"_qs].toString();
    EXPECT_EQ(scene.WaitForEnd(job)[u"state"_qs].toString(), u"saved"_qs);
    // Without this the loop below would pass on an empty log.
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(u"[%1] "_qs.arg(job))) << line.toStdString();
    EXPECT_TRUE(lines.join(u'\n').contains(First)) << "the job's steps name its item";
}

TEST(BoardJobs, TheArchiveLearnsASavedIdAndALaterJobSkipsIt) {
    BoardScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(100 * 1024, 6)});
    const QString archivePath = scene.temp.path() + u"/archive.txt"_qs;
    auto archive = std::make_shared<DownloadArchive>();
    // The file does not exist yet, and loading still succeeds with an empty archive.
    ASSERT_TRUE(archive->Load(archivePath, nullptr));
    BoardSettings settings = scene.Settings();
    settings.archive = archive;
    scene.Start(std::move(settings));
    EXPECT_EQ(scene.WaitForEnd(scene.Submit(link)[u"job"_qs].toString())[u"state"_qs].toString(),
              u"saved"_qs);
    // A second archive reads the file afresh, which shows that the id was written to disk and not
    // just kept in the shared object.
    DownloadArchive reread;
    ASSERT_TRUE(reread.Load(archivePath, nullptr));
    EXPECT_TRUE(reread.Contains(First));

    // With the file gone, the next job can only be stopped by the archive. Were it still there,
    // "exists" could be the answer for another reason.
    QFile::remove(scene.videos + First + u".mp4"_qs);
    const QJsonObject skipped = scene.WaitForEnd(scene.Submit(link)[u"job"_qs].toString());
    EXPECT_EQ(skipped[u"state"_qs].toString(), u"archived"_qs);
    EXPECT_EQ(skipped[u"outcome"_qs].toString(), u"archived"_qs);
    EXPECT_EQ(skipped[u"files"_qs].toArray().size(), 0);
    EXPECT_EQ(scene.service.CompleteDownloads(FirstId), 1);
}

// Bytes of `path` on disk, once a paced download has written at least `atLeast` of them.
bool ServeUntilPartHolds(const QString& path, qint64 atLeast) {
    // A file that is not there has size 0, so polling may begin before the part exists. QFileInfo
    // is made anew each time because it caches what it has read.
    return ServeUntil([&] { return QFileInfo(path).size() >= atLeast; });
}

TEST(BoardJobs, ACancelledDownloadKeepsItsPartAndTheNextJobGoesOnFromIt) {
    BoardScene scene;
    // 4 MiB in 64 KiB pieces, 100 ms apart: several seconds if nothing stops it.
    const QByteArray video = MakeVideo(4 * 1024 * 1024, 7);
    const QString link = scene.service.AddItem({FirstId, video, 64 * 1024, 100});
    JobBoard& board = scene.Start();
    const QString job = scene.Submit(link)[u"job"_qs].toString();
    // 256 KiB is four pieces out of 64, so the job is stopped early, with some 6 seconds of the
    // transfer still to go.
    ASSERT_TRUE(ServeUntilPartHolds(scene.PartOf(FirstId), 256 * 1024));

    const BoardAnswer asked = board.Delete(job);
    EXPECT_EQ(asked.status, 200);
    // Delete only asks a running job to stop: its answer still says running, and the cancelled
    // state comes later, through WaitForEnd.
    EXPECT_EQ(ObjectOf(asked.body)[u"state"_qs].toString(), u"running"_qs);
    const QJsonObject cancelled = scene.WaitForEnd(job);
    EXPECT_EQ(cancelled[u"state"_qs].toString(), u"cancelled"_qs);
    EXPECT_EQ(cancelled[u"outcome"_qs].toString(), u"interrupted"_qs);
    EXPECT_EQ(cancelled[u"step"_qs].toString(), u"interrupted"_qs);
    EXPECT_EQ(scene.service.CompleteDownloads(FirstId), 0);
    // Read only after the job has ended, when the part no longer grows; its size is used again
    // below for the expected range.
    const QByteArray part = ReadFile(scene.PartOf(FirstId));
    ASSERT_GE(part.size(), 256 * 1024);
    ASSERT_TRUE(video.startsWith(part)) << "the part is not the start of the video";
    EXPECT_FALSE(QFileInfo::exists(scene.videos + First + u".mp4"_qs));

    // The same item, now at full speed: a new job of the link asks only for the rest.
    scene.service.AddItem({FirstId, video});
    const QJsonObject resumed = scene.WaitForEnd(scene.Submit(link)[u"job"_qs].toString());
    EXPECT_EQ(resumed[u"state"_qs].toString(), u"saved"_qs);
    EXPECT_TRUE(ReadFile(scene.videos + First + u".mp4"_qs) == video) << "the resumed file is not byte-exact";
    const auto requests = scene.service.FileHost().Requests();
    ASSERT_FALSE(requests.empty());
    // The range starts at the first byte the part lacks: a part of 262144 bytes, holding 0 to
    // 262143, gives "bytes=262144-".
    EXPECT_EQ(requests.back().Header("Range"), "bytes=" + QByteArray::number(part.size()) + '-');
    // The cancelled record stays beside the new one.
    EXPECT_EQ(scene.State(job), u"cancelled"_qs);
}

TEST(BoardJobs, DeletingAFinishedJobForgetsItsRecordButNotItsFiles) {
    BoardScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(100 * 1024, 8)});
    JobBoard& board = scene.Start();
    const QString job = scene.Submit(link)[u"job"_qs].toString();
    ASSERT_EQ(scene.WaitForEnd(job)[u"state"_qs].toString(), u"saved"_qs);
    const QString path = First + u".mp4"_qs;
    ASSERT_TRUE(board.IsRecordedFile(path));
    // The record must be in the file before it is deleted; otherwise its absence at the end would
    // prove nothing.
    ASSERT_TRUE(ServeUntil([&] { return scene.StoredRecords().value(job)[u"state"_qs] == u"saved"_qs; }));
    const std::unique_ptr<BoardEvents> events = board.Subscribe();
    Drain(*events); // the records as they are

    // The job has finished, so this Delete forgets the record instead of cancelling, and a second
    // one finds no job.
    const BoardAnswer forgotten = board.Delete(job);
    EXPECT_EQ(forgotten.status, 200);
    EXPECT_EQ(ObjectOf(forgotten.body), (QJsonObject{{u"job"_qs, job}, {u"forgotten"_qs, true}}));
    EXPECT_EQ(board.Get(job).status, 404);
    EXPECT_EQ(board.Delete(job).status, 404);
    // The file stays on disk but is no longer served, since serving goes by the records.
    EXPECT_FALSE(board.IsRecordedFile(path));
    EXPECT_TRUE(QFileInfo::exists(scene.videos + path));
    const QList<StreamEvent> told = Drain(*events);
    // Forgetting tells the stream just the job's id, in an event of its own kind, with no last job
    // record beside it.
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].event, u"forget"_qs);
    EXPECT_EQ(told[0].data, (QJsonObject{{u"job"_qs, job}}));
    EXPECT_TRUE(ServeUntil([&] { return !scene.StoredRecords().contains(job); }));
}

} // namespace
} // namespace mirelo::test
