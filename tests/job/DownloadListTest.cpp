/*
 * Compares what ListDownloads and ClaimEndingsOf make of the same kind of ItemInfo and ListWants,
 * row by row and with no network. Small builders make the item, a row's function alters it where
 * needed, and Describe flattens each resulting entry to one line for comparison. The claim tests
 * then run the list's own file names against the claimed endings, so the two functions must agree.
 * Single tests cover what such a line can't show: the JSON bytes, equal play addresses and piece
 * numbering.
 */
#include "job/DownloadList.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

// Which files an item's answer leads to, with their addresses and names, before anything is fetched.
namespace mirelo::test {
namespace {

const QString Name = u"7301234567890123456"_qs;
// The two differ only in their ratio. That is what tells them apart in the expected lines, since
// Describe keeps the text after the last slash, such as "?video_id=v0&ratio=1080p".
const PlayAddresses Play{u"https://play.test/aweme/v1/play/?video_id=v0&ratio=1080p"_qs,
                         u"https://play.test/aweme/v1/play/?video_id=v0&ratio=720p"_qs};

// The bit rate follows from the picture size, 720 x 1280 giving 921600, so a larger picture also
// has the higher rate. The two 1080p renditions therefore tie on size, frame rate and bit rate,
// which leaves the codec to put H.265 ahead under Best.
Rendition MakeRendition(const char* gear, qint64 width, qint64 height, bool h265, const char* urlKey = "") {
    Rendition rendition;
    rendition.gearName = QString::fromLatin1(gear);
    rendition.width = width;
    rendition.height = height;
    rendition.fps = 30;
    rendition.bitRate = width * height;
    rendition.h265 = h265;
    rendition.urlKey = QString::fromLatin1(urlKey);
    // Both addresses end in the gear name, yet each expected line holds a gear once, so a list
    // that took the mirror as well would fail. Describe drops the host, so the rows don't tell
    // which of the two was taken.
    rendition.urls = {u"https://files.test/"_qs + rendition.gearName,
                      u"https://mirror.test/"_qs + rendition.gearName};
    return rendition;
}

ItemInfo Video() {
    ItemInfo info;
    info.play = Play.play;
    info.item.id = Name;
    info.itemJson = u"{\"aweme_id\":\"7301234567890123456\"}"_qs;
    // The order here is not the expected one: 720p stands first and must come out last. The
    // largest, 2160p_bytevc2, appears in none of the expected lines, not even under Best.
    info.renditions = {MakeRendition("720p_h264", 720, 1280, false),
                       MakeRendition("1080p_h265", 1080, 1920, true),
                       MakeRendition("2160p_bytevc2", 2160, 3840, true, "v0_bytevc2_2160"),
                       MakeRendition("1080p_h264", 1080, 1920, false)};
    return info;
}

// The WebP comes first and the JPEG second, so the JPEG must really be moved to the front. The
// query after the ending matters too: looking for ".jpeg" at the end of the whole address would
// find nothing.
PostImage Image(const QString& key, bool live = false) {
    PostImage image;
    image.urls = {u"https://img.test/"_qs + key + u"~q75.webp?sig=1"_qs,
                  u"https://img.test/"_qs + key + u"~q75.jpeg?sig=1"_qs,
                  u"https://img.test/"_qs + key + u"~q75.heic?sig=1"_qs};
    if (live)
        image.clipUrls = {u"https://files.test/clip-"_qs + key + u".mp4"_qs};
    return image;
}

ItemInfo Post() {
    ItemInfo info = Video();
    // Only the renditions go; the play address stays. The post rows thus also show that images
    // decide the kind, and that no video entry is listed beside them.
    info.renditions.clear();
    info.images = {Image(u"a"_qs), Image(u"b"_qs, true), Image(u"c"_qs)};
    return info;
}

// One entry as a line: role, stem + ending, addresses' last path parts, and whether it is optional.
QString Describe(const DownloadEntry& entry) {
    // Indexed by the role's number, so the order must match the enumerators of EntryRole. A role
    // added in the middle would shift the words, and one past the end would read outside the
    // array.
    static const char* const roles[] = {"video", "image", "clip", "cover", "music", "json"};
    QStringList addresses;
    for (const QString& address : entry.addresses)
        addresses.append(address.section(u'/', -1));
    return QString::fromLatin1(roles[int(entry.role)]) + u' ' + entry.stem + entry.ending + u" ["_qs +
           addresses.join(u' ') + u']' + (entry.optional ? u" optional"_qs : QString()) +
           (entry.media ? QString() : u" extra"_qs);
}

// The item comes from a function, so each run builds its own copy and no row can disturb another.
// A row that leaves out `skipped` still asserts something: that nothing was reported as lacking.
struct ListRow {
    const char* name;
    std::function<ItemInfo()> info;
    ListWants wants;
    ItemKind kind;
    QStringList entries;
    QStringList skipped = {};
};

// Under Best, three renditions and two play addresses make five addresses in one entry. H264 drops
// 1080p_h265 and leaves four. Without a format the renditions are not used at all, which leaves
// two.
const ListRow ListRows[] = {
    {.name = "a video as the answer names it",
     .info = Video,
     .wants = {},
     .kind = ItemKind::Video,
     .entries = {u"video 7301234567890123456.mp4 [?video_id=v0&ratio=1080p ?video_id=v0&ratio=720p]"_qs}},
    {.name = "the best rendition first, then the next, then the play address",
     .info = Video,
     .wants = {.format = RenditionChoice::Best},
     .kind = ItemKind::Video,
     .entries = {u"video 7301234567890123456.mp4 [1080p_h265 1080p_h264 720p_h264 ?video_id=v0&ratio=1080p "
                 u"?video_id=v0&ratio=720p]"_qs}},
    {.name = "h264 leaves the H.265 renditions out",
     .info = Video,
     .wants = {.format = RenditionChoice::H264},
     .kind = ItemKind::Video,
     .entries = {u"video 7301234567890123456.mp4 [1080p_h264 720p_h264 ?video_id=v0&ratio=1080p "
                 u"?video_id=v0&ratio=720p]"_qs}},
    {.name = "a post: each image its JPEG first, a live photo's clip beside it",
     .info = Post,
     .wants = {.format = RenditionChoice::Best},
     .kind = ItemKind::Images,
     .entries = {u"image 7301234567890123456_01 [a~q75.jpeg?sig=1 a~q75.webp?sig=1 a~q75.heic?sig=1]"_qs,
                 u"image 7301234567890123456_02 [b~q75.jpeg?sig=1 b~q75.webp?sig=1 b~q75.heic?sig=1]"_qs,
                 u"clip 7301234567890123456_02.mp4 [clip-b.mp4]"_qs,
                 u"image 7301234567890123456_03 [c~q75.jpeg?sig=1 c~q75.webp?sig=1 c~q75.heic?sig=1]"_qs}},
    {.name = "an image without a JPEG keeps the answer's order, empty addresses dropped",
     .info =
         [] {
             ItemInfo info = Post();
             // No address ends in .jpeg, so nothing moves forward; once the null string is
             // dropped, x.webp stays ahead of x.heic.
             info.images = {PostImage{
                 {QString(), u"https://img.test/x.webp"_qs, u"https://img.test/x.heic"_qs}, 0, 0, {}}};
             return info;
         },
     .wants = {},
     .kind = ItemKind::Images,
     .entries = {u"image 7301234567890123456_01 [x.webp x.heic]"_qs}},
    {.name = "an image without any address stays in its place",
     .info =
         [] {
             ItemInfo info = Post();
             // The entry is still expected, with an empty list. If it were dropped, the third
             // image would become _02 and its number would no longer match its place in the post.
             info.images[1].urls.clear();
             info.images[1].clipUrls.clear();
             return info;
         },
     .wants = {},
     .kind = ItemKind::Images,
     .entries = {u"image 7301234567890123456_01 [a~q75.jpeg?sig=1 a~q75.webp?sig=1 a~q75.heic?sig=1]"_qs,
                 u"image 7301234567890123456_02 []"_qs,
                 u"image 7301234567890123456_03 [c~q75.jpeg?sig=1 c~q75.webp?sig=1 c~q75.heic?sig=1]"_qs}},
    {.name = "an image of thirty-two addresses is tried at four, its JPEG first",
     .info =
         [] {
             ItemInfo info = Post();
             QStringList urls;
             // The JPEG is the seventh address, beyond the first four. It has to be moved forward
             // before the list is cut, giving x7, x1, x2, x3; cutting first would lose it.
             for (int n = 1; n <= 32; ++n)
                 urls.append(u"https://img.test/x%1~q75.%2"_qs.arg(n).arg(n == 7 ? u"jpeg"_qs : u"webp"_qs));
             info.images = {PostImage{urls, 0, 0, {}}};
             return info;
         },
     .wants = {},
     .kind = ItemKind::Images,
     .entries = {u"image 7301234567890123456_01 [x7~q75.jpeg x1~q75.webp x2~q75.webp x3~q75.webp]"_qs}},
    {.name = "every extra, after the media",
     .info =
         [] {
             ItemInfo info = Video();
             // The cover is reordered like an image, its JPEG first. The entries come out as
             // cover, music, JSON, although the wants name the JSON first.
             info.cover = {u"https://img.test/cover.webp"_qs, u"https://img.test/cover.jpeg"_qs};
             info.music.urls = {u"https://sf.test/music.mp3"_qs};
             return info;
         },
     .wants = {.infoJson = true, .cover = true, .music = true},
     .kind = ItemKind::Video,
     .entries = {u"video 7301234567890123456.mp4 [?video_id=v0&ratio=1080p ?video_id=v0&ratio=720p]"_qs,
                 u"cover 7301234567890123456.cover [cover.jpeg cover.webp] optional extra"_qs,
                 u"music 7301234567890123456.music [music.mp3] optional extra"_qs,
                 u"json 7301234567890123456.info.json [] extra"_qs}},
    {.name = "extras the answer lacks are reported, not fetched",
     .info = Video,
     .wants = {.cover = true, .music = true},
     .kind = ItemKind::Video,
     .entries = {u"video 7301234567890123456.mp4 [?video_id=v0&ratio=1080p ?video_id=v0&ratio=720p]"_qs},
     .skipped = {u"the answer holds no cover: none is saved"_qs,
                 u"the answer holds no music: none is saved"_qs}},
};

class DownloadListRows : public testing::TestWithParam<ListRow> {};

TEST_P(DownloadListRows, ListsWhatTheItemHolds) {
    const ListRow& row = GetParam();
    const DownloadList list = ListDownloads(row.info(), Name, Play, row.wants);
    EXPECT_EQ(list.kind, row.kind);
    QStringList entries;
    for (const DownloadEntry& entry : list.entries)
        entries.append(Describe(entry));
    EXPECT_EQ(entries, row.entries);
    EXPECT_EQ(list.skipped, row.skipped);
}

INSTANTIATE_TEST_SUITE_P(Rows, DownloadListRows, testing::ValuesIn(ListRows), RowName{});

TEST(DownloadList, AnAddressWithoutAnotherResolutionIsAskedOnce) {
    const DownloadList list = ListDownloads(Video(), Name, PlayAddresses{Play.fallback, Play.fallback}, {});
    // Stops the test here on a mismatch, because the next line indexes the first entry.
    ASSERT_EQ(list.entries.size(), 1);
    EXPECT_EQ(list.entries[0].addresses, QStringList{Play.fallback});
}

TEST(DownloadList, InfoJsonHoldsTheItemAsUtf8) {
    ItemInfo info = Video();
    info.itemJson = u"{\"desc\":\"春天\"}"_qs;
    const DownloadList list = ListDownloads(info, Name, Play, {.infoJson = true});
    ASSERT_EQ(list.entries.size(), 2);
    // The two characters take three bytes each in UTF-8. Writing them as escapes keeps the
    // expected value independent of the compiler's character set.
    EXPECT_EQ(list.entries[1].bytes, QByteArray("{\"desc\":\"\xE6\x98\xA5\xE5\xA4\xA9\"}"));
}

TEST(DownloadList, PiecesPast99TakeThreeDigits) {
    // The argument counts from zero and the suffix from one. Two digits are a minimum width, so
    // index 99 widens to _100 instead of being cut.
    EXPECT_EQ(PieceSuffix(0), u"_01"_qs);
    EXPECT_EQ(PieceSuffix(98), u"_99"_qs);
    EXPECT_EQ(PieceSuffix(99), u"_100"_qs);
}

// What an item claims after its NAME before it writes anything: every name its files may take, with each
// ending their bytes may give them, and every part it opens. A post's piece claims ".mp4" too, clip or
// not: one piece, one stem.
struct ClaimRow {
    const char* name;
    std::function<ItemInfo()> info;
    ListWants wants;
    // Endings only, without the NAME. Both lists are compared in order, so a reordering fails as
    // well as a gap.
    QStringList files;
    QStringList parts;
};

// For the post, each of three pieces claims four image endings and ".mp4", 15 files in all, and
// two parts, 6 in all. The parts of images, cover and music carry no type, since that is known
// only from the bytes.
const ClaimRow ClaimRows[] = {
    {.name = "a video", .info = Video, .wants = {}, .files = {u".mp4"_qs}, .parts = {u".mp4"_qs}},
    {.name = "a video with every extra",
     .info =
         [] {
             ItemInfo info = Video();
             info.cover = {u"https://img.test/cover.webp"_qs};
             info.music.urls = {u"https://sf.test/music.mp3"_qs};
             return info;
         },
     .wants = {.infoJson = true, .cover = true, .music = true},
     .files = {u".mp4"_qs, u".cover.jpg"_qs, u".cover.png"_qs, u".cover.webp"_qs, u".cover.heic"_qs,
               u".music.mp3"_qs, u".music.m4a"_qs, u".info.json"_qs},
     .parts = {u".mp4"_qs, u".cover"_qs, u".music"_qs, u".info.json"_qs}},
    {.name = "a post with a live photo",
     .info = Post,
     .wants = {},
     .files = {u"_01.jpg"_qs, u"_01.png"_qs, u"_01.webp"_qs, u"_01.heic"_qs, u"_01.mp4"_qs, u"_02.jpg"_qs,
               u"_02.png"_qs, u"_02.webp"_qs, u"_02.heic"_qs, u"_02.mp4"_qs, u"_03.jpg"_qs, u"_03.png"_qs,
               u"_03.webp"_qs, u"_03.heic"_qs, u"_03.mp4"_qs},
     .parts = {u"_01"_qs, u"_01.mp4"_qs, u"_02"_qs, u"_02.mp4"_qs, u"_03"_qs, u"_03.mp4"_qs}},
    {.name = "extras the answer lacks claim nothing",
     .info = Video,
     .wants = {.cover = true, .music = true},
     .files = {u".mp4"_qs},
     .parts = {u".mp4"_qs}},
};

class ClaimEndingsTest : public testing::TestWithParam<ClaimRow> {};

TEST_P(ClaimEndingsTest, CoverEveryNameTheItemMayWrite) {
    const ClaimRow& row = GetParam();
    const ClaimEndings endings = ClaimEndingsOf(row.info(), row.wants);
    EXPECT_EQ(endings.files, row.files);
    EXPECT_EQ(endings.parts, row.parts);
    // Every file the list names, under any name, is one of them.
    for (const DownloadEntry& entry : ListDownloads(row.info(), Name, Play, row.wants).entries)
        for (const QString& file : NamesOf(entry))
            EXPECT_TRUE(endings.files.contains(file.mid(Name.size()))) << file.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, ClaimEndingsTest, testing::ValuesIn(ClaimRows), RowName{});

} // namespace
} // namespace mirelo::test
