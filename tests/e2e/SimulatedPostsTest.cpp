/*
 * Tests the test tools themselves, in two layers. The first builds small media files from a seed
 * and runs them through hand-written walkers, which return the first fault as text or an empty
 * string for a whole file. The second gives a SimulatedService an item, reads the answer as JSON,
 * through a fetcher or straight from the service, and compares the listed addresses and the bytes
 * behind them with the service's own accessors. The service tests each make their own service and
 * finish setting up the item before AddItem takes it, so no state passes from one test to the
 * next.
 */
#include "net/TMyQQ.h"
#include "support/MediaBytes.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/SimulatedService.h"

#include "json/JsonDocument.h"
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

// The simulated service's image posts, extras and renditions, and the media files it serves, as a job
// meets them: through the fetcher, over TLS.
namespace mirelo::test {
namespace {

using Variant = SimulatedService::ImageVariant;

const QByteArray PostId = "7301234567890123456";
const QByteArray VideoId = "7301234567890654321";

// A fetcher that trusts the service's test CA.
std::unique_ptr<TMyQQ> FetcherFor(const SimulatedService& service) {
    FetcherOptions options;
    options.caFile = service.CaFile();
    return std::make_unique<TMyQQ>(nullptr, options);
}

// What one GET through the fetcher's streaming call gave: the head of the final answer and its body.
struct Fetched : BodyTarget {
    // Clearing the bytes lets Begin be called more than once: what came before the last call is
    // dropped, so `bytes` holds one body and not two joined together.
    bool Begin(const AnswerHead& answer, qint64, qint64, QString*) override {
        head = answer;
        bytes.clear();
        return true;
    }
    bool Write(QByteArrayView chunk, QString*) override {
        bytes.append(chunk);
        return true;
    }
    AnswerHead head;
    QByteArray bytes;
    // Filled in by Fetch once the transfer is over, not by the two overrides.
    bool ok = false;
    int status = 0;
};

// Nothing is asserted here, so tests that expect a 403 or 404 can use it too. The status belongs
// to the fetcher and not to the answer, so it is copied before the fetcher is used for another
// address.
Fetched Fetch(TMyQQ& fetcher, const QString& url) {
    Fetched fetched;
    fetched.ok = fetcher.SSLGetF(url, fetched);
    fetched.status = fetcher.LastStatus();
    return fetched;
}

// The post of the issue's scene: three images, the second a live photo.
SimulatedService::Item LivePost() {
    SimulatedService::Item post{PostId, {}};
    post.images.resize(3);
    // The clip is what makes this a live photo. Its size and seed are repeated where the served
    // clip is compared, and so is the width of the third image, so change them in both places.
    post.images[1].clip = MakeVideo(6000, 11);
    post.images[2].width = 1440;
    post.images[2].height = 1080;
    return post;
}

// ---- The media files: each builder's output has the structure its format needs. ----

quint32 Big32(const QByteArray& bytes, qsizetype at) {
    // There is no bounds check: the caller must know that four bytes lie at `at`. The offset need
    // not be aligned, since the Qt function reads from a plain byte pointer.
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

quint32 Little32(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Each walker gives the first thing wrong with a file of its format, or nothing when the file is whole.
QString JpegFault(const QByteArray& jpeg) {
    if (!jpeg.startsWith("\xff\xd8"))
        return u"no SOI"_qs;
    // Past the two bytes of SOI. From here to the end of the loop `at` stands on the first byte of
    // a marker.
    qsizetype at = 2;
    QList<int> markers;
    for (;;) {
        // A marker and its length field take four bytes, so both can be read once this has passed.
        if (at + 4 > jpeg.size() || jpeg[at] != '\xff')
            return u"no marker at %1"_qs.arg(at);
        const int marker = static_cast<unsigned char>(jpeg[at + 1]);
        markers.append(marker);
        // The length field counts its own two bytes but not the two of the marker. A segment at 2
        // with length 16 therefore leads to 2 + 2 + 16 = 20. After the SOS segment `at` is on the
        // first entropy-coded byte.
        at += 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2);
        if (marker == 0xda)
            break;
    }
    // Stricter than JPEG itself, which allows other segments and orders: exactly one each of APP0,
    // DQT, SOF0, DHT and SOS, as the builder writes them. A builder that adds a segment needs this
    // list changed.
    if (markers != QList<int>{0xe0, 0xdb, 0xc0, 0xc4, 0xda})
        return u"segments out of order"_qs;
    // Entropy-coded data: every FF stuffed with 00, up to the EOI that ends the file.
    for (; at + 1 < jpeg.size(); ++at) {
        if (jpeg[at] != '\xff')
            continue;
        if (jpeg[at + 1] == '\xd9')
            return at + 2 == jpeg.size() ? QString() : u"EOI before the end"_qs;
        if (jpeg[at + 1] != '\0')
            return u"a marker in the entropy-coded data at %1"_qs.arg(at);
        // Steps over the stuffed 00; the loop's own step then takes the byte after it.
        ++at;
    }
    // The row cut by one byte ends here: the FF of its EOI is the last byte, the loop needs one
    // more after it, and so the marker is never seen.
    return u"no EOI"_qs;
}

QString PngFault(const QByteArray& png) {
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return u"no signature"_qs;
    QList<QByteArray> types;
    qsizetype at = 8;
    // Twelve bytes is the smallest chunk: four of length, four of type and four of CRC, with no
    // data. Fewer bytes than that at the end leave the loop and are caught by the size check after
    // it.
    while (at + 12 <= png.size()) {
        const qsizetype length = Big32(png, at);
        if (at + 12 + length > png.size())
            return u"chunk past the end"_qs;
        // The CRC covers the type and the data but not the length, so both are cut out together.
        // For IEND, with length 0, this is just the four letters, and the CRC stands at `at` + 8.
        const QByteArray typed = png.mid(at + 4, 4 + length);
        if (Big32(png, at + 8 + length) != Crc32(typed))
            return u"bad CRC of "_qs + QString::fromLatin1(typed.left(4));
        types.append(typed.left(4));
        at += 12 + length;
    }
    if (at != png.size())
        return u"bytes after the last chunk"_qs;
    return types == QList<QByteArray>{"IHDR", "IDAT", "IEND"} ? QString() : u"chunks out of order"_qs;
}

QString WebpFault(const QByteArray& webp) {
    if (!webp.startsWith("RIFF") || webp.mid(8, 4) != "WEBP" || webp.mid(12, 4) != "VP8 ")
        return u"no RIFF WEBP with a VP8 chunk"_qs;
    // The RIFF size leaves out the "RIFF" letters and the size field itself, so a file of 1500
    // bytes must say 1492. The damaged row flips the lowest bit of that field, which makes it
    // 1493.
    if (Little32(webp, 4) != webp.size() - 8)
        return u"RIFF size is not the file's size - 8"_qs;
    const qsizetype chunk = Little32(webp, 16);
    // The chunk's data starts at 20: twelve bytes of RIFF header and eight of chunk header. An odd
    // chunk is followed by a padding byte that its size does not count, so 1479 and 1480 both give
    // a file of 1500. The sum is always even, which is why the row that asks for 1501 expects
    // 1502.
    if (20 + chunk + (chunk & 1) != webp.size())
        return u"the VP8 chunk and its padding do not end the file"_qs;
    // The VP8 data opens with a three-byte frame tag, so the start code of a key frame is at 20 +
    // 3.
    if (webp.mid(23, 3) != "\x9d\x01\x2a")
        return u"no key frame start code"_qs;
    return {};
}

// ISO base media: top-level boxes from a file-type box of `brand` to exactly the last byte.
QString BoxFault(const QByteArray& file, const QByteArray& brand) {
    if (file.mid(4, 4) != "ftyp" || file.mid(8, 4) != brand)
        return u"no ftyp of the brand"_qs;
    qsizetype at = 0;
    QList<QByteArray> types;
    while (at + 8 <= file.size()) {
        const qsizetype size = Big32(file, at);
        // A box counts its own eight-byte header. Without the lower limit a size of 0 would leave
        // `at` where it is and the loop would never end. The special sizes 0 and 1 of the format
        // are refused with the rest.
        if (size < 8 || at + size > file.size())
            return u"box size out of range at %1"_qs.arg(at);
        types.append(file.mid(at + 4, 4));
        at += size;
    }
    // The HEIC row with one byte more fails here: a single byte is too short for a box header, so
    // the loop stops before it.
    if (at != file.size())
        return u"boxes do not end at the last byte"_qs;
    // The first box is known to be ftyp by now. The type of the middle one is left open, so that
    // one walker serves both HEIC and M4A.
    return types.size() == 3 && types[2] == "mdat" ? QString() : u"not ftyp, a header box and mdat"_qs;
}

QString Mp3Fault(const QByteArray& mp3) {
    if (!mp3.startsWith("ID3\x03"))
        return u"no ID3v2.3 tag"_qs;
    // The tag's header is ten bytes, and its last four hold the size of the rest, seven bits to a
    // byte with the highest first. A tag of 28 bytes says 18, and `at` becomes 10 + 18. The file
    // must have these ten bytes, as only the first four are checked.
    qsizetype at = 10;
    for (int i = 6; i < 10; ++i)
        at += static_cast<qsizetype>(mp3[i] & 0x7f) << (7 * (9 - i));
    int frames = 0;
    while (at < mp3.size()) {
        const auto byte = [&](qsizetype n) { return static_cast<unsigned char>(mp3[at + n]); };
        // The size is tested first, so the three byte reads after it stay inside the file. The
        // mask 0xfc leaves out the padding bit and the private bit, which may differ from frame to
        // frame.
        if (at + 4 > mp3.size() || byte(0) != 0xff || byte(1) != 0xfb || (byte(2) & 0xfc) != 0x90)
            return u"no MPEG-1 Layer III frame of 128 kbit/s, 44.1 kHz at %1"_qs.arg(at);
        // Integer division gives 417, and a padded frame has one byte more. With the second
        // frame's padding bit cleared, the walker goes from 445 to 862 although the third frame
        // starts at 863. The next sync check then finds that frame's 0xff where 0xfb belongs.
        at += 144 * 128000 / 44100 + ((byte(2) >> 1) & 1);
        ++frames;
    }
    // The last step may jump past the end, when the final frame's header is there but its data is
    // not complete.
    if (at != mp3.size())
        return u"the last frame is cut"_qs;
    return frames > 1 ? QString() : u"fewer than two frames"_qs;
}

// One file to build and the walker to judge it. Both are functions, so the bytes are made when the
// test runs and not while the table is set up.
struct MediaRow {
    const char* name;
    std::function<QByteArray()> make;
    std::function<QString(const QByteArray&)> fault;
    qsizetype size; // the size asked for; 0: not fixed
    bool whole;     // the walker must find nothing wrong
};

// Takes its own copy of the bytes and flips the given bits in one of them, so the size never
// changes. `at` must lie inside the array.
QByteArray Flipped(QByteArray bytes, qsizetype at, int bit = 0x01) {
    bytes[at] = static_cast<char>(bytes[at] ^ bit);
    return bytes;
}

// These bind the brand, so that BoxFault fits the one-argument `fault` of a row. Brands are four
// bytes long: the space in "M4A " is part of the name.
const auto Heic = [](const QByteArray& file) { return BoxFault(file, "heic"); };
const auto M4a = [](const QByteArray& file) { return BoxFault(file, "M4A "); };

// Every format has at least one whole file and one damaged one, so a walker that accepts
// everything fails as surely as a builder that writes a bad file. MP3 is asked for by number of
// frames, hence no fixed size. In the PNG, offset 200 is inside the IDAT data, so the CRC must
// catch it.
const MediaRow MediaRows[] = {
    {"jpeg", [] { return MakeJpeg(7, 3001); }, JpegFault, 3001, true},
    {"jpeg cut before its end", [] { return MakeJpeg(7, 3001).chopped(1); }, JpegFault, 0, false},
    {"png", [] { return MakePng(7, 1500); }, PngFault, 1500, true},
    {"png with a damaged pixel", [] { return Flipped(MakePng(7, 1500), 200); }, PngFault, 0, false},
    {"webp of an odd chunk", [] { return MakeWebp(7, 1500); }, WebpFault, 1500, true},
    {"webp of an even chunk", [] { return MakeWebp(8, 1500); }, WebpFault, 1500, true},
    {"webp of an odd size asked", [] { return MakeWebp(8, 1501); }, WebpFault, 1502, true},
    {"webp with a false RIFF size", [] { return Flipped(MakeWebp(8, 1500), 4); }, WebpFault, 0, false},
    {"heic", [] { return MakeHeic(7, 1700); }, Heic, 1700, true},
    {"heic with a byte more", [] { return MakeHeic(7, 1700) + '\0'; }, Heic, 0, false},
    {"mp3", [] { return MakeMp3(7, 12); }, Mp3Fault, 0, true},
    // The tag takes 28 bytes; the second frame, padded, starts after the first frame's 417.
    {"mp3 with a padding bit wrong", [] { return Flipped(MakeMp3(7, 12), 28 + 417 + 2, 0x02); }, Mp3Fault, 0,
     false},
    {"m4a", [] { return MakeM4a(7, 1800); }, M4a, 1800, true},
    {"m4a cut short", [] { return MakeM4a(7, 1800).chopped(3); }, M4a, 0, false},
};

class MediaBytesTest : public testing::TestWithParam<MediaRow> {};

TEST_P(MediaBytesTest, HasTheStructureOfItsFormat) {
    const MediaRow& row = GetParam();
    const QByteArray bytes = row.make();
    if (row.size > 0) {
        EXPECT_EQ(bytes.size(), row.size);
    }
    if (row.whole) {
        // Compared with an empty string, not just tested for emptiness, so that a failure prints
        // the fault the walker found.
        EXPECT_EQ(row.fault(bytes), QString());
    } else {
        // Any fault will do; which one the walker names is not checked.
        EXPECT_FALSE(row.fault(bytes).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, MediaBytesTest, testing::ValuesIn(MediaRows), RowName{});

TEST(MediaBytes, Crc32GivesTheKnownCheckValues) {
    // The check value of the CRC catalogue and the CRC every PNG file ends with.
    EXPECT_EQ(Crc32("123456789"), 0xcbf43926u);
    EXPECT_EQ(Crc32("IEND"), 0xae426082u);
}

TEST(MediaBytes, Mp3FramesPadAsAnEncoderDoes) {
    // 417.96 bytes a frame on average: 23 of the first 25 frames are padded, the first
    // is not.
    int padded = 0;
    for (int i = 0; i < 25; ++i)
        padded += Mp3FramePadded(i) ? 1 : 0;
    // The exact length is 144 * 128000 / 44100 = 417.96 bytes. Frame 0 may end at 417, the whole
    // part. Frame 1 should end at 835.92, so it takes 835 - 417 = 418 bytes and is the first
    // padded one.
    EXPECT_FALSE(Mp3FramePadded(0));
    EXPECT_TRUE(Mp3FramePadded(1));
    EXPECT_EQ(padded, 23);
    // Taking away the file with no frames removes the tag and leaves 25 frames: 10425 + 23 = 10448
    // bytes, the whole part of 25 * 417.96.
    EXPECT_EQ(MakeMp3(3, 25).size() - MakeMp3(3, 0).size(), 25 * 417 + 23);
}

TEST(MediaBytes, SeedsMakeDifferentFiles) {
    EXPECT_NE(MakeJpeg(1), MakeJpeg(2));
    EXPECT_NE(MakePng(1), MakePng(2));
    // Compared from offset 30, which is past the 20 bytes of RIFF and chunk headers and the
    // ten-byte header of the key frame. A difference in those bytes alone would not count.
    EXPECT_NE(MakeWebp(1).mid(30), MakeWebp(3).mid(30));
    EXPECT_NE(MakeHeic(1), MakeHeic(2));
    EXPECT_NE(MakeMp3(1), MakeMp3(2));
    EXPECT_NE(MakeM4a(1), MakeM4a(2));
}

// ---- The service. ----

struct ShareRow {
    const char* name;
    bool post;
    SimulatedService::SharePage page;
    const char* pagePath;
};

const ShareRow ShareRows[] = {
    {"video", false, SimulatedService::SharePage::ByKind, "/share/video/"},
    {"image post", true, SimulatedService::SharePage::ByKind, "/share/note/"},
    {"image post as slides", true, SimulatedService::SharePage::Slides, "/share/slides/"},
};

class ShareLinkTest : public testing::TestWithParam<ShareRow> {};

TEST_P(ShareLinkTest, LeadsToThePageOfItsKind) {
    SimulatedService service;
    // Both kinds of item use PostId, so the expected address differs between rows only in its
    // path.
    SimulatedService::Item item =
        GetParam().post ? LivePost() : SimulatedService::Item{PostId, MakeVideo(500, 1)};
    item.share = GetParam().page;
    const QString link = service.AddItem(item);
    const auto fetcher = FetcherFor(service);

    EXPECT_FALSE(fetcher->SSLGetS(link).isEmpty()) << fetcher->LastError().toStdString();
    // LastAddress tells where the redirects ended, so it has a meaning only after the request
    // above. The slash and question mark expected after the id make sure that the whole id was
    // matched and not just its beginning.
    const QString landed = fetcher->LastAddress();
    EXPECT_TRUE(landed.startsWith(service.PageHost().Url(QString::fromLatin1(GetParam().pagePath)) +
                                  QString::fromLatin1(PostId) + u"/?"_qs))
        << landed.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, ShareLinkTest, testing::ValuesIn(ShareRows), RowName{});

TEST(SimulatedPosts, AnotherShareLinkOfAnItemLeadsToTheGivenPage) {
    SimulatedService service;
    service.AddItem(LivePost());
    const auto fetcher = FetcherFor(service);
    // The item must already be there, since the extra link names it only by its id. The link that
    // AddItem returned is not used.
    fetcher->SSLGetS(service.AddShareLink(PostId, SimulatedService::SharePage::Slides));
    EXPECT_TRUE(
        fetcher->LastAddress().contains(u"/share/slides/"_qs + QString::fromLatin1(PostId) + u"/?"_qs))
        << fetcher->LastAddress().toStdString();
}

// The answer of the item-info route, reached as a browser reaches it: through the share link first.
JsonDocument AnswerFor(SimulatedService& service, const QString& link, const QByteArray& id) {
    // This setting stays on the service after the function returns. The share link and the
    // item-info address are then asked for by the same fetcher, in that order. The answer is
    // parsed but not checked, which is left to the caller.
    service.SetItemInfoMode(SimulatedService::ItemInfoMode::Item);
    const auto fetcher = FetcherFor(service);
    fetcher->SSLGetS(link);
    return JsonDocument::Parse(fetcher->SSLGetS(service.Endpoint() + QString::fromLatin1(id)));
}

QStringList TextsAt(const JsonDocument& answer, const QString& path) {
    QStringList texts;
    const std::optional<JsonValue> list = answer.Find(path);
    // A path that is not found gives an empty list, the same as a list with no elements. ListingAt
    // is there for tests that must tell the two apart.
    for (qsizetype n = 0; list && n < list->Count(); ++n)
        texts.append(list->Element(n)->ToText());
    return texts;
}

TEST(SimulatedPosts, AnswerListsEveryImageWithItsAddressesAndEachServesItsBytes) {
    SimulatedService service;
    const JsonDocument answer = AnswerFor(service, service.AddItem(LivePost()), PostId);
    ASSERT_TRUE(answer.IsValid());
    const QString item = u"item_list[0]."_qs;
    // A post with a live photo answers 68 here. The next test expects 2 for still images only and
    // 0 for a video.
    EXPECT_EQ(answer.ReadInt(item + u"aweme_type"_qs), 68);
    ASSERT_EQ(answer.Find(item + u"images"_qs)->Count(), 3);

    // A new fetcher that never opened the share link, so the media addresses must work on their
    // own.
    const auto fetcher = FetcherFor(service);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const QString image = item + u"images[%1]."_qs.arg(n);
        const QStringList urls = TextsAt(answer, image + u"url_list"_qs);
        EXPECT_EQ(urls, service.ImageUrls(PostId, n));
        ASSERT_EQ(urls.size(), 3);
        // .webp first, then .jpeg and .heic of the same picture, under the same signature.
        EXPECT_TRUE(urls[0].contains(u"~tplv-dy-aweme-images:q75.webp?"_qs));
        EXPECT_TRUE(urls[1].contains(u"~tplv-dy-aweme-images:q75.jpeg?"_qs));
        EXPECT_TRUE(urls[2].contains(u"~tplv-dy-aweme-images:q75.heic?"_qs));
        // Everything after the first question mark, which is the whole query with its signature.
        EXPECT_EQ(urls[0].section(u'?', 1), urls[1].section(u'?', 1));
        EXPECT_EQ(urls[0].section(u'?', 1), urls[2].section(u'?', 1));
        EXPECT_EQ(TextsAt(answer, image + u"download_url_list"_qs), service.WatermarkedUrls(PostId, n));

        const Fetched webp = Fetch(*fetcher, urls[0]);
        EXPECT_EQ(webp.bytes, service.ImageBytes(PostId, n, Variant::Webp));
        EXPECT_EQ(webp.head.contentType, "image/webp");
        EXPECT_EQ(Fetch(*fetcher, urls[1]).bytes, service.ImageBytes(PostId, n, Variant::Jpeg));
        EXPECT_EQ(Fetch(*fetcher, urls[2]).bytes, service.ImageBytes(PostId, n, Variant::Heic));
        // Shows that the expected bytes are a real JPEG. The comparisons above would also pass if
        // the service kept and served the same wrong file.
        EXPECT_TRUE(service.ImageBytes(PostId, n, Variant::Jpeg).startsWith("\xff\xd8\xff"));
        const Fetched watermarked = Fetch(*fetcher, service.WatermarkedUrls(PostId, n).value(0));
        EXPECT_EQ(watermarked.bytes, service.WatermarkedBytes(PostId, n));
        // The watermarked file must differ from the clean one, or a job that took the wrong
        // address list could not be told from one that took the right one.
        EXPECT_NE(watermarked.bytes, service.ImageBytes(PostId, n, Variant::Jpeg));
    }
    EXPECT_EQ(answer.ReadInt(item + u"images[2].width"_qs), 1440);
    EXPECT_EQ(answer.ReadText(item + u"images[0].video"_qs), u"null"_qs);

    // The live photo's clip.
    const QString clip = answer.ReadText(item + u"images[1].video.play_addr.url_list[0]"_qs);
    EXPECT_EQ(clip, service.ClipUrl(PostId, 1));
    // Built again from the size and seed in LivePost: the same arguments must give the same bytes.
    EXPECT_EQ(Fetch(*fetcher, clip).bytes, MakeVideo(6000, 11));

    // The post's own play address: its slideshow's soundtrack, an M4A.
    const QString soundtrack = answer.ReadText(item + u"video.play_addr.url_list[0]"_qs);
    EXPECT_EQ(soundtrack, service.SoundtrackUrl(PostId));
    const QByteArray sound = Fetch(*fetcher, soundtrack).bytes;
    EXPECT_EQ(sound, service.SoundtrackBytes(PostId));
    // Bytes 4 to 7 are the type of the first box and bytes 8 to 11 its brand.
    EXPECT_EQ(sound.mid(4, 8), "ftypM4A ");
    EXPECT_TRUE(service.Requested(soundtrack));
    // The counterpart of the line above: nothing in this test fetches the cover, so Requested must
    // be able to say no.
    EXPECT_FALSE(service.Requested(service.CoverUrl(PostId, SimulatedService::CoverField::Origin)));

    // The same object under the other routes.
    const QString itemJson = answer.Find(u"item_list[0]"_qs)->ToJson();
    // Three routes wrap one object differently: first of `item_list`, first of `aweme_details`, or
    // alone as `aweme_detail`. Comparing the JSON text covers every member at once.
    EXPECT_EQ(JsonDocument::Parse(QString::fromUtf8(service.SlidesInfoJson(PostId)))
                  .Find(u"aweme_details[0]"_qs)
                  ->ToJson(),
              itemJson);
    EXPECT_EQ(
        JsonDocument::Parse(QString::fromUtf8(service.DetailJson(PostId))).Find(u"aweme_detail"_qs)->ToJson(),
        itemJson);
}

TEST(SimulatedPosts, StillImagesMakeAPlainPostAndAVideoHasNoImages) {
    SimulatedService service;
    SimulatedService::Item post{PostId, {}};
    post.images.resize(2);
    service.AddItem(post);
    service.AddItem({VideoId, MakeVideo(500, 2)});
    // Read straight from the service, without a fetcher, because only the content of the answer
    // matters here.
    const JsonDocument postAnswer = JsonDocument::Parse(QString::fromUtf8(service.ItemInfoJson(PostId)));
    EXPECT_EQ(postAnswer.ReadInt(u"item_list[0].aweme_type"_qs), 2);
    const JsonDocument videoAnswer = JsonDocument::Parse(QString::fromUtf8(service.ItemInfoJson(VideoId)));
    EXPECT_EQ(videoAnswer.ReadInt(u"item_list[0].aweme_type"_qs), 0);
    EXPECT_EQ(videoAnswer.ReadText(u"item_list[0].images"_qs), u"null"_qs);
    EXPECT_EQ(videoAnswer.ReadText(u"item_list[0].video.play_addr.url_list[0]"_qs),
              service.PlayAddress(VideoId));
    // The answer keeps the service's escapes.
    EXPECT_TRUE(service.ItemInfoJson(PostId).contains(R"(:q75.webp?x-expires=1767225600\u0026x-signature=)"));
}

TEST(SimulatedPosts, RenditionsAreListedWithTheirCodecsAndServeTheirOwnFiles) {
    SimulatedService service;
    SimulatedService::Item video{VideoId, MakeVideo(500, 3)};
    video.renditions = SimulatedService::DefaultLadder();
    // A missing rendition stays in the answer with its addresses and its size; only the request
    // for its file fails. That is why the list below still has four entries.
    video.renditions[SimulatedService::Ladder720H264].missing = true;
    const JsonDocument answer = AnswerFor(service, service.AddItem(video), VideoId);
    const QString list = u"item_list[0].video.bit_rate"_qs;
    ASSERT_EQ(answer.Find(list)->Count(), 4);

    const auto fetcher = FetcherFor(service);
    QList<QByteArray> served;
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const QString at = list + u"[%1]."_qs.arg(n);
        EXPECT_EQ(TextsAt(answer, at + u"play_addr.url_list"_qs), service.RenditionUrls(VideoId, n));
        EXPECT_EQ(answer.ReadInt(at + u"play_addr.data_size"_qs), service.RenditionBytes(VideoId, n).size());
        // Takes the second address of each rendition. If there were none, value() would give an
        // empty string rather than read outside the list.
        const Fetched fetched = Fetch(*fetcher, service.RenditionUrls(VideoId, n).value(1));
        if (n == SimulatedService::Ladder720H264) {
            EXPECT_EQ(fetched.status, 404);
            continue;
        }
        EXPECT_EQ(fetched.bytes, service.RenditionBytes(VideoId, n));
        EXPECT_EQ(fetched.head.contentType, "video/mp4");
        served.append(fetched.bytes);
    }
    EXPECT_EQ(served.size(), 3);
    EXPECT_NE(served[0], served[1]);
    EXPECT_NE(served[1], served[2]);

    // The Ladder constants index the item's renditions and the answer's `bit_rate` list alike, so
    // the service must list them in the order they were given.
    const QString best = list + u"[%1]."_qs.arg(SimulatedService::Ladder1080H265);
    EXPECT_EQ(answer.ReadInt(best + u"FPS"_qs), 60);
    EXPECT_EQ(answer.ReadInt(best + u"is_h265"_qs), 1);
    EXPECT_EQ(answer.ReadInt(best + u"is_bytevc1"_qs), 1);
    EXPECT_EQ(answer.ReadInt(best + u"play_addr.height"_qs), 1920);
    const QString h264 = list + u"[%1]."_qs.arg(SimulatedService::Ladder1080H264);
    EXPECT_EQ(answer.ReadText(h264 + u"gear_name"_qs), u"normal_1080_0"_qs);
    EXPECT_EQ(answer.ReadInt(h264 + u"is_h265"_qs), 0);
    const QString vvc = list + u"[%1]."_qs.arg(SimulatedService::Ladder2160Bytevc2);
    EXPECT_TRUE(answer.ReadText(vvc + u"play_addr.url_key"_qs).contains(u"bytevc2"_qs));
    // Looks for the shorter "bytevc", which rules out bytevc1 and bytevc2 together.
    EXPECT_FALSE(answer.ReadText(h264 + u"play_addr.url_key"_qs).contains(u"bytevc"_qs));
}

struct ExtrasRow {
    const char* name;
    // Changes the item before the service gets it. The three texts after it are what ListingAt
    // must return for that item.
    std::function<void(SimulatedService::Item&)> change;
    const char* cover;      // origin_cover.url_list[0] is the origin cover's address, or "empty", "absent"
    const char* plainCover; // the same for video.cover
    const char* music;      // the same for music.play_url
};

// Listing::Absent drops the member itself, while NoAddresses keeps it with an empty `url_list`.
// The rows use both, as a reader of the answer has to cope with either.
const ExtrasRow ExtrasRows[] = {
    {"every extra listed", [](SimulatedService::Item&) {}, "listed", "listed", "listed"},
    {"a webp cover and m4a music",
     [](SimulatedService::Item& item) {
         item.originCover = MakeWebp(5, 900);
         item.music = MakeM4a(5, 900);
     },
     "listed", "listed", "listed"},
    {"no origin cover",
     [](SimulatedService::Item& item) { item.originCoverListing = SimulatedService::Listing::Absent; },
     "absent", "listed", "listed"},
    {"no cover at all",
     [](SimulatedService::Item& item) {
         item.originCoverListing = SimulatedService::Listing::NoAddresses;
         item.coverListing = SimulatedService::Listing::Absent;
     },
     "empty", "absent", "listed"},
    {"music without an address",
     [](SimulatedService::Item& item) { item.musicListing = SimulatedService::Listing::NoAddresses; },
     "listed", "listed", "empty"},
    {"no music", [](SimulatedService::Item& item) { item.musicListing = SimulatedService::Listing::Absent; },
     "listed", "listed", "absent"},
};

class ExtrasTest : public testing::TestWithParam<ExtrasRow> {};

// "listed" and the address's bytes, "empty" for an empty url_list, "absent" when the member is missing.
QString ListingAt(const JsonDocument& answer, const QString& member, const QString& expectedUrl) {
    const std::optional<JsonValue> list = answer.Find(member + u".url_list"_qs);
    // The member is tested before its list, because a missing member has no list either and would
    // otherwise be taken for "empty".
    if (!answer.Find(member))
        return u"absent"_qs;
    if (!list || list->Count() == 0)
        return u"empty"_qs;
    // No row expects "another address", so a wrong one fails the test with a text that says what
    // happened.
    return list->Element(0)->ToText() == expectedUrl ? u"listed"_qs : u"another address"_qs;
}

TEST_P(ExtrasTest, AreListedAsToldAndServeTheirBytes) {
    SimulatedService service;
    SimulatedService::Item item{VideoId, MakeVideo(500, 4)};
    GetParam().change(item);
    service.AddItem(item);
    const JsonDocument answer = JsonDocument::Parse(QString::fromUtf8(service.DetailJson(VideoId)));
    using Field = SimulatedService::CoverField;
    EXPECT_EQ(
        ListingAt(answer, u"aweme_detail.video.origin_cover"_qs, service.CoverUrl(VideoId, Field::Origin)),
        QString::fromLatin1(GetParam().cover));
    EXPECT_EQ(ListingAt(answer, u"aweme_detail.video.cover"_qs, service.CoverUrl(VideoId, Field::Plain)),
              QString::fromLatin1(GetParam().plainCover));
    EXPECT_EQ(ListingAt(answer, u"aweme_detail.music.play_url"_qs, service.MusicUrl(VideoId)),
              QString::fromLatin1(GetParam().music));
    // The view compares the characters; two plain `const char*` would compare as pointers. Music
    // without an address still has its title and author, so only "absent" is left out.
    if (QByteArrayView(GetParam().music) != "absent") {
        EXPECT_EQ(answer.ReadText(u"aweme_detail.music.title"_qs), item.musicTitle);
        EXPECT_EQ(answer.ReadText(u"aweme_detail.music.author"_qs), item.musicAuthor);
    }

    // Every address, listed or not, serves its file, under the extension its bytes show.
    const auto fetcher = FetcherFor(service);
    const struct {
        QString url;
        QByteArray bytes;
    } files[] = {{service.CoverUrl(VideoId, Field::Origin), service.CoverBytes(VideoId, Field::Origin)},
                 {service.CoverUrl(VideoId, Field::Plain), service.CoverBytes(VideoId, Field::Plain)},
                 {service.MusicUrl(VideoId), service.MusicBytes(VideoId)}};
    for (const auto& file : files) {
        EXPECT_EQ(Fetch(*fetcher, file.url).bytes, file.bytes) << file.url.toStdString();
        // The query is cut off first, as it may hold dots too: "b.webp?x=1.5" gives "webp" this
        // way, but "5" without the first cut.
        const QString extension = file.url.section(u'?', 0, 0).section(u'.', -1);
        const bool webp = file.bytes.startsWith("RIFF");
        const bool m4a = file.bytes.mid(4, 4) == "ftyp";
        const bool mp3 = file.bytes.startsWith("ID3");
        // JPEG is what remains when no other signature fits, so bytes of an unknown kind would be
        // expected under that extension.
        EXPECT_EQ(extension, webp ? u"webp"_qs : m4a ? u"m4a"_qs : mp3 ? u"mp3"_qs : u"jpeg"_qs);
    }
    // With equal covers, an answer that swapped the two fields would go unnoticed.
    EXPECT_NE(service.CoverBytes(VideoId, Field::Origin), service.CoverBytes(VideoId, Field::Plain));
}

INSTANTIATE_TEST_SUITE_P(Rows, ExtrasTest, testing::ValuesIn(ExtrasRows), RowName{});

struct ImageHostRow {
    const char* name;
    std::function<void(SimulatedService::ServedImage&)> change;
    Variant asked;
    bool signedRequest;
    int status;              // of the answer
    const char* contentType; // "": none checked
    // 0 stands for the size of the body that arrived. Type and length are compared only for a 200,
    // so the values in the 403 and 404 rows are not used.
    qint64 contentLength;    // -1: none announced
    enum class Body { Asked, Webp, Html, HalfOfAsked, None } body;
};

using Body = ImageHostRow::Body;
using Host = SimulatedService::ImageHost;

// The `change` of a row touches one image's settings. In the row that is cut short the answer is
// still a 200 of the right type with no length announced, so only the bytes show that half is
// missing.
const ImageHostRow ImageHostRows[] = {
    {"first address missing", [](auto& image) { image.missing = {Variant::Webp}; }, Variant::Webp, true, 404,
     "", -1, Body::None},
    {"second address after a missing first", [](auto& image) { image.missing = {Variant::Webp}; },
     Variant::Jpeg, true, 200, "image/jpeg", 0, Body::Asked},
    {"html host", [](auto& image) { image.host = Host::Html; }, Variant::Jpeg, true, 200,
     "text/html; charset=utf-8", 0, Body::Html},
    {"webp labelled jpeg", [](auto& image) { image.host = Host::WebpAsJpeg; }, Variant::Jpeg, true, 200,
     "image/jpeg", 0, Body::Webp},
    {"unsized", [](auto& image) { image.host = Host::Unsized; }, Variant::Heic, true, 200, "image/heic", -1,
     Body::Asked},
    {"cut short", [](auto& image) { image.host = Host::CutShort; }, Variant::Jpeg, true, 200, "image/jpeg",
     -1, Body::HalfOfAsked},
    {"without its signature", [](auto&) {}, Variant::Jpeg, false, 403, "", -1, Body::None},
};

class ImageHostTest : public testing::TestWithParam<ImageHostRow> {};

TEST_P(ImageHostTest, AnswersAsTold) {
    const ImageHostRow& row = GetParam();
    SimulatedService service;
    SimulatedService::Item post{PostId, {}};
    post.images.resize(2);
    // Only the second image is changed. The first keeps its defaults and is fetched at the end to
    // show that the settings belong to a single image.
    row.change(post.images[1]);
    service.AddItem(post);
    QString url = service.ImageUrl(PostId, 1, row.asked);
    if (!row.signedRequest)
        url = url.section(u'?', 0, 0);

    const auto fetcher = FetcherFor(service);
    const Fetched fetched = Fetch(*fetcher, url);
    EXPECT_EQ(fetched.status, row.status);
    const QByteArray bytes = service.ImageBytes(PostId, 1, row.asked);
    switch (row.body) {
    case Body::Asked:
        EXPECT_EQ(fetched.bytes, bytes);
        break;
    case Body::Webp:
        EXPECT_EQ(fetched.bytes, service.ImageBytes(PostId, 1, Variant::Webp));
        EXPECT_TRUE(fetched.bytes.startsWith("RIFF"));
        break;
    case Body::Html:
        EXPECT_TRUE(fetched.bytes.startsWith("<!DOCTYPE html>"));
        break;
    case Body::HalfOfAsked:
        // The half is rounded down: of 3001 bytes, 1500 would arrive.
        EXPECT_EQ(fetched.bytes, bytes.first(bytes.size() / 2));
        break;
    case Body::None:
        EXPECT_TRUE(fetched.bytes.isEmpty());
        break;
    }
    if (row.status == 200) {
        EXPECT_EQ(fetched.head.contentType, row.contentType);
        EXPECT_EQ(fetched.head.contentLength,
                  row.contentLength == 0 ? fetched.bytes.size() : row.contentLength);
    }
    // The other image is untouched.
    EXPECT_EQ(Fetch(*fetcher, service.ImageUrl(PostId, 0, row.asked)).bytes,
              service.ImageBytes(PostId, 0, row.asked));
}

INSTANTIATE_TEST_SUITE_P(Rows, ImageHostTest, testing::ValuesIn(ImageHostRows), RowName{});

TEST(SimulatedPosts, MissingClipAndRenditionAnswer404) {
    SimulatedService service;
    SimulatedService::Item post = LivePost();
    post.images[1].clipMissing = true;
    post.renditions = SimulatedService::DefaultLadder();
    post.renditions[SimulatedService::Ladder1080H265].missing = true;
    service.AddItem(post);
    const auto fetcher = FetcherFor(service);
    EXPECT_EQ(Fetch(*fetcher, service.ClipUrl(PostId, 1)).status, 404);
    // Every address of the missing rendition must fail, so that trying the next one in the list
    // does not help.
    for (const QString& url : service.RenditionUrls(PostId, SimulatedService::Ladder1080H265))
        EXPECT_EQ(Fetch(*fetcher, url).status, 404);
    // The neighbouring rendition still serves its file, so the 404 belongs to the one marked
    // missing and not to the whole post.
    EXPECT_EQ(Fetch(*fetcher, service.RenditionUrls(PostId, SimulatedService::Ladder1080H264).value(0)).bytes,
              service.RenditionBytes(PostId, SimulatedService::Ladder1080H264));
}

} // namespace
} // namespace mirelo::test
