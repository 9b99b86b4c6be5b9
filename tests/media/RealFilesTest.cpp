/*
 * Runs encoder-made sample files through MediaWalk and separates three questions: whether the
 * bytes seen are well formed up to a boundary (Finish), whether the file itself tells that this
 * boundary is its end (ShowsItsEnd), and whether it could be the end if a length confirmed it
 * (CouldEndHere). RealFiles asks them of complete files, with and without an announced length.
 * CutOnABoundary takes files shortened exactly between two parts, which Finish accepts and
 * ShowsItsEnd must refuse. Byte counts in the expected texts belong to these very samples, so
 * newly encoded samples need new numbers.
 */
#include "media/MediaWalk.h"
#include "support/QtPrinting.h"
#include "support/RealMedia.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

// Files written by real encoders (tests/data/media/make_media.sh) pass their walks, however their bytes
// arrive; and without an announced length, those whose structure says where they end pass, the others
// are refused.
namespace mirelo {
namespace {

using test::FirstBoxes;
using test::FirstFrames;
using test::RealMedia;

struct RealRow {
    const char* name;
    QByteArray file;
    MediaFamily family;
    MediaFormat format;
    // Only a part of the message is needed here, because the test searches for it. The JPEG text
    // stops at "byte 311", while the full message goes on about the lack of a length.
    const char* withoutLength = ""; // why ShowsItsEnd refuses the file without a length; "": it passes
};

// Feeds `file` in pieces of `piece` bytes.
MediaWalk Walked(const RealRow& row, const QByteArray& file, qint64 total, qsizetype piece) {
    // An unexpected refusal is recorded as a test failure, not thrown, and the walk is returned as
    // far as it got, so the caller's checks still run. piece must be above 0 for a file with
    // bytes, or the loop would not advance; it may exceed the file, as with the file shortened by
    // one byte.
    MediaWalk walk(row.family, total);
    QString error;
    for (qsizetype at = 0; at < file.size(); at += piece) {
        if (!walk.Feed(QByteArrayView(file).sliced(at, std::min(piece, file.size() - at)), &error)) {
            ADD_FAILURE() << "refused while fed at byte " << at << ": " << error.toStdString();
            break;
        }
    }
    return walk;
}

class RealFiles : public testing::TestWithParam<RealRow> {};

TEST_P(RealFiles, PassWholeByteByByteAndWithALength) {
    const RealRow& row = GetParam();
    // Without this, an empty sample would skip the feeding loop and fail later with a less telling
    // message.
    ASSERT_FALSE(row.file.isEmpty());
    for (const qsizetype piece : {row.file.size(), qsizetype{1}}) {
        SCOPED_TRACE(piece);
        const MediaWalk walk = Walked(row, row.file, row.file.size(), piece);
        EXPECT_EQ(walk.Format(), row.format);
        QString error;
        EXPECT_TRUE(walk.Finish(&error)) << error.toStdString();
        // With the length announced, this must hold for all the samples, including the fragmented
        // MP4 and the JPEG with a gain map, which are refused without one.
        EXPECT_TRUE(walk.ShowsItsEnd(&error)) << error.toStdString();
        // One byte short of its announced length, it is not whole.
        EXPECT_FALSE(Walked(row, row.file.chopped(1), row.file.size(), piece).Finish());
    }
}

TEST_P(RealFiles, ShowTheirEndWithoutALengthOrAreRefused) {
    const RealRow& row = GetParam();
    for (const qsizetype piece : {row.file.size(), qsizetype{1}}) {
        SCOPED_TRACE(piece);
        const MediaWalk walk = Walked(row, row.file, -1, piece);
        QString error;
        // Finish is left out on purpose: for the JPEG with a gain map it refuses too when no
        // length is known. Where withoutLength is empty, the search below matches any text, so
        // this line carries the check.
        EXPECT_EQ(walk.ShowsItsEnd(&error), !*row.withoutLength);
        EXPECT_TRUE(error.contains(QString::fromUtf8(row.withoutLength))) << error.toStdString();
        // What a confirmed length proves: every file of these is whole at its own length.
        EXPECT_TRUE(walk.CouldEndHere());
    }
}

// Shared by the complete fragmented file and the one cut after a fragment: without a length the
// two cannot be told apart, so both get the same answer.
const char* const Fragmented = "it is a fragmented MP4 file, whose fragments do not say where the file ends";

const RealRow RealRows[] = {
    {"mp4_moov_first", RealMedia("mp4_moov_first.mp4"), MediaFamily::Video, MediaFormat::Mp4},
    {"mp4_moov_last", RealMedia("mp4_moov_last.mp4"), MediaFamily::Video, MediaFormat::Mp4},
    {"mp4_fragmented", RealMedia("mp4_fragmented.mp4"), MediaFamily::Video, MediaFormat::Mp4, Fragmented},
    {"mp4_h265", RealMedia("mp4_h265.mp4"), MediaFamily::Video, MediaFormat::Mp4},
    {"m4a", RealMedia("audio.m4a"), MediaFamily::Audio, MediaFormat::M4a},
    {"mp3_cbr_with_id3v2", RealMedia("cbr_id3v2.mp3"), MediaFamily::Audio, MediaFormat::Mp3},
    {"mp3_vbr_with_id3v1", RealMedia("vbr_id3v1.mp3"), MediaFamily::Audio, MediaFormat::Mp3},
    {"mp3_mpeg2_untagged", RealMedia("mpeg2_untagged.mp3"), MediaFamily::Audio, MediaFormat::Mp3},
    {"jpeg_baseline", RealMedia("baseline.jpg"), MediaFamily::Image, MediaFormat::Jpeg},
    {"jpeg_progressive", RealMedia("progressive.jpg"), MediaFamily::Image, MediaFormat::Jpeg},
    {"png_16_bit", RealMedia("deep16.png"), MediaFamily::Image, MediaFormat::Png},
    {"webp_lossy", RealMedia("lossy.webp"), MediaFamily::Image, MediaFormat::Webp},
    {"webp_lossless", RealMedia("lossless.webp"), MediaFamily::Image, MediaFormat::Webp},
    {"heic", RealMedia("still.heic"), MediaFamily::Image, MediaFormat::Heic},
    {"jpeg_followed_by_its_gain_map", RealMedia("jpeg_with_gain_map.jpg"), MediaFamily::Image,
     MediaFormat::Jpeg, "the JPEG file goes on after its end-of-image marker, at byte 311"},
};

INSTANTIATE_TEST_SUITE_P(Samples, RealFiles, testing::ValuesIn(RealRows), test::RowName{});

// ---- Cut where the structure ends too: only the file's own account of its end tells ----

struct CutRow {
    const char* name;
    QByteArray file;
    MediaFamily family;
    const char* refused; // why ShowsItsEnd refuses it
};

class CutOnABoundary : public testing::TestWithParam<CutRow> {};

TEST_P(CutOnABoundary, PassesItsWalkButCannotShowItsEnd) {
    const CutRow& row = GetParam();
    MediaWalk walk(row.family, -1);
    // Stops the test on a refusal, since the checks below mean something only for a walk that took
    // all the bytes.
    ASSERT_TRUE(walk.Feed(row.file));
    EXPECT_TRUE(walk.Finish()) << "the cut is not on a boundary";
    QString error;
    EXPECT_FALSE(walk.ShowsItsEnd(&error));
    EXPECT_EQ(error, QString::fromUtf8(row.refused));
}

const QByteArray MoovFirst = RealMedia("mp4_moov_first.mp4");
const QByteArray MoovLast = RealMedia("mp4_moov_last.mp4");
const QByteArray Heic = RealMedia("still.heic");
const QByteArray Vbr = RealMedia("vbr_id3v1.mp3");

// The MP4 and HEIC cuts keep the index and drop the data it points to: 809 bytes came, but the
// sample tables reach byte 2751. For the file with its movie box last, the first two boxes give 40
// bytes and the last 777 are put behind them, 817 in all. The MP3 header frame is not counted
// among the frames: six kept frames are reported as 5 of 13. The last row takes all 14 and slices
// off the first, which leaves 13 frames and no count to compare with.
const CutRow CutRows[] = {
    {"mp4_ftyp_and_moov_alone", FirstBoxes(MoovFirst, 2), MediaFamily::Video,
     "its sample tables name bytes up to byte 2751, past the 809 that came"},
    {"mp4_moov_last_without_its_data", FirstBoxes(MoovLast, 2) + MoovLast.last(777), MediaFamily::Video,
     "its sample tables name bytes up to byte 1974, past the 817 that came"},
    {"mp4_fragmented_cut_after_one_fragment", FirstBoxes(RealMedia("mp4_fragmented.mp4"), 4),
     MediaFamily::Video, Fragmented},
    {"m4a_ftyp_and_moov_alone", FirstBoxes(RealMedia("audio.m4a"), 2), MediaFamily::Audio,
     "its sample tables name bytes up to byte 2138, past the 810 that came"},
    {"heic_without_its_data", FirstBoxes(Heic, 2), MediaFamily::Image,
     "its item locations name bytes up to byte 648, past the 456 that came"},
    {"mp3_cut_between_frames", FirstFrames(Vbr, 6), MediaFamily::Audio,
     "its Xing header counts 13 frames of 2239 bytes, 5 frames of 1407 bytes came"},
    {"mp3_without_a_xing_header", FirstFrames(Vbr, 14).sliced(FirstFrames(Vbr, 1).size()), MediaFamily::Audio,
     "an MP3 file without a Xing or Info header does not say where it ends"},
};

INSTANTIATE_TEST_SUITE_P(Cuts, CutOnABoundary, testing::ValuesIn(CutRows), test::RowName{});

} // namespace
} // namespace mirelo
