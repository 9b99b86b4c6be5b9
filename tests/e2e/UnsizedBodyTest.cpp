#include "e2e/Scene.h"
#include "support/QtPrinting.h"
#include "support/RealMedia.h"
#include "support/RowName.h"

#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Bodies with no length, ended by the file host closing the connection where a box or a frame ends, so
// that the walk sees no cut: the job asks for what lies past them, and without an answer that proves the
// length keeps only a file that shows its own end.
namespace mirelo::test {
namespace {

const QByteArray ItemId = "7312345678901234567";
const QByteArray ETag = "\"u1\"";
const char* const NoLength = "the file host sent no length and the file cannot be shown whole";

struct UnsizedRow {
    const char* name;
    const char* sample;                                    // in tests/data/media
    std::function<QByteArray(const QByteArray& file)> cut; // what the first answer sends of it
    bool music = false;        // the item's music (an extra) rather than its video
    bool answersRanges = true; // the file host answers "Range: bytes=N-" (else with all of the file again)
    bool dropsTls = false;     // the body ends without TLS's close_notify
    bool saved = true;         // the whole file stands under its name in the end
};

const auto Whole = [](const QByteArray& file) { return file; };

// The file host's answers to the file of the row: the cut without a length, then ranges of the whole.
Answer FileAnswer(const UnsizedRow& row, const QByteArray& file, const ReceivedRequest& request) {
    const QByteArray type = row.music ? "audio/mpeg" : "video/mp4";
    const QByteArray range = request.Header("Range");
    if (range.isEmpty() || !row.answersRanges) {
        Answer answer = Answer::HeadOnly(200, {"Content-Type: " + type, "Accept-Ranges: bytes",
                                               "ETag: " + ETag, "Connection: close", "Server: Tengine"})
                            .Send("\r\n")
                            .Send(range.isEmpty() ? row.cut(file) : file);
        return row.dropsTls ? answer.Drop() : answer.Close();
    }
    const qsizetype from = range.mid(6, range.size() - 7).toLongLong();
    if (from >= file.size())
        return Answer::WithBody(416, {}, {"Content-Range: bytes */" + QByteArray::number(file.size())});
    return Answer::WithBody(206, file.sliced(from),
                            {"Content-Type: " + type, "ETag: " + ETag,
                             "Content-Range: bytes " + QByteArray::number(from) + '-' +
                                 QByteArray::number(file.size() - 1) + '/' +
                                 QByteArray::number(file.size())});
}

class BodiesWithNoLength : public testing::TestWithParam<UnsizedRow> {};

TEST_P(BodiesWithNoLength, AreProvenOrRefused) {
    const UnsizedRow& row = GetParam();
    const QByteArray file = RealMedia(row.sample);
    Scene scene;
    SimulatedService::Item item{ItemId, MakeVideo(5000, 3)};
    if (row.music) {
        item.music = file;
        JobSettings settings = scene.service.Settings();
        settings.music = true;
        scene.jobs->SetSettings(settings);
    } else {
        item.video = file;
    }
    const QString link = scene.service.AddItem(item);
    const QByteArray path = row.music ? QUrl(scene.service.MusicUrl(ItemId)).path().toLatin1()
                                      : TargetPath(scene.service.MediaTarget(ItemId));
    scene.service.OverrideFiles([&row, file, path](const ReceivedRequest& request) -> std::optional<Answer> {
        if (TargetPath(request.target) != path)
            return std::nullopt;
        return FileAnswer(row, file, request);
    });
    ASSERT_TRUE(scene.jobs->StartJob(1, link));
    ASSERT_TRUE(scene.host.WaitForJobs(1));

    const JobOutcome& outcome = scene.host.outcomes.value(0);
    const QString name = QString::fromLatin1(ItemId) + (row.music ? u".music.mp3"_qs : u".mp4"_qs);
    const QString saved = scene.host.downloadDir + name;
    if (row.saved) {
        EXPECT_EQ(StepName(outcome.failedAt), StepName(JobStep::None)) << outcome.reason.toStdString();
        EXPECT_TRUE(ReadFile(saved) == file) << "the saved file is not the served one";
    } else {
        // A video's failure fails the job; music is an extra, whose failure is a warning.
        const QString why = row.music ? outcome.warnings.join(u'\n') : outcome.reason;
        EXPECT_TRUE(why.contains(QString::fromUtf8(NoLength))) << why.toStdString();
        EXPECT_FALSE(scene.SavedFiles().contains(name)) << "an unproven file stands under its name";
    }
    // After the cut, exactly one question about what lies past it, with the file's validator.
    QList<ReceivedRequest> asked;
    for (const ReceivedRequest& request : scene.service.FileHost().Requests()) {
        if (TargetPath(request.target) == path)
            asked.append(request);
    }
    ASSERT_EQ(asked.size(), 2);
    EXPECT_FALSE(asked[0].HasHeader("Range"));
    EXPECT_EQ(asked[1].Header("Range"), "bytes=" + QByteArray::number(row.cut(file).size()) + '-');
    EXPECT_EQ(asked[1].Header("If-Range"), ETag);
}

const auto FirstTwoBoxes = [](const QByteArray& file) { return FirstBoxes(file, 2); };
const auto OneFragment = [](const QByteArray& file) { return FirstBoxes(file, 4); };
const auto SixFrames = [](const QByteArray& file) { return FirstFrames(file, 6); };

const UnsizedRow UnsizedRows[] = {
    {.name = "fragmented_mp4_cut_after_one_fragment_resumed",
     .sample = "mp4_fragmented.mp4",
     .cut = OneFragment},
    {.name = "fragmented_mp4_cut_after_one_fragment_refused",
     .sample = "mp4_fragmented.mp4",
     .cut = OneFragment,
     .answersRanges = false,
     .saved = false},
    {.name = "ftyp_and_moov_alone_resumed", .sample = "mp4_moov_first.mp4", .cut = FirstTwoBoxes},
    {.name = "ftyp_and_moov_alone_refused",
     .sample = "mp4_moov_first.mp4",
     .cut = FirstTwoBoxes,
     .answersRanges = false,
     .saved = false},
    {.name = "mp3_cut_between_frames_resumed", .sample = "vbr_id3v1.mp3", .cut = SixFrames, .music = true},
    {.name = "mp3_cut_between_frames_refused",
     .sample = "vbr_id3v1.mp3",
     .cut = SixFrames,
     .music = true,
     .answersRanges = false,
     .saved = false},
    // Whole: a 416 confirms the length; without one, the sample tables show the end.
    {.name = "whole_mp4_confirmed", .sample = "mp4_moov_last.mp4", .cut = Whole},
    {.name = "whole_mp4_shows_its_end", .sample = "mp4_moov_last.mp4", .cut = Whole, .answersRanges = false},
    {.name = "whole_fragmented_mp4_confirmed", .sample = "mp4_fragmented.mp4", .cut = Whole},
    {.name = "whole_fragmented_mp4_unconfirmed_refused",
     .sample = "mp4_fragmented.mp4",
     .cut = Whole,
     .answersRanges = false,
     .saved = false},
    {.name = "whole_mp3_shows_its_end",
     .sample = "cbr_id3v2.mp3",
     .cut = Whole,
     .music = true,
     .answersRanges = false},
    // TLS ended without its close notice looks like any other end of a body without a length.
    {.name = "tls_without_close_notify_resumed",
     .sample = "mp4_moov_first.mp4",
     .cut = FirstTwoBoxes,
     .dropsTls = true},
    {.name = "tls_without_close_notify_refused",
     .sample = "mp4_moov_first.mp4",
     .cut = FirstTwoBoxes,
     .answersRanges = false,
     .dropsTls = true,
     .saved = false},
};

INSTANTIATE_TEST_SUITE_P(Rows, BodiesWithNoLength, testing::ValuesIn(UnsizedRows), RowName{});

} // namespace
} // namespace mirelo::test
