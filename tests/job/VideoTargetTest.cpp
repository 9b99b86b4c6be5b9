/*
 * Takes VideoTarget through Begin(), Write() and Verify() with a VideoFile in a temporary folder.
 * The table holds the answers of a file host and the stage at which each is refused, with the
 * exact message. The rows that pass show that the start of the data decides, not its box structure
 * to the end. The last test goes on with a broken-off body and then starts over.
 */
#include "job/VideoTarget.h"

#include "job/VideoCheck.h"
#include "job/VideoFile.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mirelo {
namespace {

// Only the first 16 of the 32 bytes that the size field 0x20 claims; the tests fill up with plain
// letters. The literal is split so that the "f" of "ftyp" is not read as a hex digit of \x20.
const QByteArray Mp4Start("\x00\x00\x00\x20"
                          "ftypisom\x00\x00\x02\x00",
                          16);

struct Row {
    const char* name;
    QByteArray contentType = "video/mp4";
    qint64 announced = -1; // the whole file's size as the head says
    // 1016 bytes whose filler forms no valid boxes after the first. Rows with this body still pass
    // Verify().
    QByteArray body = Mp4Start + QByteArray(1000, 'v');
    qint64 limit = 1 << 20;
    // Empty means that this stage accepts; the test reads the first character to tell.
    const char* refusedAtHead = "";
    const char* refusedInBody = "";
    const char* notAVideo = ""; // Verify() after the body came whole
};

class VideoTargetRows : public testing::TestWithParam<Row> {};

TEST_P(VideoTargetRows, TakesVideosAndSaysWhatCameInstead) {
    const Row& row = GetParam();
    QTemporaryDir temp;
    VideoFile file(temp.path() + u"/1.mp4"_qs);
    ASSERT_TRUE(file.IsOpen());
    VideoTarget target(file, row.limit);
    AnswerHead head;
    head.status = 200;
    head.contentType = row.contentType;
    head.contentLength = row.announced;
    QString headRefusal;
    EXPECT_EQ(target.Begin(head, 0, row.announced, &headRefusal), !*row.refusedAtHead);
    EXPECT_EQ(headRefusal, QString::fromUtf8(row.refusedAtHead));
    if (*row.refusedAtHead)
        return;
    QString refusal;
    // Step and piece size depend on the same `at`, which keeps the pieces gapless: 3 bytes each up
    // to byte 30, then up to 4096.
    bool taken = true;
    // In pieces of 3 bytes first, so the first box header arrives split.
    for (qsizetype at = 0; at < row.body.size() && taken; at += at < 30 ? 3 : 4096)
        taken = target.Write(QByteArrayView(row.body).sliced(
                                 at, std::min<qsizetype>(at < 30 ? 3 : 4096, row.body.size() - at)),
                             &refusal);
    EXPECT_EQ(taken, !*row.refusedInBody);
    EXPECT_EQ(refusal, QString::fromUtf8(row.refusedInBody));
    if (*row.refusedInBody) {
        // Bytes past the limit must not reach the file. With a limit of 10000 the piece that would
        // take it from 8222 to 12318 bytes is refused.
        EXPECT_LT(file.Size(), row.limit + 1);
        return;
    }
    QString notAVideo;
    EXPECT_EQ(target.Verify(&notAVideo), !*row.notAVideo);
    EXPECT_EQ(notAVideo, QString::fromUtf8(row.notAVideo));
    if (!*row.notAVideo) {
        EXPECT_EQ(file.Size(), row.body.size());
    }
}

// The "mdat_first" row passes although its box claims 0x1000, that is 4096 bytes, and only 108
// come. A size of 4 is refused, since a box header alone takes 8. "Text/Plain" is matched without
// regard to case and reported in lower case.
const Row Rows[] = {
    Row{.name = "mp4"},
    Row{.name = "no_content_type", .contentType = ""},
    Row{.name = "octet_stream", .contentType = "application/octet-stream"},
    Row{.name = "mdat_first", .body = QByteArray("\x00\x00\x10\x00mdat", 8) + QByteArray(100, 'm')},
    Row{.name = "html_page_by_type",
        .contentType = "text/html; charset=utf-8",
        .refusedAtHead = "the file host answered with an HTML page, not a video"},
    Row{.name = "json_by_type",
        .contentType = "application/json",
        .refusedAtHead = "the file host answered with a JSON document, not a video"},
    Row{.name = "plain_text_by_type",
        .contentType = "Text/Plain",
        .refusedAtHead = "the file host answered with text (text/plain), not a video"},
    Row{.name = "html_page_sent_as_video",
        .body = "<!DOCTYPE html><html><body>Access denied</body></html>",
        .refusedInBody = "the file host answered with an HTML page, not a video"},
    Row{.name = "json_sent_as_video",
        .body = "  {\"status_code\":403}",
        .refusedInBody = "the file host answered with a JSON document, not a video"},
    Row{.name = "no_media_box",
        .body = QByteArray("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01", 9),
        .refusedInBody = "the file host sent no video (it starts with 1a 45 df a3 9f 42 86 81)"},
    Row{.name = "box_size_too_small",
        .body = QByteArray("\x00\x00\x00\x04"
                           "ftypisom",
                           12),
        .refusedInBody = "the file host sent no video (it starts with 00 00 00 04 66 74 79 70)"},
    Row{.name = "announced_above_the_limit",
        .announced = 68719476736,
        .refusedAtHead = "the file host announces 68719476736 bytes, more than the limit of 1048576"},
    Row{.name = "grows_past_the_limit",
        .body = Mp4Start + QByteArray(20000, 'v'),
        .limit = 10000,
        .refusedInBody = "the video is larger than the limit of 10000 bytes"},
    Row{.name = "empty_body", .body = "", .notAVideo = "the file host sent no bytes"},
    Row{.name = "a_few_bytes",
        .body = QByteArray("\x00\x00", 2),
        .notAVideo = "the file host sent only 2 bytes, no video"},
};

INSTANTIATE_TEST_SUITE_P(Download, VideoTargetRows, testing::ValuesIn(Rows), mirelo::test::RowName{});

TEST(VideoTarget, AResumedBodyKeepsTheFirstBytesAlreadyJudged) {
    QTemporaryDir temp;
    VideoFile file(temp.path() + u"/2.mp4"_qs);
    ASSERT_TRUE(file.IsOpen());
    VideoTarget target(file, 1 << 20);
    AnswerHead head;
    head.status = 200;
    ASSERT_TRUE(target.Begin(head, 0, 100, nullptr));
    // 46 bytes, six more than the offset at which the body goes on below.
    ASSERT_TRUE(target.Write(Mp4Start + QByteArray(30, 'a'), nullptr));
    head.status = 206;
    // The rest from byte 40 on: what the file held past that is dropped.
    ASSERT_TRUE(target.Begin(head, 40, 100, nullptr));
    ASSERT_TRUE(target.Write(QByteArray(54, 'b'), nullptr));
    // 40 bytes kept and 54 new ones make 94; without the cut there would be 100. The box header
    // lies within the kept part, so Verify() still passes although the new piece holds none.
    EXPECT_EQ(file.Size(), 94);
    EXPECT_TRUE(target.Verify());
    // A 200 to the range request starts over, and the start is judged again.
    head.status = 200;
    // The verdict on the first body must go with its bytes, or the emptied file would still count
    // as a video.
    ASSERT_TRUE(target.Begin(head, 0, 100, nullptr));
    EXPECT_EQ(file.Size(), 0);
    QString notAVideo;
    EXPECT_FALSE(target.Verify(&notAVideo));
    EXPECT_EQ(notAVideo, u"the file host sent no bytes"_qs);
}

} // namespace
} // namespace mirelo
