/*
 * Checks what ReadItemInfo takes of an item besides its play address: the images, the cover, the
 * music, the renditions and the item's own JSON. The tables hold an item or an answer as JSON
 * text, and the first of them states the result as printed lines. Helpers print the ItemInfo in
 * that same form, so a comparison of string lists shows order, count and content at once. Other
 * helpers come in pairs, one building a long JSON list and one the lines expected of it, for the
 * rows on limits. The last two tests read whole answers from data files and compare single
 * members.
 */
#include "api/ItemInfo.h"
#include "support/JsonTestText.h"
#include "support/RowName.h"

#include "json/JsonDocument.h"
#include <gtest/gtest.h>

using namespace mirelo;
using mirelo::test::J;

namespace {

// Each member shown as one line, so that a row states all of it and a failure shows what differs.
QString Shown(const PostImage& image) {
    // The two numbers go in first, as each single arg fills the lowest marker left. The address
    // lists go in last and together, in one pass, so a sequence such as %2B in an address is not
    // taken for a marker. A 1080 by 1440 image with the address a and no clip gives "1080x1440 [a]
    // clip []".
    return u"%1x%2 [%3] clip [%4]"_qs.arg(image.width)
        .arg(image.height)
        .arg(image.urls.join(u' '), image.clipUrls.join(u' '));
}

// One line for each image, in the order of info.images, so comparing the lists also checks the
// number of images and their places.
QStringList ShownImages(const ItemInfo& info) {
    QStringList shown;
    for (const PostImage& image : info.images)
        shown.append(Shown(image));
    return shown;
}

// As ShownImages, for renditions. An empty key leaves two spaces before the size, as in "key
// 0x0", and the expected lines must be written with both.
QStringList ShownRenditions(const ItemInfo& info) {
    QStringList shown;
    // All nine values go in with one arg call, so that a percent sign in a name, key or address
    // cannot disturb a later marker. That form of arg takes strings, hence QString::number around
    // the numbers.
    for (const Rendition& r : info.renditions)
        shown.append(u"%1 %2 bps %3 fps %4 key %5 %6x%7 %8 bytes [%9]"_qs.arg(
            r.gearName, QString::number(r.bitRate), QString::number(r.fps), r.h265 ? u"h265"_qs : u"h264"_qs,
            r.urlKey, QString::number(r.width), QString::number(r.height), QString::number(r.dataSize),
            r.urls.join(u' ')));
    return shown;
}

// With no address, title or author this gives the text held in NoMusic, which must change together
// with this format.
QString ShownMusic(const ItemInfo& info) {
    return u"[%1] \"%2\" by \"%3\""_qs.arg(info.music.urls.join(u' '), info.music.title, info.music.author);
}

// An image entry with `count` images of the same address: for the rows on how many are taken.
QString Images(int count) {
    // Numbering from 1 gives each image its own address, so a lost or swapped image shows in the
    // comparison. Images(2) gives {"images":[{"url_list":["i1"]},{"url_list":["i2"]}]}.
    QStringList entries;
    for (int n = 0; n < count; ++n)
        entries.append(u"{\"url_list\":[\"i%1\"]}"_qs.arg(n + 1));
    return u"{\"images\":["_qs + entries.join(u',') + u"]}"_qs;
}

// The lines expected when the first `count` entries of Images are taken. Those entries carry no
// size and no clip, hence 0x0 and the empty brackets. For the row of 101 images this is called
// with 100.
QStringList ImagesShown(int count) {
    QStringList shown;
    for (int n = 0; n < count; ++n)
        shown.append(u"0x0 [i%1] clip []"_qs.arg(n + 1));
    return shown;
}

// The inside of a JSON list, without its brackets, which the caller adds: Addresses(2) gives
// "c1","c2" with the quotes.
QString Addresses(int count) {
    QStringList addresses;
    for (int n = 0; n < count; ++n)
        addresses.append(u"\"c%1\""_qs.arg(n + 1));
    return addresses.join(u',');
}

// The same addresses as the reader should return them, without JSON quotes. Called with a smaller
// count than Addresses, it states that the first ones are kept and the rest dropped.
QStringList AddressesShown(int count) {
    QStringList addresses;
    for (int n = 0; n < count; ++n)
        addresses.append(u"c%1"_qs.arg(n + 1));
    return addresses;
}

// Entries that hold a gear_name alone, so the other fields of each rendition must come out as
// their defaults. The name carries the entry's number, which shows which entries were kept.
QString Renditions(int count) {
    QStringList entries;
    for (int n = 0; n < count; ++n)
        entries.append(u"{\"gear_name\":\"g%1\"}"_qs.arg(n + 1));
    return u"{\"video\":{\"bit_rate\":["_qs + entries.join(u',') + u"]}}"_qs;
}

// The lines expected of Renditions: zeros, h264, no key and no addresses. The format must follow
// that of ShownRenditions to the space.
QStringList RenditionsShown(int count) {
    QStringList shown;
    for (int n = 0; n < count; ++n)
        shown.append(u"g%1 0 bps 0 fps h264 key  0x0 0 bytes []"_qs.arg(n + 1));
    return shown;
}

// The default of ContentsRow::music. It has to stand before ContentsRows, because objects of one
// source file are initialised in the order of their definitions and the rows copy this text.
const QString NoMusic = u"[] \"\" by \"\""_qs;

// One case of the ItemContents test. The defaults say that nothing was found, and the test
// compares them as well, so a row that names an item alone still demands no images, cover, music
// or renditions. Designated initialisers must keep the order of these members.
struct ContentsRow {
    const char* name;
    QString item; // the item object, held under item_list[0]
    QStringList images = {};
    // Images beyond the limit of 100: for 101 entries the reader takes 100 and counts 1 here.
    qsizetype imagesLeftOut = 0;
    QStringList cover = {};
    QString music = NoMusic;
    QStringList renditions = {};
};

// What the reader takes of an item besides its video, from what the service sends and what it might.
const ContentsRow ContentsRows[] = {
    {.name = "image post with a live photo, watermarked addresses ignored",
     .item = J(
         R"({"aweme_type":68,"images":[)"
         R"({"url_list":["a.webp","a.jpeg","a.heic"],"download_url_list":["wm-a.jpeg"],"width":1080,)"
         R"("height":1440},)"
         R"({"url_list":["b.jpeg"],"download_url_list":["wm-b.jpeg"],"width":1080,"height":1440,)"
         R"("video":{"play_addr":{"url_list":["b1.mp4","b2.mp4"]},"download_addr":{"url_list":["wm.mp4"]}}}]})"),
     .images = {u"1080x1440 [a.webp a.jpeg a.heic] clip []"_qs,
                u"1080x1440 [b.jpeg] clip [b1.mp4 b2.mp4]"_qs}},
    {.name = "images null", .item = J(R"({"images":null,"video":{"play_addr":{"url_list":["v"]}}})")},
    {.name = "images empty", .item = J(R"({"aweme_type":2,"images":[]})")},
    {.name = "images a number", .item = J(R"({"images":3})")},
    {.name = "images an object", .item = J(R"({"images":{"url_list":["a.jpeg"]}})")},
    {.name = "images of another letter case", .item = J(R"({"Images":[{"url_list":["a.jpeg"]}]})")},
    // The job fails the second and third image by their numbers; the fourth stays the fourth.
    {.name = "an image that is no object keeps its place",
     .item = J(R"({"images":[{"url_list":["a"]},7,null,{"url_list":["d"]}]})"),
     .images = {u"0x0 [a] clip []"_qs, u"0x0 [] clip []"_qs, u"0x0 [] clip []"_qs, u"0x0 [d] clip []"_qs}},
    {.name = "an image with only watermarked addresses has none",
     .item =
         J(R"({"images":[{"download_url_list":["wm.jpeg"],"width":1080,"height":1440},{"url_list":["b"]}]})"),
     .images = {u"1080x1440 [] clip []"_qs, u"0x0 [b] clip []"_qs}},
    {.name = "addresses that are no strings are passed over",
     .item = J(R"({"images":[{"url_list":[7,null,"",{"a":"x"},["y"],"a"],"width":"1080","height":-5}]})"),
     .images = {u"1080x0 [a] clip []"_qs}},
    {.name = "url_list a string",
     .item = J(R"({"images":[{"url_list":"a.jpeg","width":true,"height":1440.4}]})"),
     .images = {u"0x1440 [] clip []"_qs}},
    {.name = "live photo clip that is no list",
     .item = J(R"({"images":[{"url_list":["a"],"video":{"play_addr":{"url_list":"c.mp4"}}},)"
               R"({"url_list":["b"],"video":{"play_addr":null}}]})"),
     .images = {u"0x0 [a] clip []"_qs, u"0x0 [b] clip []"_qs}},
    {.name = "100 images all taken", .item = Images(100), .images = ImagesShown(100)},
    {.name = "101 images, the last left out and counted",
     .item = Images(101),
     .images = ImagesShown(100),
     .imagesLeftOut = 1},
    {.name = "origin_cover first",
     .item = J(
         R"({"video":{"cover":{"url_list":["c.jpeg"]},"origin_cover":{"url_list":["o1.jpeg","o2.jpeg"]}}})"),
     .cover = {u"o1.jpeg"_qs, u"o2.jpeg"_qs}},
    {.name = "origin_cover missing, cover taken",
     .item = J(R"({"video":{"cover":{"url_list":["c.jpeg"]}}})"),
     .cover = {u"c.jpeg"_qs}},
    {.name = "origin_cover empty, cover taken",
     .item = J(R"({"video":{"origin_cover":{"uri":"","url_list":[]},"cover":{"url_list":["c.jpeg"]}}})"),
     .cover = {u"c.jpeg"_qs}},
    {.name = "origin_cover of no strings, cover taken",
     .item = J(R"({"video":{"origin_cover":{"url_list":[null,1]},"cover":{"url_list":["c.jpeg"]}}})"),
     .cover = {u"c.jpeg"_qs}},
    {.name = "no cover", .item = J(R"({"video":{"origin_cover":null,"cover":{"url_list":[]}}})")},
    {.name = "video not an object", .item = J(R"({"video":"v"})")},
    {.name = "32 addresses kept of 33",
     .item = u"{\"video\":{\"cover\":{\"url_list\":["_qs + Addresses(33) + u"]}}}"_qs,
     .cover = AddressesShown(32)},
    {.name = "music",
     .item = J(R"({"music":{"title":"\u79cb\u65e5","author":"\u5c0f\u96e8","play_url":{"uri":"m",)"
               R"("url_list":["m.mp3","m2.mp3"]}}})"),
     .music = J("[m.mp3 m2.mp3] \"秋日\" by \"小雨\"")},
    {.name = "music missing", .item = J(R"({"aweme_id":"73"})")},
    {.name = "music null", .item = J(R"({"music":null})")},
    {.name = "music title and author no strings",
     .item = J(R"({"music":{"title":7,"author":{"name":"x"},"play_url":{"url_list":["m.m4a"]}}})"),
     .music = u"[m.m4a] \"\" by \"\""_qs},
    {.name = "music without an address",
     .item = J(R"({"music":{"title":"t","author":"a","play_url":{"uri":"m.mp3","url_list":[]}}})"),
     .music = u"[] \"t\" by \"a\""_qs},
    {.name = "renditions",
     .item = J(
         R"({"video":{"bit_rate":[)"
         R"({"gear_name":"1080p_h264","bit_rate":2210000,"FPS":30,"is_h265":0,"is_bytevc1":0,)"
         R"("play_addr":{"url_key":"v0_h264_1080p_2210000","url_list":["r1","r2"],"width":1080,)"
         R"("height":1920,"data_size":4194304}},)"
         R"({"gear_name":"1080p_265","bit_rate":1500000,"FPS":30,"is_h265":1,)"
         R"("play_addr":{"url_key":"v0_bytevc1_1080p_1500000","url_list":["r3"],"width":1080,"height":1920}},)"
         R"({"gear_name":"adapt_1080","FPS":60,"is_bytevc1":true,)"
         R"("play_addr":{"url_key":"v0_bytevc1_1080p","url_list":["r4"]}},)"
         R"({"gear_name":"1080p_266","is_h265":false,"is_bytevc1":false,)"
         R"("play_addr":{"url_key":"v0_bytevc2_1080p","url_list":["r5"]}}]}})"),
     .renditions =
         {u"1080p_h264 2210000 bps 30 fps h264 key v0_h264_1080p_2210000 1080x1920 4194304 bytes [r1 r2]"_qs,
          u"1080p_265 1500000 bps 30 fps h265 key v0_bytevc1_1080p_1500000 1080x1920 0 bytes [r3]"_qs,
          u"adapt_1080 0 bps 60 fps h265 key v0_bytevc1_1080p 0x0 0 bytes [r4]"_qs,
          u"1080p_266 0 bps 0 fps h264 key v0_bytevc2_1080p 0x0 0 bytes [r5]"_qs}},
    // Only true and 1 say H.265; a text is no flag, and 2 no answer the service gives.
    {.name = "H.265 flags of other kinds",
     .item =
         J(R"({"video":{"bit_rate":[{"gear_name":"a","is_h265":"true"},{"gear_name":"b","is_bytevc1":"1"},)"
           R"({"gear_name":"c","is_h265":2},{"gear_name":"d","is_h265":null,"is_bytevc1":1}]}})"),
     .renditions = {u"a 0 bps 0 fps h264 key  0x0 0 bytes []"_qs,
                    u"b 0 bps 0 fps h264 key  0x0 0 bytes []"_qs,
                    u"c 0 bps 0 fps h264 key  0x0 0 bytes []"_qs,
                    u"d 0 bps 0 fps h265 key  0x0 0 bytes []"_qs}},
    {.name = "renditions that are no objects are passed over",
     .item = J(R"({"video":{"bit_rate":[7,null,"x",[],{"gear_name":"540p","FPS":"25","bit_rate":null,)"
               R"("play_addr":"r"}]}})"),
     .renditions = {u"540p 0 bps 25 fps h264 key  0x0 0 bytes []"_qs}},
    {.name = "rendition fields of wrong kinds",
     .item = J(
         R"({"video":{"bit_rate":[{"gear_name":7,"bit_rate":-1,"FPS":{"a":1},)"
         R"("play_addr":{"url_key":["k"],"url_list":[1,"r"],"width":"wide","height":null,"data_size":-7}}]}})"),
     .renditions = {u" 0 bps 0 fps h264 key  0x0 0 bytes [r]"_qs}},
    {.name = "bit_rate null", .item = J(R"({"video":{"bit_rate":null}})")},
    {.name = "bit_rate an object", .item = J(R"({"video":{"bit_rate":{"gear_name":"a"}}})")},
    {.name = "64 renditions kept of 65", .item = Renditions(65), .renditions = RenditionsShown(64)},
};

// Carries no state; it gives the test below its parameter type, so that GetParam returns a row.
class ItemContents : public testing::TestWithParam<ContentsRow> {};

// Runs one row through the parser and the reader, then compares each kind of content apart. EXPECT
// lets the remaining kinds be checked after one of them differs.
TEST_P(ItemContents, ImagesCoverMusicAndRenditions) {
    const ContentsRow& row = GetParam();
    // The row's item becomes the one entry of item_list in an answer with status code 0, so the
    // rows need not repeat the envelope.
    const JsonDocument document =
        JsonDocument::Parse(u"{\"status_code\":0,\"item_list\":["_qs + row.item + u"]}"_qs);
    // A slip in a row's own JSON should stop here, before it can look like a fault of the reader.
    ASSERT_TRUE(document.IsValid());
    const ItemInfo info = ReadItemInfo(document);
    // Holds for the rows without contents too: {"images":3} is still an object under item_list[0],
    // and that makes it an item.
    ASSERT_TRUE(info.hasItem);
    // Sizes and addresses are read field by field. A width of "1080" gives 1080, a height of -5
    // gives 0, 1440.4 gives 1440 and true gives 0. Of the list [7,null,"",{"a":"x"},["y"],"a"]
    // just "a" remains. An entry that is no object still yields an empty image, so the numbers of
    // the later ones do not shift.
    EXPECT_EQ(ShownImages(info), row.images);
    // The images taken decide this, not aweme_type: an item of type 2 with an empty list is no
    // image post, while a list of images without any type is one.
    EXPECT_EQ(info.IsImagePost(), !row.images.isEmpty());
    EXPECT_EQ(info.imagesLeftOut, row.imagesLeftOut);
    // The lists of origin_cover and cover are not merged. The first wins when it holds at least
    // one string; missing, empty or holding just null and numbers, it gives way to the second. A
    // list of 33 addresses is cut to its first 32.
    EXPECT_EQ(info.cover, row.cover);
    // The parts are read apart from each other: a title of 7 becomes empty while the address
    // beside it is kept. The uri is no substitute for a missing address, so "uri":"m.mp3" with an
    // empty url_list gives none.
    EXPECT_EQ(ShownMusic(info), row.music);
    // Unlike images, entries that are no objects vanish without leaving a place:
    // [7,null,"x",[],{...}] gives one line. Either is_h265 or is_bytevc1 is enough for h265, and
    // the url_key has no say: the row with a bytevc2 key and both flags false reads as h264. Of 65
    // entries the first 64 are kept.
    EXPECT_EQ(ShownRenditions(info), row.renditions);
}

// ValuesIn makes one test of each row, and RowName supplies the test's name, which gtest wants
// distinct within a suite.
INSTANTIATE_TEST_SUITE_P(Rows, ItemContents, testing::ValuesIn(ContentsRows), mirelo::test::RowName{});

// The item as the service sent it, for the file written beside the video: the item alone, in standard
// compact JSON, whichever shape held it.
struct ItemJsonRow {
    const char* name;
    QString answer;
    // Any spelling that parses to the expected item will do, as the test reads it before
    // comparing. Empty when the answer holds no item.
    QString itemJson;
};

// The members beside the item, extra and log_pb, must not appear in the result. The second row has
// bare and single-quoted keys and trailing commas, none of which standard JSON allows.
const ItemJsonRow ItemJsonRows[] = {
    {.name = "item_list",
     .answer = J(
         R"({"status_code":0,"item_list":[ {"aweme_id" : "73", "images":null, "a":[1, 2.50]} ],"extra":{}})"),
     .itemJson = J(R"({"aweme_id":"73","images":null,"a":[1,2.50]})")},
    {.name = "aweme_detail, relaxed spelling made standard",
     .answer = J(R"({aweme_detail:{aweme_id:'73',"desc":"\u79cb",'n':[1,],}, "log_pb":{}})"),
     .itemJson = J(R"({"aweme_id":"73","desc":"秋","n":[1]})")},
    {.name = "no item", .answer = J(R"({"status_code":0,"item_list":[]})"), .itemJson = {}},
};

class ItemJson : public testing::TestWithParam<ItemJsonRow> {};

// Takes itemJson from the reader, parses it again and compares that with the parsed expectation,
// so both sides pass through the same parser and writer.
TEST_P(ItemJson, TheItemObjectAlone) {
    const ItemJsonRow& row = GetParam();
    const JsonDocument document = JsonDocument::Parse(row.answer);
    ASSERT_TRUE(document.IsValid());
    const QString itemJson = ReadItemInfo(document).itemJson;
    // An expected empty text stands for an answer without an item. There is nothing to read back
    // then, so the test ends in this branch.
    if (row.itemJson.isEmpty()) {
        // Qt compares a null and an empty string as equal, so either passes.
        EXPECT_EQ(itemJson, QString());
        return;
    }
    // Read back, it is the same item: what is compared is the reader's, not the spelling of escapes.
    const JsonDocument again = JsonDocument::Parse(itemJson);
    // The comparisons below need a document that parsed; on failure the text itself is printed, as
    // it shows what was written.
    ASSERT_TRUE(again.IsValid()) << itemJson.toStdString();
    EXPECT_EQ(again.Root().ToJson(), JsonDocument::Parse(row.itemJson).Root().ToJson());
    EXPECT_EQ(again.Root().Kind(), JsonKind::Object);
}

INSTANTIATE_TEST_SUITE_P(Rows, ItemJson, testing::ValuesIn(ItemJsonRows), mirelo::test::RowName{});

// Answers of the service's shape, written for these tests: escaped slashes, \u0026 in the addresses, and many
// members the job never reads.
ItemInfo ReadAnswerFile(const char* name, JsonDocument* document) {
    *document = JsonDocument::Parse(
        test::DecodeAnswer(test::ReadBytes(QStringLiteral(MIRELO_SOURCE_DIR "/tests/api/data/") + J(name))));
    // EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a function
    // that returns one. The document goes back through the pointer so that the caller can compare
    // the item with the answer it came from.
    EXPECT_TRUE(document->IsValid());
    return ReadItemInfo(*document);
}

// An image post in the aweme_details shape: two facts of the file matter most, that its second
// image has a clip and that its origin_cover holds no address.
TEST(ItemContentsAnswer, ImagePostWithALivePhoto) {
    JsonDocument document;
    const ItemInfo info = ReadAnswerFile("image_post_answer.json", &document);
    ASSERT_TRUE(info.hasItem);
    EXPECT_EQ(info.itemAt, u"aweme_details[0]");
    EXPECT_EQ(info.item.id, u"7301234567890123457");
    // ASSERT, since the lines below index images 0 to 2.
    ASSERT_EQ(info.images.size(), 3);
    // The expected addresses have a plain & where the JSON text has an escape, but %2B and %3D
    // stay as they are: the reader undoes JSON escapes, not percent-encoding.
    const QString query = u"?x-expires=1701219600&x-signature=Zq%2Bk3%3D&from=327834062"_qs;
    const QString first =
        u"https://p3-pc-sign.douyinpic.example/tos-cn-i-0813c001/img1~tplv-dy-aweme-images:q75"_qs;
    // The three formats must keep the order of the answer's list, which a comparison of whole
    // lists checks.
    EXPECT_EQ(info.images[0].urls, QStringList({first + u".webp"_qs + query, first + u".jpeg"_qs + query,
                                                first + u".heic"_qs + query}));
    EXPECT_EQ(info.images[0].clipUrls, QStringList());
    // The live photo's clip has two addresses that differ in the host alone, and both are kept.
    EXPECT_EQ(info.images[1].clipUrls,
              QStringList(
                  {u"https://v26-web.douyinvod.example/0a1b2c3d/655a1b2c/video/tos/cn/tos-cn-ve-15/live0000/"
                   u"?a=6383&br=1024&mime_type=video_mp4"_qs,
                   u"https://v3-web.douyinvod.example/0a1b2c3d/655a1b2c/video/tos/cn/tos-cn-ve-15/live0000/"
                   u"?a=6383&br=1024&mime_type=video_mp4"_qs}));
    // This image is wider than high, so a mix-up of width and height would show.
    EXPECT_EQ(info.images[2].width, 1440);
    EXPECT_EQ(info.images[2].height, 1080);
    for (const PostImage& image : info.images) {
        EXPECT_EQ(image.urls.size(), 3);
        // The still's and the clip's addresses are joined into one list, so that a watermarked
        // address taken into either is caught.
        for (const QString& url : image.urls + image.clipUrls)
            EXPECT_FALSE(url.contains(u"water")) << url.toStdString();
    }
    EXPECT_EQ(info.imagesLeftOut, 0);
    // origin_cover's list is empty here: the cover is video.cover's.
    EXPECT_EQ(info.cover, QStringList({u"https://p3-pc-sign.douyinpic.example/tos-cn-i-0813c001/"
                                       u"cover0~tplv-dy-cropcenter:323:430.jpeg"_qs}));
    EXPECT_EQ(info.music.urls.size(), 2);
    EXPECT_EQ(info.music.title, J("秋日私语"));
    EXPECT_EQ(info.music.author, J("小雨"));
    EXPECT_TRUE(info.renditions.isEmpty());
    // The item written beside the images is the one the answer held, watermarked addresses and all.
    const JsonDocument item = JsonDocument::Parse(info.itemJson);
    ASSERT_TRUE(item.IsValid());
    // The path is the one itemAt reported above. Comparing with the answer's own node shows that
    // nothing was dropped or added on the way to itemJson.
    EXPECT_EQ(item.Root().ToJson(), document.Find(u"aweme_details[0]")->ToJson());
    EXPECT_EQ(item.ReadInt(u"aweme_type"_qs), 68);
}

// The counterpart for a video: images and bit_rate are both null in the file, so the item must be
// no image post and have no renditions, while cover and music are still read.
TEST(ItemContentsAnswer, VideoWithCoverAndMusic) {
    JsonDocument document;
    const ItemInfo info = ReadAnswerFile("item_info_answer.json", &document);
    ASSERT_TRUE(info.hasItem);
    EXPECT_FALSE(info.IsImagePost()); // "images":null
    EXPECT_EQ(
        info.cover,
        QStringList({u"https://p3-sign.douyinpic.example/tos-cn-p-0015/0a9b8c7d6e5f~tplv-dy-360p.jpeg"_qs}));
    EXPECT_EQ(info.music.urls,
              QStringList({u"https://sf3-cdn-tos.example/obj/ies-music/7301234500000000001.mp3"_qs}));
    EXPECT_EQ(info.music.author, J("雾里看山"));
    EXPECT_TRUE(info.renditions.isEmpty()); // "bit_rate":null
    // The item's id is looked up at the root, as itemJson holds the item without the answer around
    // it.
    EXPECT_EQ(JsonDocument::Parse(info.itemJson).ReadText(u"aweme_id"_qs), u"7301234567890123456");
}

} // namespace
