/*
 * Feeds small hand-built MP4 byte strings to BoxWalk and checks whether it accepts them, and if
 * not, at which stage and with which words. A table row pairs a file and an announced length with
 * at most one refusal, due either from Feed or from Finish. The same row goes through a fresh walk
 * for four piece sizes, so neither the verdict nor the text may depend on how the bytes arrive. A
 * last test sends generated videos through the same order of calls: Feed until the bytes run out,
 * then Finish.
 */
#include "media/BoxWalk.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/VideoBytes.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using test::Mp4Box;
using test::Mp4BoxHeader;

// These sizes fix the byte numbers in the messages below: 24 + 40 puts the third box at byte 64,
// and its 300 bytes end at 364. Changing one of them shifts those texts.
const QByteArray Ftyp = Mp4Box("ftyp", 24, "isom\0\0\2\0isom");
const QByteArray Moov = Mp4Box("moov", 40, "mvhd");
const QByteArray Mdat = Mp4Box("mdat", 300, "frame");

// A box with a 64-bit size: size field 1, the type, then the real size.
QByteArray LargeBox(const char* type, quint64 size) {
    QByteArray box = Mp4BoxHeader(type, 1);
    // Big-endian, highest byte first: 500 is 0x1f4, so six zero bytes, then 0x01 and 0xf4.
    for (int shift = 56; shift >= 0; shift -= 8)
        box.append(static_cast<char>((size >> shift) & 0xff));
    // The stated size counts the header too: for 500, 484 filler bytes follow the 16 already
    // written. A size under 16 cannot be built this way.
    box.append(QByteArray(static_cast<qsizetype>(size) - box.size(), 'x'));
    return box;
}

struct WalkRow {
    const char* name;
    QByteArray file;
    qint64 total = -2; // -2: the file's own size; -1: not announced
    const char* refusedWhileFed = "";
    const char* refusedAtEnd = "";
};

class BoxWalkRows : public testing::TestWithParam<WalkRow> {};

TEST_P(BoxWalkRows, ProvesAFileWholeOrSaysWhyNot) {
    const WalkRow& row = GetParam();
    const qint64 total = row.total == -2 ? row.file.size() : row.total;
    // Whole, then in pieces of 1, 5 and 4096 bytes: where the bytes are split must not matter.
    for (const qsizetype piece : {row.file.size(), qsizetype{1}, qsizetype{5}, qsizetype{4096}}) {
        SCOPED_TRACE(piece);
        BoxWalk walk(total);
        QString fedError;
        bool fed = true;
        // Stops at the first refusal, so fedError keeps that message. In the row without bytes the
        // first piece is 0, but the body does not run and Finish alone has to refuse.
        for (qsizetype at = 0; fed && at < row.file.size(); at += std::max<qsizetype>(piece, 1))
            fed = walk.Feed(QByteArrayView(row.file).sliced(at, std::min(piece, row.file.size() - at)),
                            &fedError);
        EXPECT_EQ(fedError, QString::fromUtf8(row.refusedWhileFed));
        if (*row.refusedWhileFed) {
            EXPECT_FALSE(fed);
            EXPECT_FALSE(walk.Finish());
            continue;
        }
        QString endError;
        EXPECT_EQ(walk.Finish(&endError), !*row.refusedAtEnd);
        EXPECT_EQ(endError, QString::fromUtf8(row.refusedAtEnd));
        // All fed bytes count, even after a refusal by Finish: for the file cut at 200 the
        // position is 200, not the 364 its last box claims.
        EXPECT_EQ(walk.Position(), row.file.size());
    }
}

// A refusal belongs to Feed once a header proves the file wrong, and to Finish when only the end
// of the bytes does. With 300 bytes announced, the header at byte 64 already gives an end of 364.
// The large size of 12 would do for an 8-byte header but not for the 16 bytes a 64-bit size takes.
// In the HTML page, bytes 4 to 7 are "l><b", and that wrong type must be reported before the
// nonsensical size.
const WalkRow WalkRows[] = {
    {.name = "ftyp_moov_mdat", .file = Ftyp + Moov + Mdat},
    {.name = "moov_after_mdat", .file = Ftyp + Mdat + Moov},
    {.name = "length_not_announced", .file = Ftyp + Moov + Mdat, .total = -1},
    {.name = "large_size_box", .file = Ftyp + Moov + LargeBox("mdat", 500)},
    {.name = "last_box_to_the_end_with_a_known_total",
     .file = Ftyp + Moov + Mp4BoxHeader("mdat", 0) + "rest of it"},
    {.name = "last_box_to_the_end_without_a_total",
     .file = Ftyp + Moov + Mp4BoxHeader("mdat", 0) + "rest of it",
     .total = -1,
     .refusedWhileFed = "the box \"mdat\" runs to the end of a file whose size was not announced"},
    {.name = "first_box_not_ftyp",
     .file = Moov + Ftyp + Mdat,
     .refusedWhileFed = "the file does not start with a file-type box (\"ftyp\") but with \"moov\""},
    {.name = "no_moov",
     .file = Ftyp + Mdat,
     .refusedAtEnd = "the file has no movie box (\"moov\"): no playable video"},
    {.name = "cut_inside_a_box",
     .file = (Ftyp + Moov + Mdat).first(200),
     .total = -1,
     .refusedAtEnd =
         "the file is cut short: its box \"mdat\" from byte 64 ends at byte 364, the file at 200"},
    {.name = "cut_inside_a_header",
     .file = (Ftyp + Moov + Mdat).first(68),
     .total = -1,
     .refusedAtEnd = "the file ends inside a box header at byte 68"},
    {.name = "cut_inside_a_large_size",
     .file = (Ftyp + Moov + LargeBox("mdat", 500)).first(74),
     .total = -1,
     .refusedAtEnd = "the file ends inside a box header at byte 74"},
    {.name = "box_past_the_announced_end",
     .file = Ftyp + Moov + Mdat,
     .total = 300,
     .refusedWhileFed = "the box \"mdat\" at byte 64 ends at byte 364, past the end of the 300-byte file"},
    {.name = "size_smaller_than_its_header",
     .file = Ftyp + Moov + Mp4BoxHeader("mdat", 4) + "xxxx",
     .refusedWhileFed = "the box \"mdat\" at byte 64 claims 4 bytes, less than its own header"},
    {.name = "large_size_smaller_than_its_header",
     .file = Ftyp + Moov + Mp4BoxHeader("mdat", 1) + QByteArray("\0\0\0\0\0\0\0\x0c", 8),
     .refusedWhileFed = "the box \"mdat\" at byte 64 claims 12 bytes, less than its own header"},
    {.name = "trailing_bytes_after_the_last_box",
     .file = Ftyp + Moov + Mdat + QByteArray(2, '\0'),
     .refusedAtEnd = "the file ends inside a box header at byte 366"},
    {.name = "html_page",
     .file = "<html><body>denied</body></html>",
     .refusedWhileFed = "the file does not start with a file-type box (\"ftyp\") but with \"l><b\""},
    {.name = "nothing", .file = "", .refusedAtEnd = "the file host sent no bytes"},
};

INSTANTIATE_TEST_SUITE_P(Files, BoxWalkRows, testing::ValuesIn(WalkRows), mirelo::test::RowName{});

TEST(BoxWalk, TheTestVideosAreWellFormed) {
    for (const qsizetype size : {qsizetype{1000}, qsizetype{3 * 1024 * 1024 + 17}}) {
        const QByteArray video = test::MakeVideo(size, 3);
        BoxWalk walk(video.size());
        EXPECT_TRUE(walk.Feed(video));
        QString error;
        EXPECT_TRUE(walk.Finish(&error)) << error.toStdString();
        // Cut by any amount, it is not.
        BoxWalk cut(-1);
        // Feed still succeeds one byte short, because without an announced length more bytes could
        // follow; Finish has to notice the open box.
        EXPECT_TRUE(cut.Feed(QByteArrayView(video).first(size - 1)));
        EXPECT_FALSE(cut.Finish());
    }
}

} // namespace
} // namespace mirelo
