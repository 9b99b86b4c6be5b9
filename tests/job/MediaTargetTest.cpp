/*
 * Drives MediaTarget the way a download does: Begin() judges the answer's head, Write() takes the
 * body in pieces, and Verify() decides at the end whether the file is whole. Two tables cover
 * videos and the image and music families, each row naming the stage at which the data is refused
 * and the exact message. Two further tests break a transfer off and go on with it, which is
 * allowed only at the byte where the file stops. Each test writes through a PartFile in a
 * temporary folder of its own.
 */
#include "job/MediaTarget.h"

#include "media/MediaCheck.h"
#include "save/PartFile.h"
#include "support/MediaFiles.h"
#include "support/QtPrinting.h"
#include "support/RealMedia.h"
#include "support/RowName.h"
#include "support/VideoBytes.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mirelo {
namespace {

// Half of a 32-byte file-type box: the size field says 0x20, and WholeVideo() adds the other 16
// bytes. The literal is split before "ftyp" because "f" is a hex digit and would be read as part
// of \x20. The length is given since the data holds zero bytes. This must stay above the tables,
// whose initialisers use it, as objects in one file are initialised from top to bottom.
const QByteArray Mp4Start("\x00\x00\x00\x20"
                          "ftypisom\x00\x00\x02\x00",
                          16);
// A whole file: the file-type box, a movie box and `media` bytes of media data.
QByteArray WholeVideo(qsizetype media = 1000) {
    // The offsets in the expected messages come from this layout: 32 bytes of "ftyp" and 40 of
    // "moov" put "mdat" at byte 72, and its 8-byte header plus 1000 bytes of media end the file at
    // 1080.
    return Mp4Start + QByteArray(16, 'f') + test::Mp4Box("moov", 40, "mvhd") +
           test::Mp4BoxHeader("mdat", static_cast<quint32>(media + 8)) + QByteArray(media, 'v');
}

struct Row {
    const char* name;
    QByteArray contentType = "video/mp4";
    // -1 stands for an answer without a length. The default body passes Verify() only with a
    // length, as its movie box holds no tracks, so rows that expect success without one use
    // RealVideo.
    qint64 announced = -1; // the whole file's size as the head says
    QByteArray body = WholeVideo();
    qint64 limit = 1 << 20;
    // In this and the next two fields an empty string means that the stage accepts. The test
    // therefore looks at the first character: `!*text` is true when no refusal is expected.
    const char* refusedAtHead = "";
    const char* refusedInBody = "";
    const char* notAVideo = ""; // Verify() after the body came whole
};

class MediaTargetRows : public testing::TestWithParam<Row> {};

TEST_P(MediaTargetRows, TakesVideosAndSaysWhatCameInstead) {
    const Row& row = GetParam();
    QTemporaryDir temp;
    PartFile file(temp.path() + u"/1.mp4"_qs);
    ASSERT_TRUE(file.IsOpen());
    MediaTarget target(file, row.limit);
    AnswerHead head;
    head.status = 200;
    head.contentType = row.contentType;
    head.contentLength = row.announced;
    QString headRefusal;
    EXPECT_EQ(target.Begin(head, 0, row.announced, &headRefusal), !*row.refusedAtHead);
    EXPECT_EQ(headRefusal, QString::fromUtf8(row.refusedAtHead));
    // After a refused head there is no body to take, so a row with this message never reaches its
    // other expectations.
    if (*row.refusedAtHead)
        return;
    QString refusal;
    // The loop's step and its piece size must pick 3 or 4096 by the same `at`, or pieces would
    // overlap or leave gaps. Ten pieces of 3 reach byte 30, then the large ones start. The last
    // piece is cut to what remains, because sliced() must not run past the end.
    bool taken = true;
    // In pieces of 3 bytes first, so the first box header arrives split.
    for (qsizetype at = 0; at < row.body.size() && taken; at += at < 30 ? 3 : 4096)
        taken = target.Write(QByteArrayView(row.body).sliced(
                                 at, std::min<qsizetype>(at < 30 ? 3 : 4096, row.body.size() - at)),
                             &refusal);
    EXPECT_EQ(taken, !*row.refusedInBody);
    EXPECT_EQ(refusal, QString::fromUtf8(row.refusedInBody));
    if (*row.refusedInBody) {
        // The file never holds more than the limit, even after a refusal. In
        // "grows_past_the_limit" the pieces end at 30, 4126 and 8222 bytes; the next would end at
        // 12318, above 10000, and is refused.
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

// A real encoder's file, whose sample tables show where it ends when no length was announced.
const QByteArray RealVideo = test::RealMedia("mp4_moov_first.mp4");

// Rows differ from the defaults only in what they name. A missing tail shows in two ways: cut to
// 900 bytes, the "mdat" box itself reaches past the end, while with 1120 bytes announced the boxes
// close neatly at 1080 and only the length tells that 40 are missing. A body is also judged by its
// first bytes whatever its type says, so a page sent as "video/mp4" is refused in Write(), and
// leading spaces do not hide JSON.
const Row Rows[] = {
    Row{.name = "mp4", .body = RealVideo},
    Row{.name = "no_content_type", .contentType = "", .body = RealVideo},
    Row{.name = "octet_stream", .contentType = "application/octet-stream", .body = RealVideo},
    // Without a length, a movie box that holds no tracks shows no end: the file may be cut after any box.
    Row{.name = "no_length_and_a_movie_without_tracks",
        .notAVideo =
            "the file host sent no length and the file cannot be shown whole: its movie box is damaged"},
    Row{.name = "announced_and_whole", .announced = WholeVideo().size()},
    Row{.name = "mdat_first",
        .body = QByteArray("\x00\x00\x10\x00mdat", 8) + QByteArray(100, 'm'),
        .refusedInBody = "the file does not start with a file-type box (\"ftyp\") but with \"mdat\""},
    Row{.name = "cut_short_without_a_length",
        .body = WholeVideo().first(900),
        .notAVideo =
            "the file is cut short: its box \"mdat\" from byte 72 ends at byte 1080, the file at 900"},
    Row{.name = "shorter_than_announced_between_boxes",
        .announced = WholeVideo().size() + 40,
        .notAVideo = "the file host sent 1080 of 1120 bytes"},
    Row{.name = "no_movie_box",
        .body = Mp4Start + QByteArray(16, 'f') + test::Mp4Box("mdat", 108, "frame"),
        .notAVideo = "the file has no movie box (\"moov\"): no playable video"},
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
        .refusedAtHead =
            "the file host announces 64.0 GiB (68,719,476,736 bytes), more than the limit of 1.00 MiB "
            "(1,048,576 bytes)"},
    Row{.name = "grows_past_the_limit",
        .body = WholeVideo(20000),
        .limit = 10000,
        .refusedInBody = "the video is larger than the limit of 9.77 KiB (10,000 bytes)"},
    Row{.name = "empty_body", .body = "", .notAVideo = "the file host sent no bytes"},
    Row{.name = "a_few_bytes",
        .body = QByteArray("\x00\x00", 2),
        .notAVideo = "the file host sent only 2 bytes, no video"},
};

INSTANTIATE_TEST_SUITE_P(Download, MediaTargetRows, testing::ValuesIn(Rows), mirelo::test::RowName{});

// Images and music: the same target, the family's own checks.
struct FamilyRow {
    const char* name;
    MediaFamily family;
    QByteArray body;
    // Without a length the data itself must show where it ends, so the same bytes can pass with
    // one and fail without.
    qint64 announced = -1; // -2: the body's own size
    QByteArray contentType = "application/octet-stream";
    const char* refusedAtHead = "";
    const char* refusedInBody = "";
    const char* notWhole = "";
    // What Format() tells after the body. It stays Unknown when the body is refused, even where
    // the message names the format, as for the PNG image that came instead of music.
    MediaFormat format = MediaFormat::Unknown;
};

class MediaTargetFamilyRows : public testing::TestWithParam<FamilyRow> {};

TEST_P(MediaTargetFamilyRows, TakesAFileOfItsFamilyWholeAndTellsItsFormat) {
    const FamilyRow& row = GetParam();
    QTemporaryDir temp;
    PartFile file(temp.path() + u"/1_01"_qs);
    ASSERT_TRUE(file.IsOpen());
    MediaTarget target(file, 1 << 20, u"1"_qs, row.family);
    // Resolves the -2 marker before use; the head and Begin() must be given the same total.
    const qint64 total = row.announced == -2 ? row.body.size() : row.announced;
    AnswerHead head;
    head.status = 200;
    head.contentType = row.contentType;
    head.contentLength = total;
    QString headRefusal;
    EXPECT_EQ(target.Begin(head, 0, total, &headRefusal), !*row.refusedAtHead);
    EXPECT_EQ(headRefusal, QString::fromUtf8(row.refusedAtHead));
    if (*row.refusedAtHead)
        return;
    QString refusal;
    bool taken = true;
    // Pieces of 5 bytes throughout, so signatures and headers arrive split and the format has to
    // be told from collected bytes. The loop ends with the first refused piece.
    for (qsizetype at = 0; at < row.body.size() && taken; at += 5)
        taken = target.Write(
            QByteArrayView(row.body).sliced(at, std::min<qsizetype>(5, row.body.size() - at)), &refusal);
    EXPECT_EQ(refusal, QString::fromUtf8(row.refusedInBody));
    EXPECT_EQ(target.Format(), row.format);
    if (*row.refusedInBody) {
        EXPECT_TRUE(target.Refused());
        // Refused within the first bytes that tell the format: a page is not written out.
        EXPECT_LE(file.Size(), SniffBytes);
        return;
    }
    QString notWhole;
    EXPECT_EQ(target.Verify(&notWhole), !*row.notWhole);
    EXPECT_EQ(notWhole, QString::fromUtf8(row.notWhole));
    // Checked for files that are not whole too: a failed Verify() leaves the bytes that were taken
    // in place.
    EXPECT_EQ(file.Size(), row.body.size());
}

// The first 83 bytes of the MP3 appear twice: with 109 announced the length gives the reason,
// without one the missing Xing or Info header does. The JPEG with a second picture behind it
// passes because its length covers both. The PNG cut at byte 55 lacks just the 12 bytes of its end
// chunk.
const FamilyRow FamilyRows[] = {
    {.name = "jpeg", .family = MediaFamily::Image, .body = test::media::Jpeg(), .format = MediaFormat::Jpeg},
    {.name = "webp_announced",
     .family = MediaFamily::Image,
     .body = test::media::Webp(),
     .announced = -2,
     .contentType = "image/webp",
     .format = MediaFormat::Webp},
    {.name = "png_cut_between_chunks",
     .family = MediaFamily::Image,
     .body = test::media::PngSignature() + test::media::PngHeader() + test::media::PngData(),
     .notWhole = "the PNG file is cut short: it ends at byte 55 without its end chunk (IEND)",
     .format = MediaFormat::Png},
    {.name = "mp3_cut_between_frames_shorter_than_announced",
     .family = MediaFamily::Audio,
     .body = test::media::Mp3().first(83),
     .announced = 109,
     .notWhole = "the file host sent 83 of 109 bytes",
     .format = MediaFormat::Mp3},
    {.name = "m4a",
     .family = MediaFamily::Audio,
     .body = test::RealMedia("audio.m4a"),
     .format = MediaFormat::M4a},
    {.name = "m4a_announced",
     .family = MediaFamily::Audio,
     .body = test::media::M4a(),
     .announced = -2,
     .format = MediaFormat::M4a},
    {.name = "mp3_cut_between_frames_without_a_length",
     .family = MediaFamily::Audio,
     .body = test::media::Mp3().first(83),
     .notWhole = "the file host sent no length and the file cannot be shown whole: an MP3 file without a "
                 "Xing or Info header does not say where it ends",
     .format = MediaFormat::Mp3},
    {.name = "jpeg_followed_by_a_second_picture_within_its_length",
     .family = MediaFamily::Image,
     .body = test::RealMedia("jpeg_with_gain_map.jpg"),
     .announced = -2,
     .contentType = "image/jpeg",
     .format = MediaFormat::Jpeg},
    {.name = "html_page_by_type",
     .family = MediaFamily::Image,
     .body = test::media::Jpeg(),
     .contentType = "text/html",
     .refusedAtHead = "the file host answered with an HTML page, not an image"},
    {.name = "json_by_type_for_music",
     .family = MediaFamily::Audio,
     .body = test::media::Mp3(),
     .contentType = "application/json; charset=utf-8",
     .refusedAtHead = "the file host answered with a JSON document, not an audio file"},
    {.name = "html_page_sent_as_an_image",
     .family = MediaFamily::Image,
     .body = "<!DOCTYPE html><html><body>Access denied, and a long page after it</body></html>",
     .refusedInBody = "the file host answered with an HTML page, not an image"},
    {.name = "image_where_music_was_due",
     .family = MediaFamily::Audio,
     .body = test::media::Png(),
     .refusedInBody = "the file host answered with a PNG image, not an audio file"},
    {.name = "image_where_a_video_was_due",
     .family = MediaFamily::Video,
     .body = test::media::Jpeg(),
     .refusedInBody = "the file host answered with a JPEG image, not a video"},
};

// The prefix "Download" may be used again because it is joined with the suite's name, which
// differs.
INSTANTIATE_TEST_SUITE_P(Download, MediaTargetFamilyRows, testing::ValuesIn(FamilyRows),
                         mirelo::test::RowName{});

TEST(MediaTarget, AnImageGoesOnWithinTheRunWhereItsBytesStop) {
    QTemporaryDir temp;
    PartFile file(temp.path() + u"/2_01"_qs);
    ASSERT_TRUE(file.IsOpen());
    MediaTarget target(file, 1 << 20, u"2"_qs, MediaFamily::Image);
    const QByteArray image = test::media::Png();
    AnswerHead head;
    head.status = 200;
    ASSERT_TRUE(target.Begin(head, 0, image.size(), nullptr));
    // A PNG's signature and header chunk take 33 bytes, so stopping at 40 leaves the next chunk
    // broken off in the middle.
    ASSERT_TRUE(target.Write(image.first(40), nullptr));
    head.status = 206;
    QString refusal;
    // The refusal must change nothing: the Begin() at byte 40 that follows still has to find the
    // 40 bytes in place.
    EXPECT_FALSE(target.Begin(head, 30, image.size(), &refusal));
    EXPECT_EQ(refusal, u"cannot go on at byte 30 of 67 after 40 of 67"_qs);
    ASSERT_TRUE(target.Begin(head, 40, image.size(), nullptr));
    ASSERT_TRUE(target.Write(QByteArrayView(image).sliced(40), nullptr));
    QString notWhole;
    EXPECT_TRUE(target.Verify(&notWhole)) << notWhole.toStdString();
    EXPECT_EQ(target.Format(), MediaFormat::Png);
}

TEST(MediaTarget, AResumeGoesOnOnlyWhereTheBytesStop) {
    QTemporaryDir temp;
    PartFile file(temp.path() + u"/2.mp4"_qs);
    ASSERT_TRUE(file.IsOpen());
    MediaTarget target(file, 1 << 20);
    const QByteArray video = WholeVideo();
    const qint64 total = video.size();
    AnswerHead head;
    head.status = 200;
    ASSERT_TRUE(target.Begin(head, 0, total, nullptr));
    ASSERT_TRUE(target.Write(video.first(500), nullptr));
    head.status = 206;
    // Anywhere but where the bytes stop, or for a file of another size, nothing is spliced in.
    QString refusal;
    EXPECT_FALSE(target.Begin(head, 400, total, &refusal));
    EXPECT_EQ(refusal, u"cannot go on at byte 400 of 1080 after 500 of 1080"_qs);
    // The offset is right but the total is one byte more, so this would be another file. It also
    // shows that a refusal works without a place for its reason.
    EXPECT_FALSE(target.Begin(head, 500, total + 1, nullptr));
    EXPECT_EQ(file.Size(), 500);
    ASSERT_TRUE(target.Begin(head, 500, total, nullptr));
    ASSERT_TRUE(target.Write(QByteArrayView(video).sliced(500), nullptr));
    QString notWhole;
    EXPECT_TRUE(target.Verify(&notWhole)) << notWhole.toStdString();
    // The data is found by listing the folder, hidden entries included, not by the path given to
    // PartFile. The folder is this test's own, so the first entry is the file. It is read while
    // `file` is still open, so the bytes must have left its buffers by then.
    EXPECT_EQ(test::ReadFile(temp.path() + u"/"_qs +
                             QDir(temp.path()).entryList(QDir::Hidden | QDir::Files).value(0)),
              video);
    // A 200 to the range request starts over, and the start is judged again.
    head.status = 200;
    // Begin() at byte 0 with status 200 must empty the file and forget the earlier verdict.
    // Otherwise the whole video checked just before would still pass Verify().
    ASSERT_TRUE(target.Begin(head, 0, total, nullptr));
    EXPECT_EQ(file.Size(), 0);
    QString notAVideo;
    EXPECT_FALSE(target.Verify(&notAVideo));
    EXPECT_EQ(notAVideo, u"the file host sent no bytes"_qs);
}

} // namespace
} // namespace mirelo
