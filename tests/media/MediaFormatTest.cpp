/*
 * Checks SniffFormat, which names a media format from the first bytes of a file, given the family
 * the caller asked for. Each row supplies bytes, a family and the format due, and the single test
 * cuts the bytes to the sniffing limit before the call. Several samples appear under more than one
 * family, since the answer depends on both inputs and a recognisable file of the wrong family has
 * to come out as Unknown.
 */
#include "media/MediaFormat.h"

#include "support/MediaFiles.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using namespace test::media;

struct SniffRow {
    const char* name;
    QByteArray bytes;
    // Part of the question, not of the answer: the same Mp4() bytes give Mp4 for Video, M4a for
    // Audio and Unknown for Image.
    MediaFamily family;
    MediaFormat expected;
};

class SniffRows : public testing::TestWithParam<SniffRow> {};

TEST_P(SniffRows, TellsTheFormatFromTheFirstBytesWithinTheFamily) {
    const SniffRow& row = GetParam();
    // QByteArrayView::first must not be asked for more than there is, so the smaller of both sizes
    // is taken; the two-byte JPEG row passes both its bytes.
    EXPECT_EQ(
        SniffFormat(QByteArrayView(row.bytes).first(std::min(row.bytes.size(), SniffBytes)), row.family),
        row.expected);
}

// Near misses differ from a valid start in one field. In the MP3 header ff fb 90 64, the high half
// of the third byte is the bit rate, and 0 there means free; 9c sets both sample-rate bits, which
// is reserved; eb in the second byte selects the reserved version. The ID3 size byte 0x80 has its
// top bit set, which a syncsafe number forbids. An image brand among the compatible ones makes a
// HEIC file when the major brand is "MiHE", but not when it is "isom".
const SniffRow Starts[] = {
    {.name = "jpeg", .bytes = Jpeg(), .family = MediaFamily::Image, .expected = MediaFormat::Jpeg},
    {.name = "png", .bytes = Png(), .family = MediaFamily::Image, .expected = MediaFormat::Png},
    {.name = "webp", .bytes = Webp(), .family = MediaFamily::Image, .expected = MediaFormat::Webp},
    {.name = "heic_by_its_major_brand",
     .bytes = Heic(),
     .family = MediaFamily::Image,
     .expected = MediaFormat::Heic},
    {.name = "heic_by_a_compatible_brand",
     .bytes = FileType(QByteArray("MiHE\0\0\0\0MiHEmiafmif1", 20)),
     .family = MediaFamily::Image,
     .expected = MediaFormat::Heic},
    {.name = "movie_that_also_lists_an_image_brand",
     .bytes = FileType(QByteArray("isom\0\0\0\0isommif1", 16)),
     .family = MediaFamily::Image,
     .expected = MediaFormat::Unknown},
    {.name = "mp4_is_no_image",
     .bytes = Mp4(),
     .family = MediaFamily::Image,
     .expected = MediaFormat::Unknown},
    {.name = "riff_wave_is_no_webp",
     .bytes = "RIFF" + LittleEndian32(100) + "WAVEfmt ",
     .family = MediaFamily::Image,
     .expected = MediaFormat::Unknown},
    {.name = "jpeg_signature_cut_short",
     .bytes = Bytes({0xff, 0xd8}),
     .family = MediaFamily::Image,
     .expected = MediaFormat::Unknown},
    {.name = "html_page",
     .bytes = "<!DOCTYPE html><html>",
     .family = MediaFamily::Image,
     .expected = MediaFormat::Unknown},
    {.name = "mp3_with_an_id3_tag",
     .bytes = Mp3(),
     .family = MediaFamily::Audio,
     .expected = MediaFormat::Mp3},
    {.name = "mp3_starting_with_a_frame",
     .bytes = Mp3FrameBytes(),
     .family = MediaFamily::Audio,
     .expected = MediaFormat::Mp3},
    {.name = "mpeg1_layer3_frame",
     .bytes = Bytes({0xff, 0xfb, 0x90, 0x64}),
     .family = MediaFamily::Audio,
     .expected = MediaFormat::Mp3},
    {.name = "frame_of_the_free_bit_rate",
     .bytes = Bytes({0xff, 0xfb, 0x00, 0x64}),
     .family = MediaFamily::Audio,
     .expected = MediaFormat::Unknown},
    {.name = "frame_of_the_reserved_version",
     .bytes = Bytes({0xff, 0xeb, 0x90, 0x64}),
     .family = MediaFamily::Audio,
     .expected = MediaFormat::Unknown},
    {.name = "frame_of_the_reserved_sample_rate",
     .bytes = Bytes({0xff, 0xfb, 0x9c, 0x64}),
     .family = MediaFamily::Audio,
     .expected = MediaFormat::Unknown},
    {.name = "id3_tag_whose_size_is_not_syncsafe",
     .bytes = QByteArray("ID3\3\0\0\0\0\x80\0", 10),
     .family = MediaFamily::Audio,
     .expected = MediaFormat::Unknown},
    {.name = "m4a", .bytes = M4a(), .family = MediaFamily::Audio, .expected = MediaFormat::M4a},
    {.name = "audio_in_an_mp4_file_type",
     .bytes = Mp4(),
     .family = MediaFamily::Audio,
     .expected = MediaFormat::M4a},
    {.name = "heic_is_no_audio",
     .bytes = Heic(),
     .family = MediaFamily::Audio,
     .expected = MediaFormat::Unknown},
    {.name = "jpeg_is_no_audio",
     .bytes = Jpeg(),
     .family = MediaFamily::Audio,
     .expected = MediaFormat::Unknown},
    {.name = "mp4", .bytes = Mp4(), .family = MediaFamily::Video, .expected = MediaFormat::Mp4},
    {.name = "jpeg_is_no_video",
     .bytes = Jpeg(),
     .family = MediaFamily::Video,
     .expected = MediaFormat::Unknown},
    {.name = "mp3_is_no_image",
     .bytes = Mp3(),
     .family = MediaFamily::Image,
     .expected = MediaFormat::Unknown},
};

// gtest requires the names from the last argument to be unique within the suite and made of
// letters, digits and underscores; the name values of the rows keep to that.
INSTANTIATE_TEST_SUITE_P(Starts, SniffRows, testing::ValuesIn(Starts), mirelo::test::RowName{});

} // namespace
} // namespace mirelo
