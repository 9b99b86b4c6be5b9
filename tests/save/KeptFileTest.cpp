#include "save/KeptFile.h"

#include "save/OutputFolder.h"
#include "support/MediaBytes.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <random>

// What a job that keeps existing files finds in place of a download: only this item's file, and only a
// whole one. Item 7's files here; "{id}" names hold the id, so unmarked files there are its own.
namespace mirelo::test {
namespace {

const QByteArray Whole = MakeVideo(4096, 71);

QByteArray RandomBytes(qsizetype count) {
    std::mt19937 random(1000);
    QByteArray bytes;
    while (bytes.size() < count)
        bytes.append(static_cast<char>(random() & 0xff));
    return bytes;
}

struct KeptRow {
    const char* name;
    QString standing;         // the file in the folder
    QByteArray bytes = Whole; // what it holds
    std::optional<QByteArray> mark = QByteArray("7");
    QStringList names = {u"7.mp4"_qs}; // where the job looks
    std::optional<MediaFamily> wholeAs = MediaFamily::Video;
    bool nameHoldsId = true;
    bool link = false; // the name is a link to the file
    bool kept = false; // found as this item's whole file, at `standing`
};

const KeptRow KeptRows[] = {
    {.name = "its_own_whole_video", .standing = u"7.mp4"_qs, .kept = true},
    {.name = "an_unmarked_whole_video_at_a_name_with_the_id",
     .standing = u"7.mp4"_qs,
     .mark = std::nullopt,
     .kept = true},
    {.name = "an_unmarked_whole_video_at_a_name_without_the_id",
     .standing = u"7.mp4"_qs,
     .mark = std::nullopt,
     .nameHoldsId = false},
    {.name = "another_items_whole_video", .standing = u"7.mp4"_qs, .mark = QByteArray("8")},
    {.name = "nothing_at_the_name", .standing = u"6.mp4"_qs},
    // Not kept, and not followed: the save refuses the link.
    {.name = "link_to_its_own_video", .standing = u"7.mp4"_qs, .link = true},
    // Broken files of its own are downloaded again, marked or not.
    {.name = "emptied", .standing = u"7.mp4"_qs, .bytes = {}},
    {.name = "emptied_unmarked", .standing = u"7.mp4"_qs, .bytes = {}, .mark = std::nullopt},
    {.name = "a_thousand_random_bytes", .standing = u"7.mp4"_qs, .bytes = RandomBytes(1000)},
    {.name = "cut_short", .standing = u"7.mp4"_qs, .bytes = Whole.first(3000)},
    {.name = "a_box_past_the_end", .standing = u"7.mp4"_qs, .bytes = Whole + Mp4BoxHeader("free", 64)},
    // A file named by its bytes: the stem with each extension of its family.
    {.name = "its_own_jpeg",
     .standing = u"7_01.jpg"_qs,
     .bytes = MakeJpeg(72),
     .names = {u"7_01.jpg"_qs, u"7_01.png"_qs, u"7_01.webp"_qs, u"7_01.heic"_qs},
     .wholeAs = MediaFamily::Image,
     .kept = true},
    {.name = "its_own_heic",
     .standing = u"7_01.heic"_qs,
     .bytes = MakeHeic(73),
     .names = {u"7_01.jpg"_qs, u"7_01.png"_qs, u"7_01.webp"_qs, u"7_01.heic"_qs},
     .wholeAs = MediaFamily::Image,
     .kept = true},
    {.name = "its_own_image_cut_short",
     .standing = u"7_01.png"_qs,
     .bytes = MakePng(74).chopped(1),
     .names = {u"7_01.jpg"_qs, u"7_01.png"_qs, u"7_01.webp"_qs, u"7_01.heic"_qs},
     .wholeAs = MediaFamily::Image},
    {.name = "a_video_under_an_image_extension",
     .standing = u"7_01.webp"_qs,
     .names = {u"7_01.jpg"_qs, u"7_01.png"_qs, u"7_01.webp"_qs, u"7_01.heic"_qs},
     .wholeAs = MediaFamily::Image},
    {.name = "its_own_music",
     .standing = u"7.music.m4a"_qs,
     .bytes = MakeM4a(75),
     .names = {u"7.music.mp3"_qs, u"7.music.m4a"_qs},
     .wholeAs = MediaFamily::Audio,
     .kept = true},
    // The item's JSON has no walk: it is whole as a job wrote it, which its mark tells.
    {.name = "its_own_json",
     .standing = u"7.info.json"_qs,
     .bytes = "{}",
     .names = {u"7.info.json"_qs},
     .wholeAs = std::nullopt,
     .kept = true},
    {.name = "an_unmarked_json",
     .standing = u"7.info.json"_qs,
     .bytes = "{}",
     .mark = std::nullopt,
     .names = {u"7.info.json"_qs},
     .wholeAs = std::nullopt},
};

class KeptFileTest : public testing::TestWithParam<KeptRow> {};

TEST_P(KeptFileTest, OnlyThisItemsWholeFileIsKept) {
    const KeptRow& row = GetParam();
    QTemporaryDir temp;
    const QString standing = temp.filePath(row.standing);
    const QString written = row.link ? temp.filePath(u"elsewhere"_qs) : standing;
    WriteBytes(written, row.bytes);
    if (row.mark)
        SetItemMark(written, *row.mark);
    if (row.link) {
        ASSERT_TRUE(QFile::link(written, standing));
    }
    const std::shared_ptr<OutputFolder> folder = OutputFolder::Open(temp.path());
    ASSERT_TRUE(folder);
    const FileOwner owner{.itemId = u"7"_qs, .nullId = false, .unmarkedIsOurs = row.nameHoldsId};

    const std::optional<SaveResult> kept = KeptFile(*folder, row.names, owner, row.wholeAs);

    ASSERT_EQ(kept.has_value(), row.kept);
    EXPECT_EQ(ReadFile(written), row.bytes) << "a kept or passed-over file is never changed";
    if (row.kept) {
        EXPECT_EQ(kept->status, SaveResult::Status::Kept);
        EXPECT_EQ(kept->path, folder->CurrentPath() + row.standing);
        EXPECT_EQ(kept->bytes, row.bytes.size());
        // Known as this item's from now on.
        EXPECT_EQ(ItemMarkOf(standing), QByteArray("7"));
    } else {
        EXPECT_EQ(ItemMarkOf(written), row.mark);
    }
}

INSTANTIATE_TEST_SUITE_P(Folder, KeptFileTest, testing::ValuesIn(KeptRows), RowName{});

} // namespace
} // namespace mirelo::test
