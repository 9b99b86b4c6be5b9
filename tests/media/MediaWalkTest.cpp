/*
 * Runs MediaWalk over complete, cut, damaged and mislabelled files of six image and audio formats
 * and MP4, and compares the refusal text and the detected format with a table. A row's bytes go
 * through Feed in three different splits, then Format is read, then Finish gives the verdict,
 * unless Feed has already refused. Many rows come in pairs that differ only in the announced
 * length, because a cut at a structural boundary, or bytes after an end marker, can be judged only
 * with it. The byte numbers in the texts follow from the sizes of the sample parts, so changing a
 * sample changes the texts too.
 */
#include "media/MediaWalk.h"

#include "support/MediaFiles.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using namespace test::media;

struct WalkRow {
    const char* name;
    // What the caller wants, which is not always what the bytes are. A mismatch is refused while
    // fed, and the text names both sides where the content is recognised: a JPEG fed as Audio
    // gives "a JPEG image, not an audio file". Unrecognised content is quoted as its first bytes
    // in hex, eight at most in these rows: the Matroska row has 49 bytes and shows 1a to 81, the
    // two-byte row shows ff d8.
    MediaFamily family;
    QByteArray file;
    // The default differs from the one in BoxWalkTest: a row that leaves this out has no announced
    // length, so the structure of the file alone must prove it whole. Rows that need the length
    // say -2 or give a number. For the MP3 file cut at byte 83, -1 lets it pass, while 109 makes
    // Finish report 83 of 109 bytes.
    qint64 total = -1; // -2: the file's own size; -1: not announced
    // For faults that no later byte can mend. A PNG chunk with a failed CRC is one; another is a
    // frame that starts at byte 83 and ends at 109 when 100 bytes were announced. At most one of
    // this and refusedAtEnd is set in a row, and the test takes an empty text to mean that Feed
    // accepts all the bytes.
    const char* refusedWhileFed = "";
    // For faults that only the end of the bytes reveals, such as a JPEG file of 38 bytes without
    // its end marker: until Finish is called, the marker could still arrive. Bytes after that
    // marker are treated alike when no length was announced.
    const char* refusedAtEnd = "";
    // Stays Unknown in the rows where the family does not match or too few bytes came. A file
    // damaged further on keeps its format, so a refused row can still name one.
    MediaFormat format = MediaFormat::Unknown; // what the first bytes told, when they told one
};

class MediaWalkRows : public testing::TestWithParam<WalkRow> {};

TEST_P(MediaWalkRows, ProvesAFileWholeOrSaysWhyNot) {
    const WalkRow& row = GetParam();
    const qint64 total = row.total == -2 ? row.file.size() : row.total;
    // Whole, then in pieces of 1 and 7 bytes: where the bytes are split must not matter.
    for (const qsizetype piece : {row.file.size(), qsizetype{1}, qsizetype{7}}) {
        SCOPED_TRACE(piece);
        // A new walk for each split, since a walk keeps its position and its refusal between
        // calls.
        MediaWalk walk(row.family, total);
        QString fedError;
        bool fed = true;
        // The loop ends at the first refusal, which keeps its text in fedError. The last piece is
        // cut to what is left: 40 bytes in pieces of 7 end with one of 5. With no bytes at all the
        // body is skipped, although the piece size is then 0 in the first round.
        for (qsizetype at = 0; fed && at < row.file.size(); at += std::max<qsizetype>(piece, 1))
            fed = walk.Feed(QByteArrayView(row.file).sliced(at, std::min(piece, row.file.size() - at)),
                            &fedError);
        EXPECT_EQ(fedError, QString::fromUtf8(row.refusedWhileFed));
        // Read before Finish is called, so even a file shorter than a sniff, like the one with a
        // single MP3 frame, must have its format by then.
        EXPECT_EQ(walk.Format(), row.format);
        if (*row.refusedWhileFed) {
            // A refusal has to last. The next Feed gets a complete, valid JPEG, so it can fail
            // only because of the earlier refusal, and Finish must fail as well, although no error
            // text is asked for.
            EXPECT_FALSE(fed);
            // Refused once, refused for good.
            EXPECT_FALSE(walk.Feed(Jpeg()));
            EXPECT_FALSE(walk.Finish());
            continue;
        }
        QString endError;
        // An empty refusedAtEnd asks for success: its first character is the terminating zero, so
        // the negation gives true. The text is compared in both cases, so a successful Finish must
        // leave endError empty.
        EXPECT_EQ(walk.Finish(&endError), !*row.refusedAtEnd);
        EXPECT_EQ(endError, QString::fromUtf8(row.refusedAtEnd));
    }
}

// An APE tag sits between the last frame and the ID3v1 tag. With a header the tag shows itself at
// its first byte, here byte 109, right after the frames.
const QByteArray ApeWithHeader = ApeTag(true);
// Without a header, the first bytes of the tag do not say what they are; the footer does, at the
// end. It fits with this that unknown bytes after the frames are refused by Finish and not by
// Feed: "APE garbage" adds 11 bytes from byte 109 and is reported only once no more can come.
// After a complete ID3v1 tag, 109 + 128 = 237, nothing may follow and Feed refuses at once.
const QByteArray ApeFooterOnly = ApeTag(false);

// How some numbers arise. JPEG: the start is 20 bytes and the scan 18, so the end marker takes
// bytes 38 and 39; the 14 bytes of 0xff in one row are legal fill before a marker, which puts that
// end marker at 34. PNG: 8 + 25 puts IDAT at 33, and byte 45 lies in its data, so replacing it
// breaks the CRC. With 60 bytes announced, the header of IEND, bytes 55 to 62, is incomplete at
// the limit, so the text speaks of the file and not of the chunk. WebP: the second argument shifts
// the stated RIFF size, 40 + 12 = 52.
const WalkRow WalkRows[] = {
    // JPEG
    {.name = "jpeg", .family = MediaFamily::Image, .file = Jpeg(), .format = MediaFormat::Jpeg},
    {.name = "jpeg_announced",
     .family = MediaFamily::Image,
     .file = Jpeg(),
     .total = -2,
     .format = MediaFormat::Jpeg},
    {.name = "jpeg_of_two_scans",
     .family = MediaFamily::Image,
     .file = JpegStart() + JpegScan() + Bytes({0xff, 0xc4, 0x00, 0x03, 0x00}) + JpegScan() + JpegEnd(),
     .format = MediaFormat::Jpeg},
    {.name = "jpeg_cut_inside_a_segment",
     .family = MediaFamily::Image,
     .file = Jpeg().first(12),
     .refusedAtEnd = "the JPEG file is cut short: it ends at byte 12 without an end-of-image marker",
     .format = MediaFormat::Jpeg},
    {.name = "jpeg_cut_before_its_end_marker",
     .family = MediaFamily::Image,
     .file = JpegStart() + JpegScan(),
     .refusedAtEnd = "the JPEG file is cut short: it ends at byte 38 without an end-of-image marker",
     .format = MediaFormat::Jpeg},
    {.name = "jpeg_cut_inside_its_end_marker",
     .family = MediaFamily::Image,
     .file = Jpeg().chopped(1),
     .refusedAtEnd = "the JPEG file is cut short: it ends at byte 39 without an end-of-image marker",
     .format = MediaFormat::Jpeg},
    // Bytes after the end marker (a phone's second picture) belong to the file only within its length.
    {.name = "jpeg_with_bytes_after_its_end",
     .family = MediaFamily::Image,
     .file = Jpeg() + "<html>",
     .refusedAtEnd = "the JPEG file goes on after its end-of-image marker, at byte 40, and no length says "
                     "those bytes are the file's",
     .format = MediaFormat::Jpeg},
    {.name = "jpeg_followed_by_a_second_jpeg_within_its_length",
     .family = MediaFamily::Image,
     .file = Jpeg() + Jpeg(),
     .total = -2,
     .format = MediaFormat::Jpeg},
    {.name = "jpeg_with_bytes_after_its_end_past_its_length",
     .family = MediaFamily::Image,
     .file = Jpeg() + "<html>",
     .total = 42,
     .refusedWhileFed = "the file goes on past its announced 42 bytes",
     .format = MediaFormat::Jpeg},
    {.name = "jpeg_ending_before_any_scan",
     .family = MediaFamily::Image,
     .file = JpegStart() + QByteArray(14, '\xff') + JpegEnd(),
     .refusedWhileFed = "the JPEG file ends at byte 34 before any image data",
     .format = MediaFormat::Jpeg},
    {.name = "jpeg_segment_shorter_than_its_length",
     .family = MediaFamily::Image,
     .file = JpegStart() + Bytes({0xff, 0xdb, 0x00, 0x01}) + QByteArray(20, 'q'),
     .refusedWhileFed = "the JPEG segment 0xdb at byte 20 claims 1 bytes, less than its length",
     .format = MediaFormat::Jpeg},
    {.name = "jpeg_without_a_marker_between_segments",
     .family = MediaFamily::Image,
     .file = JpegStart() + QByteArray(20, 'q'),
     .refusedWhileFed = "a marker was due at byte 20 of the JPEG file, not 0x71",
     .format = MediaFormat::Jpeg},
    {.name = "jpeg_fed_as_music",
     .family = MediaFamily::Audio,
     .file = Jpeg(),
     .refusedWhileFed = "the file host answered with a JPEG image, not an audio file"},
    // PNG
    {.name = "png", .family = MediaFamily::Image, .file = Png(), .format = MediaFormat::Png},
    {.name = "png_announced",
     .family = MediaFamily::Image,
     .file = Png(),
     .total = -2,
     .format = MediaFormat::Png},
    {.name = "png_cut_between_chunks",
     .family = MediaFamily::Image,
     .file = PngSignature() + PngHeader() + PngData(),
     .refusedAtEnd = "the PNG file is cut short: it ends at byte 55 without its end chunk (IEND)",
     .format = MediaFormat::Png},
    {.name = "png_cut_inside_a_chunk",
     .family = MediaFamily::Image,
     .file = (PngSignature() + PngHeader() + PngData()).chopped(3),
     .refusedAtEnd = "the PNG file is cut short inside its chunk \"IDAT\" from byte 33, at byte 52",
     .format = MediaFormat::Png},
    {.name = "png_damaged_chunk",
     .family = MediaFamily::Image,
     .file = Png().replace(45, 1, "Z"),
     .refusedWhileFed = "the PNG chunk \"IDAT\" at byte 33 fails its CRC: damaged bytes",
     .format = MediaFormat::Png},
    {.name = "png_with_bytes_after_its_end",
     .family = MediaFamily::Image,
     .file = Png() + "x",
     .refusedWhileFed = "the PNG file goes on after its end chunk (IEND), at byte 67",
     .format = MediaFormat::Png},
    {.name = "png_not_starting_with_its_header",
     .family = MediaFamily::Image,
     .file = PngSignature() + PngData() + PngHeader() + PngEnd(),
     .refusedWhileFed = "the PNG file does not start with its header chunk (IHDR) but with \"IDAT\"",
     .format = MediaFormat::Png},
    {.name = "png_without_image_data",
     .family = MediaFamily::Image,
     .file = PngSignature() + PngHeader() + PngEnd(),
     .refusedWhileFed = "the PNG file holds no image data (IDAT)",
     .format = MediaFormat::Png},
    {.name = "png_chunk_past_the_announced_end",
     .family = MediaFamily::Image,
     .file = PngSignature() + PngHeader() + PngChunk("IDAT", QByteArray(100, 'd')) + PngEnd(),
     .total = 80,
     .refusedWhileFed =
         "the PNG chunk \"IDAT\" at byte 33 ends at byte 145, past the end of the 80-byte file",
     .format = MediaFormat::Png},
    // WebP
    {.name = "webp", .family = MediaFamily::Image, .file = Webp(), .format = MediaFormat::Webp},
    {.name = "webp_announced",
     .family = MediaFamily::Image,
     .file = Webp(),
     .total = -2,
     .format = MediaFormat::Webp},
    {.name = "webp_short_of_its_riff_size",
     .family = MediaFamily::Image,
     .file = Webp(WebpChunks(), 12),
     .refusedAtEnd = "the WebP file is cut short: it ends at byte 40 of the 52 its RIFF size says",
     .format = MediaFormat::Webp},
    {.name = "webp_riff_size_against_the_announced_length",
     .family = MediaFamily::Image,
     .file = Webp(WebpChunks(), 12),
     .total = -2,
     .refusedWhileFed = "the WebP file's RIFF size says 52 bytes, the file host announced 40",
     .format = MediaFormat::Webp},
    {.name = "webp_with_bytes_after_its_riff_size",
     .family = MediaFamily::Image,
     .file = Webp() + "<html>",
     .refusedWhileFed = "the WebP file goes on past its RIFF size of 40 bytes",
     .format = MediaFormat::Webp},
    {.name = "webp_chunk_past_its_riff_size",
     .family = MediaFamily::Image,
     .file = Webp(WebpChunk("VP8L", QByteArray(10, 'v')), -4) + QByteArray(4, 'v'),
     .refusedWhileFed = "the WebP chunk \"VP8L\" at byte 12 ends at byte 30, past the file's RIFF size of 26",
     .format = MediaFormat::Webp},
    {.name = "webp_without_an_image_chunk",
     .family = MediaFamily::Image,
     .file = Webp(WebpChunk("EXIF", "II*\0") + WebpChunk("VP8L", QByteArray(10, 'v'))),
     .refusedWhileFed = "the WebP file holds no image chunk but \"EXIF\"",
     .format = MediaFormat::Webp},
    // HEIC: the box walk, with a metadata box where a video needs its movie
    {.name = "heic", .family = MediaFamily::Image, .file = Heic(), .format = MediaFormat::Heic},
    {.name = "heic_without_metadata",
     .family = MediaFamily::Image,
     .file = FileType(QByteArray("heic\0\0\0\0mif1heic", 16)) + test::Mp4Box("mdat", 60, "hevc"),
     .refusedAtEnd = "the file has no metadata box (\"meta\"): no image",
     .format = MediaFormat::Heic},
    {.name = "heic_cut_inside_a_box",
     .family = MediaFamily::Image,
     .file = Heic().chopped(10),
     .refusedAtEnd = "the file is cut short: its box \"mdat\" from byte 64 ends at byte 124, the file at 114",
     .format = MediaFormat::Heic},
    // A cut between two boxes ends where a box ends: only the announced length tells.
    {.name = "heic_cut_between_boxes_with_a_length",
     .family = MediaFamily::Image,
     .file = Heic().first(64),
     .total = 124,
     .refusedAtEnd = "the file host sent 64 of 124 bytes",
     .format = MediaFormat::Heic},
    // MP3
    {.name = "mp3", .family = MediaFamily::Audio, .file = Mp3(), .format = MediaFormat::Mp3},
    {.name = "mp3_announced",
     .family = MediaFamily::Audio,
     .file = Mp3(),
     .total = -2,
     .format = MediaFormat::Mp3},
    {.name = "mp3_without_tags",
     .family = MediaFamily::Audio,
     .file = Mp3FrameBytes() + Mp3FrameBytes(true) + Mp3FrameBytes(),
     .format = MediaFormat::Mp3},
    {.name = "mp3_of_one_frame_shorter_than_a_sniff",
     .family = MediaFamily::Audio,
     .file = Mp3FrameBytes(),
     .format = MediaFormat::Mp3},
    {.name = "mp3_with_an_id3v1_tag",
     .family = MediaFamily::Audio,
     .file = Mp3() + Id3v1(),
     .format = MediaFormat::Mp3},
    {.name = "mp3_with_an_ape_tag_and_an_id3v1_tag",
     .family = MediaFamily::Audio,
     .file = Mp3() + ApeWithHeader + Id3v1(),
     .format = MediaFormat::Mp3},
    {.name = "mp3_with_an_ape_footer_only",
     .family = MediaFamily::Audio,
     .file = Mp3() + ApeFooterOnly + Id3v1(),
     .format = MediaFormat::Mp3},
    {.name = "mp3_cut_inside_a_frame",
     .family = MediaFamily::Audio,
     .file = Mp3().chopped(5),
     .refusedAtEnd = "the MP3 file is cut short inside the frame or tag from byte 83, at byte 104",
     .format = MediaFormat::Mp3},
    // Cut exactly after a frame, an MP3 file ends where a frame ends: without a length it passes.
    {.name = "mp3_cut_between_frames_without_a_length",
     .family = MediaFamily::Audio,
     .file = Mp3().first(83),
     .format = MediaFormat::Mp3},
    {.name = "mp3_cut_between_frames_with_a_length",
     .family = MediaFamily::Audio,
     .file = Mp3().first(83),
     .total = 109,
     .refusedAtEnd = "the file host sent 83 of 109 bytes",
     .format = MediaFormat::Mp3},
    {.name = "mp3_cut_inside_a_frame_header",
     .family = MediaFamily::Audio,
     .file = Mp3().first(85),
     .refusedAtEnd = "the MP3 file is cut short inside a frame header, at byte 85",
     .format = MediaFormat::Mp3},
    {.name = "mp3_with_trailing_bytes",
     .family = MediaFamily::Audio,
     .file = Mp3() + "<html>garbage</html>",
     .refusedAtEnd = "the MP3 file ends with 20 bytes that are neither frames nor a tag, from byte 109",
     .format = MediaFormat::Mp3},
    {.name = "mp3_with_trailing_bytes_that_start_like_a_tag",
     .family = MediaFamily::Audio,
     .file = Mp3() + "APE garbage",
     .refusedAtEnd = "the MP3 file ends with 11 bytes that are neither frames nor a tag, from byte 109",
     .format = MediaFormat::Mp3},
    {.name = "mp3_going_on_after_its_id3v1_tag",
     .family = MediaFamily::Audio,
     .file = Mp3() + Id3v1() + Mp3FrameBytes(),
     .refusedWhileFed = "the MP3 file goes on after its ID3v1 tag, at byte 237",
     .format = MediaFormat::Mp3},
    {.name = "mp3_frame_of_another_stream",
     .family = MediaFamily::Audio,
     .file = Mp3() + Bytes({0xff, 0xfb, 0x90, 0x64}) + QByteArray(413, 'b'),
     .refusedWhileFed = "the MP3 frame at byte 109 belongs to another stream",
     .format = MediaFormat::Mp3},
    {.name = "mp3_frame_past_the_announced_end",
     .family = MediaFamily::Audio,
     .file = Mp3(),
     .total = 100,
     .refusedWhileFed = "the MP3 file's frame at byte 83 ends at byte 109, past the end of the 100-byte file",
     .format = MediaFormat::Mp3},
    {.name = "id3_tag_and_no_frame",
     .family = MediaFamily::Audio,
     .file = Id3v2() + QByteArray(30, 'x'),
     .refusedWhileFed = "no MP3 frame at byte 30",
     .format = MediaFormat::Mp3},
    {.name = "html_page_as_music",
     .family = MediaFamily::Audio,
     .file = "<!DOCTYPE html><html><body>denied</body></html>",
     .refusedWhileFed = "the file host answered with an HTML page, not an audio file"},
    // M4A and MP4: the box walk with a movie box
    {.name = "m4a", .family = MediaFamily::Audio, .file = M4a(), .format = MediaFormat::M4a},
    {.name = "m4a_without_a_movie",
     .family = MediaFamily::Audio,
     .file = M4a().first(28) + test::Mp4Box("mdat", 60, "aac "),
     .refusedAtEnd = "the file has no movie box (\"moov\"): no playable video",
     .format = MediaFormat::M4a},
    {.name = "mp4", .family = MediaFamily::Video, .file = Mp4(), .total = -2, .format = MediaFormat::Mp4},
    {.name = "mp4_fed_as_an_image",
     .family = MediaFamily::Image,
     .file = Mp4(),
     .refusedWhileFed = "the file host answered with an MP4 file, not an image"},
    {.name = "matroska_fed_as_an_image",
     .family = MediaFamily::Image,
     .file = Bytes({0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x86, 0x81, 0x01}) + QByteArray(40, 'm'),
     .refusedWhileFed = "the file host sent no image (it starts with 1a 45 df a3 9f 42 86 81)"},
    // Lengths
    {.name = "longer_than_announced",
     .family = MediaFamily::Image,
     .file = Png(),
     .total = 60,
     .refusedWhileFed = "the file goes on past its announced 60 bytes",
     .format = MediaFormat::Png},
    {.name = "nothing",
     .family = MediaFamily::Image,
     .file = "",
     .refusedAtEnd = "the file host sent no bytes"},
    {.name = "a_few_bytes",
     .family = MediaFamily::Image,
     .file = Bytes({0xff, 0xd8}),
     .refusedAtEnd = "the file host sent no image (it starts with ff d8)"},
};

// The prefix Files also occurs in BoxWalkTest; the suite name after it keeps the full test names
// apart.
INSTANTIATE_TEST_SUITE_P(Files, MediaWalkRows, testing::ValuesIn(WalkRows), mirelo::test::RowName{});

} // namespace
} // namespace mirelo
