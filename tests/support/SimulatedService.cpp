/*
 * Plays the parts of a short-video service on four local TLS servers, so that a client can be run
 * from share link to finished file. AddItem fills in the item, registers its files by path and
 * returns a link; the share host redirects that link to the page host, whose JSON names addresses
 * on the play and file hosts. Those addresses are computed from the item's id by the same helpers
 * wherever they are needed, so JSON, routes and test expectations agree. Items, routes, modes and
 * hooks are shared between tests and handlers under m_mutex, which is released before a helper
 * that locks it again is called.
 */
#include "support/SimulatedService.h"

#include "support/MediaBytes.h"
#include "support/VideoBytes.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <algorithm>

namespace mirelo::test {

namespace {

constexpr QByteArrayView PagePrefix = "/share/video/";
constexpr QByteArrayView ItemInfoPath = ItemInfoRoute;
// A bare member without a comma on either side: whoever appends it writes the comma before it and
// the closing brace after it.
const QByteArray AnswerExtra =
    R"("extra":{"now":1593155123000,"logid":"202006261545230100140470960D0A5C3D"})";
constexpr QByteArrayView PlayPath = "/aweme/v1/play/";
constexpr QByteArrayView WatermarkedPlayPath = "/aweme/v1/playwm/";
// Put before an item's id in play addresses. PlayAnswer strips it again to find the item, so both
// sides must use the same text.
constexpr QByteArrayView VideoIdPrefix = "v0200f";
// Handed out by ShareAnswer as a cookie and demanded by the item info route in PageAnswer, which
// is how a test sees that the client came through the link and kept its cookies.
const QByteArray CookieValue = "6843223095384467981";

// The options hold only the address of the certificate, so the object that owns it has to outlive
// their use.
ServerOptions TlsWith(const TestCertificates& certificates) {
    ServerOptions options;
    options.certificate = &certificates.Server();
    return options;
}

// A JSON string literal written the way the service writes it: "/" as "\/", "&" as "\u0026".
QByteArray JsonText(const QByteArray& text) {
    QByteArray out = "\"";
    for (const char c : text) {
        if (c == '/')
            out += "\\/";
        else if (c == '&')
            out += "\\u0026";
        else if (c == '"' || c == '\\')
            out += QByteArray("\\") + c;
        else if (static_cast<unsigned char>(c) < 0x20)
            out += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out + '"';
}

// The title goes into the markup unescaped, so callers pass plain text. The status is 200 even
// where the page stands for a failure; a client has to notice the content type or the body.
Answer Html(const QByteArray& title) {
    return Answer::WithBody(200,
                            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
                                "</title></head><body><div id=\"root\"></div></body></html>",
                            {"Content-Type: text/html; charset=utf-8", "Server: Tengine"});
}

Answer Status(int status) {
    return Answer::WithBody(status, {}, {"Server: Tengine"});
}

// A number drawn from `text` that stays the same from run to run (qHash does not), to seed generated files.
unsigned SeedOf(const QByteArray& text) {
    // The first four digest bytes are read in a fixed byte order, so the seed is the same on every
    // platform. Clearing the top bit keeps it at 2147483647 or less, which leaves room to add the
    // small offsets of AddItem without wrapping round.
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Md5);
    return qFromBigEndian<quint32>(digest.constData()) & 0x7fffffffu;
}

// `length` hex digits drawn from `text`: the file host's path pieces.
QByteArray HexOf(const QByteArray& text, int length = 32) {
    // SHA-256 gives 64 hex digits, so a length above 64 still yields 64.
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(length);
}

// An x-signature value as the image host writes it: base64 with "+", "/" and "=" percent-encoded.
QByteArray SignatureOf(const QByteArray& text) {
    // The 20 digest bytes become 28 base64 characters, the last of them "=". The encoded form is
    // also the one that is compared later: QueryValue does not decode, so the address and the
    // route must both hold "%3D" rather than "=".
    return QCryptographicHash::hash(text, QCryptographicHash::Sha1)
        .toBase64()
        .replace("+", "%2B")
        .replace("/", "%2F")
        .replace("=", "%3D");
}

// The format a file's first bytes show, as the address's extension and the answer's Content-Type.
struct FileKind {
    QByteArray extension;
    QByteArray contentType;
};

// Both RIFF files and ISO media files carry their format name at byte 8, so one slice serves both
// checks. An MP3 without an ID3 tag is known by its eleven set sync bits: FF FB passes because FB
// & E0 is E0, while a JPEG's FF D8 does not, as D8 & E0 is C0. Short, empty or unknown bytes end
// up as MP4.
FileKind KindOf(const QByteArray& bytes) {
    const QByteArray brand = bytes.mid(8, 4);
    if (bytes.startsWith("\xff\xd8\xff"))
        return {"jpeg", "image/jpeg"};
    if (bytes.startsWith("\x89PNG"))
        return {"png", "image/png"};
    if (bytes.startsWith("RIFF") && brand == "WEBP")
        return {"webp", "image/webp"};
    if (bytes.startsWith("ID3") || (bytes.size() > 1 && bytes[0] == '\xff' && (bytes[1] & 0xe0) == 0xe0))
        return {"mp3", "audio/mpeg"};
    if (bytes.mid(4, 4) == "ftyp" && (brand == "heic" || brand == "heix" || brand == "mif1"))
        return {"heic", "image/heic"};
    if (bytes.mid(4, 4) == "ftyp" && brand == "M4A ")
        return {"m4a", "audio/mp4"};
    return {"mp4", "video/mp4"};
}

constexpr QByteArrayView ImageHostPath = "/tos-cn-i-0813/";
constexpr QByteArrayView CoverHostPath = "/tos-cn-p-0015/";
constexpr QByteArrayView MusicPath = "/obj/ies-music/";
const QByteArray Expires = "1767225600";

// The query of a signed address on the image host.
QByteArray SignedQuery(const QByteArray& signature, const QByteArray& scene, const QByteArray& tag) {
    // The signature is inserted as it stands, so it must already be percent-encoded. Of this query
    // the file host checks only x-signature; the rest is there to give the address its usual
    // shape.
    return "?x-expires=" + Expires + "&x-signature=" + signature +
           "&from=327834062&s=PackSourceEnum_AWEME_DETAIL&se=false&sc=" + scene + "&biz_tag=" + tag +
           "&l=20261215190008A1B2C3D4E5F60718293A";
}

// One letter and 31 hex digits make 32 characters. The same piece is used for the three variants
// and the watermarked copy of an image; what follows it in the path tells them apart.
QByteArray ImageUri(const QByteArray& id, int image) {
    return "o" + HexOf(id + "/image/" + QByteArray::number(image), 31);
}

// Shared by the three variants of an image, since the variant is not part of the hashed text. The
// watermarked copy hashes a different text and so needs its own signature.
QByteArray ImageSignature(const QByteArray& id, int image) {
    return SignatureOf(id + "/image/" + QByteArray::number(image));
}

const char* VariantExtension(SimulatedService::ImageVariant variant) {
    switch (variant) {
    case SimulatedService::ImageVariant::Webp:
        return "webp";
    case SimulatedService::ImageVariant::Jpeg:
        return "jpeg";
    case SimulatedService::ImageVariant::Heic:
        return "heic";
    }
    return "";
}

// The order in which addresses appear in the JSON and in ImageUrls. ImageUrl picks from that list
// with the enumerator's number, so this order must follow the values of the enum.
constexpr SimulatedService::ImageVariant ImageVariants[] = {SimulatedService::ImageVariant::Webp,
                                                            SimulatedService::ImageVariant::Jpeg,
                                                            SimulatedService::ImageVariant::Heic};

// The extension names the variant that was asked for, not the bytes that will come: a WebpAsJpeg
// image keeps its three ordinary addresses.
QByteArray ImageTarget(const QByteArray& id, int image, SimulatedService::ImageVariant variant) {
    return ImageHostPath.toByteArray() + ImageUri(id, image) + "~tplv-dy-aweme-images:q75." +
           VariantExtension(variant) + SignedQuery(ImageSignature(id, image), "image", "aweme_images");
}

// The extension is read from the bytes, so they have to be final before this is called. Different
// bytes of another format would give another path, and the registered route would no longer be
// found.
QByteArray WatermarkedTarget(const QByteArray& id, int image, const QByteArray& bytes) {
    return ImageHostPath.toByteArray() + ImageUri(id, image) + "~tplv-dy-aweme-images-v2:3000:3000:q75." +
           KindOf(bytes).extension +
           SignedQuery(SignatureOf(id + "/watermarked/" + QByteArray::number(image)), "image",
                       "aweme_images");
}

// An address of a video on the file host, as the answer's play addresses of renditions and clips look.
QByteArray VideoFileTarget(const QByteArray& key, const QByteArray& folder, qint64 bitRate) {
    // Whole kilobits, rounded down: a bit rate of 1021734 appears as 1021 in both br and bt.
    const QByteArray kbps = QByteArray::number(bitRate / 1000);
    // The folder is hashed into the first piece as well as written out, so the same key in two
    // folders gives two distinct paths. No signature is included, and the file host serves these
    // addresses whatever their query says.
    return "/" + HexOf(key + folder) + "/6770d800/video/tos/cn/" + folder + "/" + HexOf(key, 32) +
           "/?a=6383&ch=26&cr=3&dr=0&lr=all&cd=0%7C0%7C0%7C3&cv=1&br=" + kbps + "&bt=" + kbps +
           "&cs=0&ds=4&ft=LjhJE8cI9xzMx~X8hZ.C_bAja-oOT&mime_type=video_mp4&qs=0&rc=" +
           HexOf(key + "rc", 24) + "&btag=80000e00028000&l=20261215190008A1B2C3D4E5F60718293A";
}

QByteArray ClipKey(const QByteArray& id, int image) {
    return "v0d00fg10000" + HexOf(id + "/clip/" + QByteArray::number(image), 20);
}

QByteArray ClipTarget(const QByteArray& id, int image) {
    return VideoFileTarget(ClipKey(id, image), "tos-cn-ve-15", 1200000);
}

QByteArray RenditionKey(const QByteArray& id, int rendition,
                        const SimulatedService::ServedRendition& served) {
    // The resolution is the shorter side, so portrait and landscape are named alike: 1080 by 1920
    // gives 1080p. The second entry of DefaultLadder ends in _bytevc1_1080p_2106913_1. The closing
    // index keeps two otherwise equal renditions apart.
    return VideoIdPrefix.toByteArray() + "g10000" + HexOf(id + "/rendition", 20) + "_" + served.codec + "_" +
           QByteArray::number(std::min(served.width, served.height)) + "p_" +
           QByteArray::number(served.bitRate) + "_" + QByteArray::number(rendition);
}

// Two lines of the service's video CDN, as the answer lists them for every rendition.
QList<QByteArray> RenditionTargets(const QByteArray& id, int rendition,
                                   const SimulatedService::ServedRendition& served) {
    // Both addresses are built from one key and differ only by folder. AddItem registers the same
    // bytes under each, so a client may use either.
    const QByteArray key = RenditionKey(id, rendition, served);
    return {VideoFileTarget(key, "tos-cn-ve-15c001-alinc2", served.bitRate),
            VideoFileTarget(key, "tos-cn-ve-15", served.bitRate)};
}

QByteArray CoverTarget(const QByteArray& id, SimulatedService::CoverField field, const QByteArray& bytes) {
    // The two fields share the hashed piece of the path and are told apart by the template after
    // it, the signature and the scene. As with the watermarked image, the extension follows the
    // bytes.
    const bool origin = field == SimulatedService::CoverField::Origin;
    return CoverHostPath.toByteArray() + HexOf(id + "/cover", 32) +
           (origin ? "~tplv-dy-360p." : "~tplv-dy-cropcenter:323:430.") + KindOf(bytes).extension +
           SignedQuery(SignatureOf(id + (origin ? "/origin_cover" : "/cover")),
                       origin ? "origin_cover" : "cover", "aweme_video");
}

QByteArray MusicId(const QByteArray& id) {
    // The seed has at most ten digits, so padding to 18 and the leading 7 always give 19 digits.
    // MusicJson also writes this as a bare JSON number, and a value just above 7000000000000000000
    // still fits a signed 64-bit integer.
    return "7" + QByteArray::number(SeedOf(id + "/music")).rightJustified(18, '0');
}

QByteArray MusicTarget(const QByteArray& id, const QByteArray& bytes) {
    return MusicPath.toByteArray() + MusicId(id) + "." + KindOf(bytes).extension;
}

QByteArray SoundtrackTarget(const QByteArray& id) {
    return MusicPath.toByteArray() + "slides-" + HexOf(id + "/slides", 24) + ".m4a";
}

QByteArray GeneratedSoundtrack(const QByteArray& id) {
    // Built again from the id on each call instead of being stored in the Item. AddItem and
    // SoundtrackBytes agree only as long as the same seed and size give the same file.
    return MakeM4a(SeedOf(id + "/slides"), 4096);
}

// A loopback port that nothing listens at: a connection there is refused at once.
int ClosedPort() {
    // The port number has to be read before Stop, while the server still holds it.
    ScriptedServer gone;
    const int port = gone.Port();
    gone.Stop();
    return port;
}

} // namespace

// Everything before the first "?". File routes are keyed and looked up by this form, so a client
// that alters the query still reaches the same file.
QByteArray TargetPath(const QByteArray& target) {
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

// Returns the raw text, without percent-decoding, of the first pair with this key. A key that is
// absent, has no "=" or has nothing after it gives the same empty result, so callers cannot tell
// these cases apart.
QByteArray QueryValue(const QByteArray& target, const QByteArray& key) {
    const qsizetype query = target.indexOf('?');
    if (query < 0)
        return {};
    for (const QByteArray& pair : target.mid(query + 1).split('&')) {
        // Splitting at the first "=" leaves later ones in the value: a=b=c gives b=c for the key
        // a.
        const qsizetype equals = pair.indexOf('=');
        if (pair.left(equals < 0 ? pair.size() : equals) == key)
            return equals < 0 ? QByteArray() : pair.mid(equals + 1);
    }
    return {};
}

// The four hosts use the same server certificate, so the one CA file handed out by Settings is
// enough for a client to accept them. The handlers capture this and reach into its members, which
// ties their life to that of the object.
SimulatedService::SimulatedService(const TestCertificates& certificates)
    : m_certificates(certificates), m_closedPort(ClosedPort()), m_share(TlsWith(certificates)),
      m_pages(TlsWith(certificates)), m_play(TlsWith(certificates)), m_files(TlsWith(certificates)) {
    m_share.SetHandler([this](const ReceivedRequest& request) { return ShareAnswer(request); });
    m_pages.SetHandler([this](const ReceivedRequest& request) { return PageAnswer(request); });
    m_play.SetHandler([this](const ReceivedRequest& request) { return PlayAnswer(request); });
    m_files.SetHandler([this](const ReceivedRequest& request) { return FileAnswer(request); });
}

SimulatedService::~SimulatedService() {
    // Stop every host before the handlers' state goes.
    m_share.Stop();
    m_pages.Stop();
    m_play.Stop();
    m_files.Stop();
}

// Deliberately unsorted: neither resolution nor bit rate rises steadily along the list, and two
// entries share 1080p with different codecs, so taking the first or the last entry is not the same
// as choosing the best. The empty videos are generated by AddItem.
std::vector<SimulatedService::ServedRendition> SimulatedService::DefaultLadder() {
    return {
        {.gearName = "normal_720_0",
         .bitRate = 1021734,
         .fps = 30,
         .codec = "h264",
         .width = 720,
         .height = 1280,
         .video = {},
         .missing = false},
        {.gearName = "1080_60_1",
         .bitRate = 2106913,
         .fps = 60,
         .codec = "bytevc1",
         .width = 1080,
         .height = 1920,
         .video = {},
         .missing = false},
        {.gearName = "2160_2_2",
         .bitRate = 6354120,
         .fps = 30,
         .codec = "bytevc2",
         .width = 2160,
         .height = 3840,
         .video = {},
         .missing = false},
        {.gearName = "normal_1080_0",
         .bitRate = 2480562,
         .fps = 30,
         .codec = "h264",
         .width = 1080,
         .height = 1920,
         .video = {},
         .missing = false},
    };
}

// Gives path and query only; ShareAnswer puts the page host in front. ByKind is resolved first, so
// the code below deals with a concrete page: a note for a post, meaning an item with images, and a
// video otherwise.
QString SimulatedService::SharePath(const QByteArray& id, SharePage page, bool post) const {
    if (page == SharePage::ByKind)
        page = post ? SharePage::Note : SharePage::Video;
    if (page == SharePage::Video)
        return QString::fromLatin1(PagePrefix.toByteArray() + id +
                                   "/?region=CN&mid=6798372047621360396&u_code=15b9142gf&titleType=title"
                                   "&utm_source=copy&utm_campaign=client_share&utm_medium=android&app=aweme");
    return QString::fromLatin1((page == SharePage::Note ? "/share/note/" : "/share/slides/") + id +
                               "/?region=CN&mid=7292847010483144458&u_code=15b9142gf&did=MS4wLjABAAAA"
                               "&with_sec_did=1&titleType=title&schema_type=37&from_ssr=1"
                               "&utm_source=copy&utm_campaign=client_share&utm_medium=android&app=aweme");
}

// Works on its own copy of the item in three steps: fill what is empty, register the files, then
// store the item and its share code. The filling has to come first because several addresses take
// their extension from the bytes.
QString SimulatedService::AddItem(Item item) {
    // A copy, not a reference: item is moved into m_items at the end, while id is still needed as
    // its key.
    const QByteArray id = item.id;
    // A number below 100000000 takes at most six digits in base 36. Since qHash may differ from
    // run to run, so may the code, and tests should use the returned link instead of writing one
    // down. The prefix keeps it apart from the "pg" codes of AddShareLink.
    const QByteArray code = "iJ" + QByteArray::number(qHash(id) % 100000000, 36) + "x";
    // What a test left empty, made from the id so that no two files of the service are alike.
    const unsigned seed = SeedOf(id);
    for (size_t n = 0; n < item.images.size(); ++n) {
        ServedImage& image = item.images[n];
        // A stride of 16 leaves room for the four seeds an image uses: the first image takes seed
        // + 1 to seed + 4, the second seed + 17 to seed + 20. Renditions start at seed + 200,
        // covers at seed + 300.
        const unsigned at = seed + 16 * static_cast<unsigned>(n);
        const qsizetype extra = 37 * static_cast<qsizetype>(n);
        if (image.webp.isEmpty())
            image.webp = MakeWebp(at + 1, 2000 + extra);
        if (image.jpeg.isEmpty())
            image.jpeg = MakeJpeg(at + 2, 2400 + extra);
        if (image.heic.isEmpty())
            image.heic = MakeHeic(at + 3, 2200 + extra);
        if (image.watermarked.isEmpty())
            image.watermarked = MakeJpeg(at + 4, 2600 + extra);
    }
    // Only renditions without bytes are generated, each with its own length argument and seed, so
    // a test can tell from the bytes which one the client fetched.
    for (size_t n = 0; n < item.renditions.size(); ++n) {
        if (item.renditions[n].video.isEmpty())
            item.renditions[n].video =
                MakeVideo(20000 + 1000 * static_cast<qsizetype>(n), seed + 200 + static_cast<unsigned>(n));
    }
    if (item.originCover.isEmpty())
        item.originCover = MakeJpeg(seed + 300, 3000);
    if (item.cover.isEmpty())
        item.cover = MakeJpeg(seed + 301, 1500);
    // The item's own video is not filled in here: FileAnswer serves it exactly as the test gave
    // it, even when it is empty.
    if (item.music.isEmpty())
        item.music = MakeMp3(seed + 302);

    // Taken only now, as the generation above touches nothing shared. It is held to the end, so a
    // request sees the item's routes, share code and entry together or not at all. AddFileRoute
    // relies on this lock, and FileUrl or FindItem, which take it themselves, must not be called
    // from here on.
    std::lock_guard lock(m_mutex);
    for (size_t n = 0; n < item.images.size(); ++n) {
        const ServedImage& image = item.images[n];
        const int place = static_cast<int>(n);
        for (const ImageVariant variant : ImageVariants) {
            // A route is registered even for a missing variant. The JSON goes on listing the
            // address, and the file host answers it with 404.
            FileRoute route{.bytes = {},
                            .signature = ImageSignature(id, place),
                            .host = image.host,
                            .missing = image.missing.contains(variant),
                            .contentType = {}};
            switch (variant) {
            case ImageVariant::Webp:
                route.bytes = image.webp;
                break;
            case ImageVariant::Jpeg:
                route.bytes = image.jpeg;
                break;
            case ImageVariant::Heic:
                route.bytes = image.heic;
                break;
            }
            // Overrides the choice above: whichever of the three addresses is asked for, WebP
            // bytes come back labelled as JPEG. Setting contentType is what makes the label
            // differ, since FileAnswer otherwise derives it from the bytes.
            if (image.host == ImageHost::WebpAsJpeg) {
                route.bytes = image.webp;
                route.contentType = "image/jpeg";
            }
            AddFileRoute(ImageTarget(id, place, variant), route);
        }
        // The image's host setting is not applied here, so the watermarked copy is served normally
        // even where the plain addresses fail. Its signature is read back from the finished
        // address, which spares computing it a second time.
        const QByteArray watermarked = WatermarkedTarget(id, place, image.watermarked);
        AddFileRoute(watermarked, {.bytes = image.watermarked,
                                   .signature = QueryValue(watermarked, "x-signature"),
                                   .host = ImageHost::Serves,
                                   .missing = false,
                                   .contentType = {}});
        // Clips get a route only where the test supplied one; none is generated. The empty
        // signature means that the address works with any query.
        if (!image.clip.isEmpty())
            AddFileRoute(ClipTarget(id, place), {.bytes = image.clip,
                                                 .signature = {},
                                                 .host = ImageHost::Serves,
                                                 .missing = image.clipMissing,
                                                 .contentType = {}});
    }
    for (size_t n = 0; n < item.renditions.size(); ++n) {
        const ServedRendition& rendition = item.renditions[n];
        // Both addresses of a rendition share one missing flag, so marking it removes the
        // rendition altogether, not just one line of the CDN.
        for (const QByteArray& target : RenditionTargets(id, static_cast<int>(n), rendition))
            AddFileRoute(target, {.bytes = rendition.video,
                                  .signature = {},
                                  .host = ImageHost::Serves,
                                  .missing = rendition.missing,
                                  .contentType = {}});
    }
    // Registered whatever the listing settings say. Those only decide what the JSON shows, so a
    // cover left out of it can still be fetched by address.
    for (const CoverField field : {CoverField::Origin, CoverField::Plain}) {
        const QByteArray& bytes = field == CoverField::Origin ? item.originCover : item.cover;
        const QByteArray target = CoverTarget(id, field, bytes);
        AddFileRoute(target, {.bytes = bytes,
                              .signature = QueryValue(target, "x-signature"),
                              .host = ImageHost::Serves,
                              .missing = false,
                              .contentType = {}});
    }
    AddFileRoute(MusicTarget(id, item.music), {.bytes = item.music,
                                               .signature = {},
                                               .host = ImageHost::Serves,
                                               .missing = false,
                                               .contentType = {}});
    // Only posts have a soundtrack; VideoJson lists it as their play address.
    if (!item.images.empty())
        AddFileRoute(SoundtrackTarget(id), {.bytes = GeneratedSoundtrack(id),
                                            .signature = {},
                                            .host = ImageHost::Serves,
                                            .missing = false,
                                            .contentType = {}});
    // Has to come before the move below, as it still reads the item's share page and images.
    m_shareTargets.insert(code, SharePath(id, item.share, !item.images.empty()).toLatin1());
    m_items.insert(id, std::move(item));
    return m_share.Url(u"/"_qs + QString::fromLatin1(code) + u"/"_qs);
}

// The caller must hold m_mutex, as this does not take it. The query is dropped from the key; a
// signature that matters has to be passed in the route.
void SimulatedService::AddFileRoute(const QByteArray& target, FileRoute route) {
    m_fileRoutes.insert(TargetPath(target), std::move(route));
}

// Links a code to any page path, whether or not an item belongs to it. Numbering by the current
// size works because entries are only added here: with two links present the new code is pg2.
QString SimulatedService::AddShareLink(const QByteArray& pagePath) {
    std::lock_guard lock(m_mutex);
    const QByteArray code = "pg" + QByteArray::number(m_shareTargets.size());
    m_shareTargets.insert(code, pagePath);
    return m_share.Url(u"/"_qs + QString::fromLatin1(code) + u"/"_qs);
}

// The lock is taken twice in turn, once by FindItem and once by the other overload, never nested.
// An unknown id counts as a video when the page is ByKind.
QString SimulatedService::AddShareLink(const QByteArray& id, SharePage page) {
    const std::optional<Item> item = FindItem(id);
    return AddShareLink(SharePath(id, page, item && !item->images.empty()).toLatin1());
}

// Returns a copy, so callers can go on using the item after the lock is released, even while
// another one is added.
std::optional<SimulatedService::Item> SimulatedService::FindItem(const QByteArray& id) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_items.constFind(id);
    if (found == m_items.constEnd())
        return std::nullopt;
    return *found;
}

// Ends in "item_ids=" so that the client only has to append the id.
QString SimulatedService::Endpoint() const {
    return m_pages.Url(QString::fromLatin1(ItemInfoPath) + u"?item_ids="_qs);
}

QString SimulatedService::CaFile() const {
    return m_certificates.CaFile();
}

// Points a job at the simulated page host and its CA; other settings keep their defaults.
JobSettings SimulatedService::Settings() const {
    JobSettings settings;
    settings.endpoint = Endpoint();
    settings.caFile = CaFile();
    return settings;
}

// The address the item JSON gives for a video. The play host answers this path with 404, so a
// client that requests it unchanged gets no file.
QString SimulatedService::PlayAddress(const QByteArray& id) const {
    return m_play.Url(QString::fromLatin1(WatermarkedPlayPath) + u"?video_id="_qs +
                      QString::fromLatin1(VideoIdPrefix.toByteArray() + id) + u"&ratio=720p&line=0"_qs);
}

// The form that PlayAnswer accepts. It asks for 1080p, so it redirects only for an item whose
// ratio is also 1080p.
QString SimulatedService::CleanPlayAddress(const QByteArray& id) const {
    return m_play.Url(QString::fromLatin1(PlayPath) + u"?video_id="_qs +
                      QString::fromLatin1(VideoIdPrefix.toByteArray() + id) + u"&ratio=1080p&line=0"_qs);
}

// Holds the id in plain form. No route is stored for this path: FileAnswer compares it with the
// path of each item in turn, and CompleteDownloads uses it to recognise the requests.
QByteArray SimulatedService::MediaTarget(const QByteArray& id) const {
    return "/tos-cn-ve-15/" + id +
           "/video.mp4?a=1128&br=2048&bt=1024&cr=0&cs=0&dr=0&ds=3&er=&l=20200626&lr="
           "&mime_type=video_mp4&qs=0&rc=amZnbGQ8OzM&vl=&vr=";
}

QString SimulatedService::VideoUrl(const QByteArray& id) const {
    return FileHostBase() + QString::fromLatin1(MediaTarget(id));
}

// Takes m_mutex, and so do FileUrl and VideoUrl through it; none of them may be called with the
// lock held.
QString SimulatedService::FileHostBase() const {
    std::lock_guard lock(m_mutex);
    if (!m_fileHostBase.isEmpty())
        return m_fileHostBase;
    // The final slash is cut off because targets begin with one. A base given to SetFileHostBase
    // must leave it out as well.
    QString base = m_files.Url(u"/"_qs);
    base.chop(1);
    return base;
}

// The id selects the content while awemeId is what the JSON claims, so a test can have an answer
// name another item. An unknown id gives an empty text, which leaves an empty list in the answers
// that wrap it in brackets.
QByteArray SimulatedService::ItemJson(const QByteArray& id, const QByteArray& awemeId) const {
    const std::optional<Item> item = FindItem(id);
    if (!item)
        return {};
    return ItemJsonOf(*item, awemeId);
}

// Takes the item itself instead of looking it up, so items that were never added, such as the
// neighbours in the feed, can be written too.
QByteArray SimulatedService::ItemJsonOf(const Item& found, const QByteArray& awemeId) const {
    const QByteArray& id = found.id;
    // One clip among the images is enough to change the type: 0 is written for a video, 2 for a
    // post of still images and 68 for a post with at least one clip.
    bool live = false;
    for (const ServedImage& image : found.images)
        live = live || !image.clip.isEmpty();
    const QByteArray awemeType = found.images.empty() ? "0" : live ? "68" : "2";
    // MusicJson and VideoJson bring their own trailing comma. That lets the music member vanish
    // completely without leaving a stray comma behind.
    return R"({"aweme_id":)" + JsonText(awemeId) + R"(,"desc":)" + JsonText(found.desc.toUtf8()) +
           R"(,"create_time":1593155000,"author":{"uid":"84937265012",)"
           R"("short_id":"1398862","nickname":"小雨","signature":"","avatar_larger":{"uri":"1080x1080\/)"
           R"(aweme-avatar\/tos-cn-i-0813_5e6b","url_list":["https:\/\/p3-dy.byteimg.com\/aweme\/)"
           R"(1080x1080\/aweme-avatar\/tos-cn-i-0813_5e6b.jpeg?from=4010531038"]}},)" +
           MusicJson(found) + VideoJson(found) + R"("statistics":{"aweme_id":)" + JsonText(awemeId) +
           R"(,"comment_count":12,"digg_count":345,"play_count":0,"share_count":6},"share_url":)" +
           JsonText("https://www.iesdouyin.com/share/" +
                    QByteArray(found.images.empty() ? "video/" : "note/") + id +
                    "/?region=&mid=6843223155354668813&u_code=") +
           R"(,"aweme_type":)" + awemeType + R"(,"images":)" + ImagesJson(found) +
           R"(,"long_video":null,"is_preview":0,"risk_infos":{"warn":false,"type":0,"content":""}})";
}

QString SimulatedService::FileUrl(const QByteArray& target) const {
    return FileHostBase() + QString::fromLatin1(target);
}

// Three outcomes: Absent drops the whole member, Addresses lists one address, and the remaining
// setting keeps the member with an empty uri and an empty list.
QByteArray SimulatedService::MusicJson(const Item& item) const {
    if (item.musicListing == Listing::Absent)
        return {};
    const QByteArray url = item.musicListing == Listing::Addresses
                               ? JsonText(FileUrl(MusicTarget(item.id, item.music)).toUtf8())
                               : QByteArray();
    return R"("music":{"id":)" + MusicId(item.id) + R"(,"id_str":")" + MusicId(item.id) + R"(","title":)" +
           JsonText(item.musicTitle.toUtf8()) + R"(,"author":)" + JsonText(item.musicAuthor.toUtf8()) +
           R"(,"duration":15,"play_url":{"uri":)" + (url.isEmpty() ? QByteArray(R"("")") : url) +
           R"(,"url_list":[)" + url + R"(],"width":720,"height":720}},)";
}

QByteArray SimulatedService::VideoJson(const Item& item) const {
    const QByteArray& id = item.id;
    const QByteArray vid = VideoIdPrefix.toByteArray() + id;
    QByteArray json = R"("video":{"play_addr":)";
    // For a post the play address leads to the soundtrack, in uri as well as in the list. A client
    // that treats it as a video would save an audio file.
    if (item.images.empty()) {
        json += R"({"uri":")" + vid + R"(","url_list":[)" + JsonText(PlayAddress(id).toUtf8()) + "]}";
    } else {
        const QByteArray soundtrack = JsonText(FileUrl(SoundtrackTarget(id)).toUtf8());
        json += R"({"uri":)" + soundtrack + R"(,"url_list":[)" + soundtrack + "]}";
    }
    // Begins with a comma because play_addr always stands before it. Like the music, a cover can
    // be absent, listed with an address, or present with an empty list; here the uri stays filled
    // in the last case.
    const auto cover = [&](const char* name, Listing listing, CoverField field, const QByteArray& bytes) {
        if (listing == Listing::Absent)
            return QByteArray();
        const QByteArray url = listing == Listing::Addresses
                                   ? JsonText(FileUrl(CoverTarget(id, field, bytes)).toUtf8())
                                   : QByteArray();
        return ",\"" + QByteArray(name) + R"(":{"uri":"tos-cn-p-0015\/)" + HexOf(id + "/cover", 32) +
               R"(","url_list":[)" + url + R"(],"width":720,"height":720})";
    };
    json += cover("cover", item.coverListing, CoverField::Plain, item.cover);
    json += cover("origin_cover", item.originCoverListing, CoverField::Origin, item.originCover);
    // Without renditions the bit_rate member is left out altogether, not written as an empty list.
    if (!item.renditions.empty()) {
        json += R"(,"bit_rate":[)";
        for (size_t n = 0; n < item.renditions.size(); ++n) {
            const ServedRendition& rendition = item.renditions[n];
            const QByteArray key = RenditionKey(id, static_cast<int>(n), rendition);
            // Only bytevc1 sets the two flags. A bytevc2 rendition carries 0 in both, just as h264
            // does, so the flags alone do not separate those two.
            const QByteArray h265 = rendition.codec == "bytevc1" ? "1" : "0";
            QByteArray urls;
            for (const QByteArray& target : RenditionTargets(id, static_cast<int>(n), rendition))
                urls += (urls.isEmpty() ? "" : ",") + JsonText(FileUrl(target).toUtf8());
            // The size and hash are taken from the bytes the file host will serve, so a client may
            // check its download against them. The quality number is just 10 plus the position:
            // the third entry gets 12.
            json += QByteArray(n == 0 ? "" : ",") + R"({"gear_name":)" + JsonText(rendition.gearName) +
                    R"(,"quality_type":)" + QByteArray::number(10 + n) + R"(,"bit_rate":)" +
                    QByteArray::number(rendition.bitRate) + R"(,"play_addr":{"uri":")" + key +
                    R"(","url_list":[)" + urls + R"(],"width":)" + QByteArray::number(rendition.width) +
                    R"(,"height":)" + QByteArray::number(rendition.height) + R"(,"url_key":")" + key +
                    R"(","data_size":)" + QByteArray::number(rendition.video.size()) + R"(,"file_hash":")" +
                    HexOf(rendition.video) + R"("},"is_h265":)" + h265 + R"(,"is_bytevc1":)" + h265 +
                    R"(,"HDR_type":"","HDR_bit":"","FPS":)" + QByteArray::number(rendition.fps) +
                    R"(,"video_extra":"{\"PktOffsetMap\":\"\",\"mvmaf\":\"\"}"})";
        }
        json += "]";
    }
    // A post takes its size from the first image and has no duration, ratio or vid. A video
    // reports fixed values that do not depend on its renditions, so the outer size can be smaller
    // than what bit_rate offers.
    const bool post = !item.images.empty();
    const QByteArray width = QByteArray::number(post ? item.images.front().width : 576);
    const QByteArray height = QByteArray::number(post ? item.images.front().height : 1024);
    return json + R"(,"height":)" + height + R"(,"width":)" + width + R"(,"ratio":")" +
           (post ? QByteArray("") : QByteArray("540p")) + R"(","duration":)" + (post ? "0" : "15160") +
           R"(,"vid":")" + (post ? QByteArray() : vid) + R"("},)";
}

// A video gets null here, not an empty array.
QByteArray SimulatedService::ImagesJson(const Item& item) const {
    if (item.images.empty())
        return "null";
    QByteArray json = "[";
    for (size_t n = 0; n < item.images.size(); ++n) {
        const ServedImage& image = item.images[n];
        const int place = static_cast<int>(n);
        QByteArray urls;
        // The refused addresses come first, so a client must try further ones to get the image.
        // With unreachable set to 2 the list starts with /cdn0 and /cdn1 on the closed port,
        // followed by the three real addresses.
        for (int copy = 0; copy < image.unreachable; ++copy)
            urls += (urls.isEmpty() ? "" : ",") +
                    JsonText("https://127.0.0.1:" + QByteArray::number(m_closedPort) + "/cdn" +
                             QByteArray::number(copy) + ImageTarget(item.id, place, ImageVariant::Jpeg));
        for (const ImageVariant variant : ImageVariants)
            urls += (urls.isEmpty() ? "" : ",") +
                    JsonText(FileUrl(ImageTarget(item.id, place, variant)).toUtf8());
        const QByteArray width = QByteArray::number(image.width);
        const QByteArray height = QByteArray::number(image.height);
        // The clip borrows the size of its image, while data_size is the true length of its bytes.
        // Without a clip the member is null.
        QByteArray clip = "null";
        if (!image.clip.isEmpty()) {
            const QByteArray address = JsonText(FileUrl(ClipTarget(item.id, place)).toUtf8());
            clip = R"({"play_addr":{"uri":")" + ClipKey(item.id, place) + R"(","url_list":[)" + address +
                   R"(],"width":)" + width + R"(,"height":)" + height + R"(,"data_size":)" +
                   QByteArray::number(image.clip.size()) + R"(},"duration":2966,"width":)" + width +
                   R"(,"height":)" + height + "}";
        }
        json += QByteArray(n == 0 ? "" : ",") + R"({"uri":"tos-cn-i-0813\/)" + ImageUri(item.id, place) +
                R"(","url_list":[)" + urls + R"(],"download_url_list":[)" +
                JsonText(FileUrl(WatermarkedTarget(item.id, place, image.watermarked)).toUtf8()) +
                R"(],"height":)" + height + R"(,"width":)" + width +
                R"(,"mask_url_list":null,"interaction_stickers":null,"clip_type":2,"video":)" + clip + "}";
    }
    return json + "]";
}

QByteArray SimulatedService::ItemInfoJson(const QByteArray& id, const QByteArray& awemeId) const {
    return R"({"status_code":0,"item_list":[)" + ItemJson(id, awemeId) + "]," + AnswerExtra + "}";
}

QByteArray SimulatedService::SlidesInfoJson(const QByteArray& id) const {
    return R"({"status_code":0,"status_msg":"","aweme_details":[)" + ItemJson(id, id) + "]," + AnswerExtra +
           "}";
}

// A single value is expected after the name, so an unknown id needs an explicit null; the list
// forms can simply stay empty.
QByteArray SimulatedService::DetailJson(const QByteArray& id) const {
    const QByteArray item = ItemJson(id, id);
    return R"({"status_code":0,"aweme_detail":)" + (item.isEmpty() ? QByteArray("null") : item) +
           R"(,"log_pb":{"impr_id":"20260815093012345678"}})";
}

// Derived from the id, so a test can work out which neighbours the feed will show. They have the
// same 19-digit form as the music ids and are not added to the service.
QList<QByteArray> SimulatedService::NextIds(const QByteArray& id) {
    return {"7" + QByteArray::number(SeedOf(id + "/next/1")).rightJustified(18, '0'),
            "7" + QByteArray::number(SeedOf(id + "/next/2")).rightJustified(18, '0')};
}

// The asked item, if shown, comes first and two others follow, so the list is never empty. A
// client must compare ids, as an unknown id, a post or withItem set to false leaves just the
// others.
QByteArray SimulatedService::FeedJson(const QByteArray& id, bool withItem) const {
    QByteArrayList entries;
    const std::optional<Item> item = FindItem(id);
    // The feed serves videos only: a post is left out of its own list.
    if (withItem && item && item->images.empty())
        entries.append(ItemJsonOf(*item, id));
    for (const QByteArray& next : NextIds(id)) {
        // Made up for this one answer: it has no images or renditions, and its media were never
        // registered, so the addresses it lists lead to 404.
        Item shown;
        shown.id = next;
        shown.desc = u"下一条 #日常"_qs;
        entries.append(ItemJsonOf(shown, next));
    }
    return R"({"status_code":0,"min_cursor":0,"max_cursor":0,"has_more":1,"aweme_list":[)" +
           entries.join(',') +
           R"(],"home_model":0,"refresh_clear":0,"log_pb":{"impr_id":"20261215190008A1B2C3D4E5F60718293A"},)" +
           AnswerExtra + "}";
}

// Leaves {id} in place for the client to fill in. Only the host name is exchanged, the port stays,
// so a test can reach the same server under another name.
QString SimulatedService::FeedTemplate(const QString& host) const {
    QString address =
        m_pages.Url(QString::fromLatin1(FeedRoute.toByteArray()) + u"?aweme_id={id}&aid=1128"_qs);
    return address.replace(u"127.0.0.1"_qs, host);
}

// Sent with status 200 and an HTML type, so it can be recognised only by its type or content.
QByteArray SimulatedService::VerificationPage() {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>验证码中间页</title>"
           "<script src=\"https://sf1-scmcdn-tos.pstatp.com/goofy/secsdk/secsdk-lastest.umd.js\"></script>"
           "</head><body><div id=\"captcha_container\"></div><script>window.verify_center_decision_conf="
           "{\"region\":\"cn\",\"server_sdk_env\":\"prod\",\"mode\":\"slide\"};</script></body></html>";
}

void SimulatedService::SetFeedMode(FeedMode mode) {
    std::lock_guard lock(m_mutex);
    m_feedMode = mode;
}

// The next count item requests get a 429, after which answers are normal again. A new call
// replaces what is left of an earlier one, and an empty retryAfter omits the header.
void SimulatedService::LimitRequests(int count, const QByteArray& retryAfter) {
    std::lock_guard lock(m_mutex);
    m_limited = count;
    m_retryAfter = retryAfter;
}

QString SimulatedService::DetailTemplate(const QString& host) const {
    QString address =
        m_pages.Url(QString::fromLatin1(DetailRoute.toByteArray()) + u"?aweme_id={id}&aid=6383"_qs);
    return address.replace(u"127.0.0.1"_qs, host);
}

void SimulatedService::SetItemInfoMode(ItemInfoMode mode) {
    std::lock_guard lock(m_mutex);
    m_itemInfoMode = mode;
}

void SimulatedService::SetSlidesInfoRefuses(bool refuses) {
    std::lock_guard lock(m_mutex);
    m_slidesInfoRefuses = refuses;
}

// The hook is asked before anything else, including the request limit. Returning nothing lets the
// normal answer go ahead, and setting an empty hook turns it off.
void SimulatedService::OverridePages(Hook hook) {
    std::lock_guard lock(m_mutex);
    m_pageHook = std::move(hook);
}

void SimulatedService::OverrideFiles(Hook hook) {
    std::lock_guard lock(m_mutex);
    m_fileHook = std::move(hook);
}

// Changes only the addresses that are written out, not where the file host listens. An empty base
// brings back the real one.
void SimulatedService::SetFileHostBase(const QString& base) {
    std::lock_guard lock(m_mutex);
    m_fileHostBase = base;
}

// Counts by path, ignoring the query. For a video of 1000 bytes, an answer of 1200 bytes counts
// once 1200 were sent, but not when the connection ended after 900.
int SimulatedService::CompleteDownloads(const QByteArray& id) const {
    qsizetype videoSize = 0;
    {
        // Scoped so that the lock is gone before the server's log is read. An unknown id yields a
        // default item and so a size of 0.
        std::lock_guard lock(m_mutex);
        videoSize = m_items.value(id).video.size();
    }
    const QByteArray path = TargetPath(MediaTarget(id));
    int complete = 0;
    for (const Exchange& exchange : m_files.Exchanges()) {
        // An answer holding the whole video, every byte of it handed to the connection.
        if (exchange.request.method == "GET" && TargetPath(exchange.request.target) == path &&
            exchange.answerBytes > videoSize && exchange.sentBytes == exchange.answerBytes)
            ++complete;
    }
    return complete;
}

QList<ReceivedRequest> SimulatedService::ItemRequests() const {
    QList<ReceivedRequest> asked;
    for (const ReceivedRequest& request : m_pages.Requests()) {
        if (AskedItemId(request))
            asked.append(request);
    }
    return asked;
}

// Nothing means that the request is not for an item route at all; an empty id means that it is
// one, but names no id that can be read. ItemRequests and the request limit count the second kind
// too.
std::optional<QByteArray> AskedItemId(const ReceivedRequest& request) {
    const QByteArray path = TargetPath(request.target);
    if (path == ItemInfoRoute)
        return QueryValue(request.target, "item_ids");
    if (path == DetailRoute || path == FeedRoute)
        return QueryValue(request.target, "aweme_id");
    if (path != SlidesInfoRoute)
        return std::nullopt;
    // aweme_ids=[<id>], as the route takes a list.
    QByteArray ids = QueryValue(request.target, "aweme_ids");
    // The brackets are compared undecoded: [123] gives 123, while a percent-encoded bracket gives
    // an empty id. Several ids come back as one text with their commas.
    if (!ids.startsWith('[') || !ids.endsWith(']'))
        return QByteArray();
    return ids.mid(1, ids.size() - 2);
}

QList<QByteArray> SimulatedService::ItemInfoTargets() const {
    QList<QByteArray> targets;
    for (const ReceivedRequest& request : m_pages.Requests()) {
        if (TargetPath(request.target) == ItemInfoPath)
            targets.append(request.target);
    }
    return targets;
}

// The code is the path without its slashes, so /pg2/ and /pg2 are the same link. An unknown code
// gives 404.
Answer SimulatedService::ShareAnswer(const ReceivedRequest& request) {
    QByteArray code = TargetPath(request.target);
    if (code.startsWith('/'))
        code.remove(0, 1);
    if (code.endsWith('/'))
        code.chop(1);
    QByteArray pagePath;
    {
        std::lock_guard lock(m_mutex);
        pagePath = m_shareTargets.value(code);
    }
    if (pagePath.isEmpty())
        return Status(404);
    QByteArray page = m_pages.Url(u"/"_qs).toLatin1();
    page.chop(1);
    // The cookie set here is the one the item info route asks for.
    return Answer::Redirect(page + pagePath, 302,
                            {"Server: Tengine", "Set-Cookie: " + QByteArray(CookieName) + "=" + CookieValue +
                                                    "; path=/; Max-Age=31536000; HttpOnly"});
}

// Decides in a fixed order: the test's hook, the request limit, the item routes, the share pages
// and finally 404.
Answer SimulatedService::PageAnswer(const ReceivedRequest& request) {
    Hook hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_pageHook;
    }
    // Called unlocked: hooks build their answers from this service's own helpers.
    if (hook) {
        if (std::optional<Answer> answer = hook(request))
            return *answer;
    }
    const QByteArray path = TargetPath(request.target);
    const QList<QByteArray> json{"Content-Type: application/json; charset=utf-8", "Server: Tengine"};
    // How several item routes refuse: a success status with no body, so the client cannot rely on
    // the status.
    const Answer empty = Answer::WithBody(200, {}, json);
    ItemInfoMode mode;
    bool slidesRefuse = false;
    FeedMode feedMode;
    // Set when this request falls under the limit. An optional is needed because the text inside
    // may itself be empty, meaning no Retry-After header.
    std::optional<QByteArray> limit;
    {
        // The settings are copied and the counter lowered under one lock, so two requests arriving
        // together cannot both use up the same unit of the limit. Share pages do not count, as
        // they name no item.
        std::lock_guard lock(m_mutex);
        mode = m_itemInfoMode;
        slidesRefuse = m_slidesInfoRefuses;
        feedMode = m_feedMode;
        if (m_limited > 0 && AskedItemId(request)) {
            --m_limited;
            limit = m_retryAfter;
        }
    }
    // The service counts the requests of an address over all of its item routes.
    if (limit) {
        QList<QByteArray> headers{"Content-Type: application/json; charset=utf-8", "Server: Tengine"};
        if (!limit->isEmpty())
            headers.append("Retry-After: " + *limit);
        return Answer::WithBody(429, {}, headers);
    }
    // The cookie and the exact browser name are checked before the mode, so a wrong client gets
    // 403 in whatever mode a test has set.
    if (path == ItemInfoPath) {
        // The API serves browsers that came through a share link.
        if (!request.Header("Cookie").contains(QByteArray(CookieName) + "=" + CookieValue) ||
            request.Header("User-Agent") != DesktopUserAgent)
            return Status(403);
        const QByteArray id = QueryValue(request.target, "item_ids");
        switch (mode) {
        case ItemInfoMode::Item:
            return Answer::WithBody(200, ItemInfoJson(id), json);
        case ItemInfoMode::UnsignedStatus:
            return Answer::WithBody(
                200, R"({"status_code":11110,"status_msg":"","item_list":null,)" + AnswerExtra + "}", json);
        case ItemInfoMode::EmptyBody:
            return empty;
        case ItemInfoMode::Html:
            return Html("验证码中间页");
        case ItemInfoMode::EmptyList:
            return Answer::WithBody(200, R"({"status_code":0,"item_list":[],)" + AnswerExtra + "}", json);
        case ItemInfoMode::Forbidden:
            return Status(403);
        // A well-formed answer about a different item, always the first of NextIds. It shows
        // whether the client compares the id it receives with the one it asked for.
        case ItemInfoMode::OtherItem: {
            Item other;
            other.id = NextIds(id).front();
            return Answer::WithBody(200,
                                    R"({"status_code":0,"item_list":[)" + ItemJsonOf(other, other.id) + "]," +
                                        AnswerExtra + "}",
                                    json);
        }
        case ItemInfoMode::Verification:
            return Answer::WithBody(200, VerificationPage(),
                                    {"Content-Type: text/html; charset=utf-8", "Server: Tengine"});
        // The list is empty as in EmptyList, but filter_list names the id and a reason, which lets
        // a client tell a deleted item from a mere lack of data.
        case ItemInfoMode::Removed:
            return Answer::WithBody(200,
                                    R"({"status_code":0,"item_list":[],"filter_list":[{"aweme_id":")" + id +
                                        R"(","filter_reason":"status_deleted","detail_msg":""}],)" +
                                        AnswerExtra + "}",
                                    json);
        }
    }
    // Needs an iPhone in the browser name and request_source=200; otherwise the answer is the
    // empty one, the same as when a test makes the route refuse.
    if (path == SlidesInfoRoute) {
        if (slidesRefuse || !request.Header("User-Agent").contains("iPhone") ||
            QueryValue(request.target, "request_source") != "200")
            return empty;
        return Answer::WithBody(200, SlidesInfoJson(AskedItemId(request).value_or(QByteArray())), json);
    }
    // The browser cookie only has to be present, its value is not looked at. The aid must be the
    // one DetailTemplate writes.
    if (path == DetailRoute) {
        if (!request.Header("Cookie").contains(QByteArray(BrowserCookieName) + '=') ||
            QueryValue(request.target, "aid") != "6383")
            return empty;
        return Answer::WithBody(200, DetailJson(AskedItemId(request).value_or(QByteArray())), json);
    }
    if (path == FeedRoute) {
        if (QueryValue(request.target, "aid") != "1128")
            return empty;
        const QByteArray id = AskedItemId(request).value_or(QByteArray());
        switch (feedMode) {
        case FeedMode::Lists:
            return Answer::WithBody(200, FeedJson(id), json);
        case FeedMode::OthersOnly:
            return Answer::WithBody(200, FeedJson(id, false), json);
        // Closes the connection without sending an answer, so the client meets a network error
        // instead of a status.
        case FeedMode::Silent:
            return Answer().Close();
        case FeedMode::Forbidden:
            return Status(403);
        case FeedMode::Verification:
            return Answer::WithBody(200, VerificationPage(),
                                    {"Content-Type: text/html; charset=utf-8", "Server: Tengine"});
        }
    }
    // Any share page is answered, even for an unknown id, and holds no item data: the client has
    // to take the id from the address.
    if (path.startsWith("/share/"))
        return Html("抖音短视频");
    return Status(404);
}

// Turns a play address into a redirect to the file host once path, browser name, id and ratio are
// right. A wrong browser name gives 403, the other mismatches 404.
Answer SimulatedService::PlayAnswer(const ReceivedRequest& request) {
    const QByteArray path = TargetPath(request.target);
    if (path != PlayPath)
        return Status(404); // the watermarked address among others
    if (request.Header("User-Agent") != MobileUserAgent)
        return Status(403);
    QByteArray id = QueryValue(request.target, "video_id");
    if (!id.startsWith(VideoIdPrefix))
        return Status(404);
    id.remove(0, VideoIdPrefix.size());
    {
        // The block ends before VideoUrl is called, because that takes the same lock.
        std::lock_guard lock(m_mutex);
        const auto item = m_items.constFind(id);
        if (item == m_items.constEnd() || QueryValue(request.target, "ratio") != item->ratio)
            return Status(404);
    }
    return Answer::Redirect(VideoUrl(id).toLatin1(), 302, {"Server: Tengine"});
}

namespace {

// The bytes of a file as the file host sends them: with an ETag, "Range: bytes=N-" (with a matching
// If-Range) giving the rest as a 206, in pieces when asked.
Answer ServeBytes(const ReceivedRequest& request, const QByteArray& bytes, const QByteArray& contentType,
                  int chunkBytes = 0, int chunkPauseMs = 0) {
    // Computed from the bytes, so equal content has an equal tag within a run. If the file changed
    // between two attempts, If-Range should no longer match and the whole file is sent with 200.
    const QByteArray etag = '"' + QByteArray::number(qHash(bytes), 16) + '"';
    QList<QByteArray> headers{"Content-Type: " + contentType, "Accept-Ranges: bytes", "ETag: " + etag,
                              "Server: Tengine"};
    int status = 200;
    qsizetype from = 0;
    const QByteArray range = request.Header("Range");
    // Only the open form "bytes=N-" is honoured. A closed range such as bytes=0-99 is ignored and
    // answered with the whole file.
    if (range.startsWith("bytes=") && range.endsWith('-') &&
        (!request.HasHeader("If-Range") || request.Header("If-Range") == etag)) {
        bool ok = false;
        // Cuts off "bytes=" and the final dash, 7 characters in all: bytes=500- leaves 500. For a
        // file of 1000 bytes the answer is then "bytes 500-999/1000" with the last 500 bytes.
        // bytes=0- gives the full file, but as a 206.
        from = range.mid(6, range.size() - 7).toLongLong(&ok);
        // As nginx and Tengine answer a range past the end: the file's length with the refusal.
        if (!ok || from >= bytes.size())
            return Answer::WithBody(
                416, {}, {"Server: Tengine", "Content-Range: bytes */" + QByteArray::number(bytes.size())});
        status = 206;
        headers.append("Content-Range: bytes " + QByteArray::number(from) + '-' +
                       QByteArray::number(bytes.size() - 1) + '/' + QByteArray::number(bytes.size()));
    }
    const QByteArray body = bytes.mid(from);
    if (chunkBytes <= 0)
        return Answer::WithBody(status, body, headers);
    // Content-Length covers only what remains after the start of the range. The blank line sent
    // next ends the head, before the first pause.
    Answer answer = Answer::HeadOnly(
        status, headers + QList<QByteArray>{"Content-Length: " + QByteArray::number(body.size())});
    answer.Send("\r\n");
    // Pauses before each piece, the first included. A body of 1000 bytes in pieces of 300 goes out
    // as 300, 300, 300 and 100.
    for (qsizetype at = 0; at < body.size(); at += chunkBytes)
        answer.Pause(chunkPauseMs).Send(body.mid(at, chunkBytes));
    return answer;
}

// A body without Content-Length that the closing connection ends, after `count` of its bytes.
Answer CloseDelimited(const QByteArray& bytes, const QByteArray& contentType, qsizetype count) {
    // The head gives no length, so it looks the same for a whole and a shortened body; only the
    // bytes themselves can show the difference. The count must not exceed the size.
    return Answer::HeadOnly(200, {"Content-Type: " + contentType, "Connection: close", "Server: Tengine"})
        .Send("\r\n")
        .Send(bytes.first(count))
        .Close();
}

} // namespace

// Looks for a registered route first and for an item's own video second. What it finds is copied,
// so the sending happens without the lock.
Answer SimulatedService::FileAnswer(const ReceivedRequest& request) {
    Hook hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_fileHook;
    }
    if (hook) {
        if (std::optional<Answer> answer = hook(request))
            return *answer;
    }
    const QByteArray path = TargetPath(request.target);
    std::optional<FileRoute> route;
    Item item;
    {
        std::lock_guard lock(m_mutex);
        if (const auto listed = m_fileRoutes.constFind(path); listed != m_fileRoutes.constEnd()) {
            route = *listed;
        } else {
            bool found = false;
            // The videos are found by rebuilding the path of each item, as they have no entry
            // among the routes.
            for (const Item& candidate : std::as_const(m_items)) {
                if (TargetPath(MediaTarget(candidate.id)) == path) {
                    item = candidate;
                    found = true;
                    break;
                }
            }
            if (!found)
                return Status(404);
        }
    }
    // Only an item's own video is paced by chunkBytes and chunkPauseMs; registered files go out in
    // one piece.
    if (!route)
        return ServeBytes(request, item.video, "video/mp4", item.chunkBytes, item.chunkPauseMs);
    // Checked before the signature, so a missing file gives 404 even when the signature is wrong.
    if (route->missing)
        return Status(404);
    // A signed address is refused without the signature it was given with.
    if (!route->signature.isEmpty() && QueryValue(request.target, "x-signature") != route->signature)
        return Status(403);
    const QByteArray type =
        route->contentType.isEmpty() ? KindOf(route->bytes).contentType : route->contentType;
    // Html answers 200 with a page in place of the picture. CutShort sends half, so 1200 of 2400
    // bytes. These hosts ignore Range; only the two that break out below support resuming.
    switch (route->host) {
    case ImageHost::Html:
        return Html("图片加载失败");
    case ImageHost::Unsized:
        return CloseDelimited(route->bytes, type, route->bytes.size());
    case ImageHost::CutShort:
        return CloseDelimited(route->bytes, type, route->bytes.size() / 2);
    case ImageHost::Serves:
    case ImageHost::WebpAsJpeg:
        break;
    }
    return ServeBytes(request, route->bytes, type);
}

// Lists the working host's addresses only: the refused ones that ImagesJson puts in front are not
// included. An unknown id or an index out of range gives an empty list.
QStringList SimulatedService::ImageUrls(const QByteArray& id, int image) const {
    const std::optional<Item> item = FindItem(id);
    if (!item || image < 0 || image >= static_cast<int>(item->images.size()))
        return {};
    QStringList urls;
    for (const ImageVariant variant : ImageVariants)
        urls.append(FileUrl(ImageTarget(id, image, variant)));
    return urls;
}

QString SimulatedService::ImageUrl(const QByteArray& id, int image, ImageVariant variant) const {
    const QStringList urls = ImageUrls(id, image);
    // The enumerator's number serves as the index, which relies on the order of ImageVariants.
    return urls.isEmpty() ? QString() : urls.value(static_cast<int>(variant));
}

QByteArray SimulatedService::ImageBytes(const QByteArray& id, int image, ImageVariant variant) const {
    const std::optional<Item> item = FindItem(id);
    if (!item || image < 0 || image >= static_cast<int>(item->images.size()))
        return {};
    const ServedImage& served = item->images[static_cast<size_t>(image)];
    // Mirrors the override in AddItem, so a test compares a download with what the host really
    // sends. The other host settings are not reflected here: for CutShort this is still the full
    // file.
    if (served.host == ImageHost::WebpAsJpeg)
        return served.webp;
    switch (variant) {
    case ImageVariant::Webp:
        return served.webp;
    case ImageVariant::Jpeg:
        return served.jpeg;
    case ImageVariant::Heic:
        return served.heic;
    }
    return {};
}

QStringList SimulatedService::WatermarkedUrls(const QByteArray& id, int image) const {
    const std::optional<Item> item = FindItem(id);
    if (!item || image < 0 || image >= static_cast<int>(item->images.size()))
        return {};
    return {FileUrl(WatermarkedTarget(id, image, item->images[static_cast<size_t>(image)].watermarked))};
}

QByteArray SimulatedService::WatermarkedBytes(const QByteArray& id, int image) const {
    const std::optional<Item> item = FindItem(id);
    if (!item || image < 0 || image >= static_cast<int>(item->images.size()))
        return {};
    return item->images[static_cast<size_t>(image)].watermarked;
}

// ClipBytes already checks the id and the index, so an empty result covers those cases and an
// image without a clip. A clip marked as missing still has its address.
QString SimulatedService::ClipUrl(const QByteArray& id, int image) const {
    return ClipBytes(id, image).isEmpty() ? QString() : FileUrl(ClipTarget(id, image));
}

QByteArray SimulatedService::ClipBytes(const QByteArray& id, int image) const {
    const std::optional<Item> item = FindItem(id);
    if (!item || image < 0 || image >= static_cast<int>(item->images.size()))
        return {};
    return item->images[static_cast<size_t>(image)].clip;
}

// Two addresses for a valid rendition, in the order the JSON lists them, whether or not the
// rendition is marked missing.
QStringList SimulatedService::RenditionUrls(const QByteArray& id, int rendition) const {
    const std::optional<Item> item = FindItem(id);
    if (!item || rendition < 0 || rendition >= static_cast<int>(item->renditions.size()))
        return {};
    QStringList urls;
    for (const QByteArray& target :
         RenditionTargets(id, rendition, item->renditions[static_cast<size_t>(rendition)]))
        urls.append(FileUrl(target));
    return urls;
}

QByteArray SimulatedService::RenditionBytes(const QByteArray& id, int rendition) const {
    const std::optional<Item> item = FindItem(id);
    if (!item || rendition < 0 || rendition >= static_cast<int>(item->renditions.size()))
        return {};
    return item->renditions[static_cast<size_t>(rendition)].video;
}

// The bytes are needed to form the address, as they decide its extension. The listing settings are
// not consulted, so a test can check that an unlisted cover was not requested.
QString SimulatedService::CoverUrl(const QByteArray& id, CoverField field) const {
    const QByteArray bytes = CoverBytes(id, field);
    return bytes.isEmpty() ? QString() : FileUrl(CoverTarget(id, field, bytes));
}

QByteArray SimulatedService::CoverBytes(const QByteArray& id, CoverField field) const {
    const std::optional<Item> item = FindItem(id);
    if (!item)
        return {};
    return field == CoverField::Origin ? item->originCover : item->cover;
}

QString SimulatedService::MusicUrl(const QByteArray& id) const {
    const QByteArray bytes = MusicBytes(id);
    return bytes.isEmpty() ? QString() : FileUrl(MusicTarget(id, bytes));
}

QByteArray SimulatedService::MusicBytes(const QByteArray& id) const {
    const std::optional<Item> item = FindItem(id);
    return item ? item->music : QByteArray();
}

QString SimulatedService::SoundtrackUrl(const QByteArray& id) const {
    const std::optional<Item> item = FindItem(id);
    return item && !item->images.empty() ? FileUrl(SoundtrackTarget(id)) : QString();
}

// Empty for a video or an unknown id, matching SoundtrackUrl and the condition under which AddItem
// registers the route.
QByteArray SimulatedService::SoundtrackBytes(const QByteArray& id) const {
    const std::optional<Item> item = FindItem(id);
    return item && !item->images.empty() ? GeneratedSoundtrack(id) : QByteArray();
}

// Whole targets with their queries, in contrast to RequestCount, which compares paths alone.
QList<QByteArray> SimulatedService::FileTargets() const {
    QList<QByteArray> targets;
    for (const ReceivedRequest& request : m_files.Requests())
        targets.append(request.target);
    return targets;
}

bool SimulatedService::Requested(const QString& url) const {
    return RequestCount(url) > 0;
}

// Counts requests at the file host only, by path and whatever the answer was, so refused ones are
// included. Host, port and query are ignored, so an address written with another file host base is
// still matched.
int SimulatedService::RequestCount(const QString& url) const {
    const qsizetype authority = url.indexOf(u"://"_qs);
    // The search starts after the two slashes of "://", so the first slash found begins the path.
    // An address without a scheme or a path counts as 0.
    const qsizetype pathAt = authority < 0 ? -1 : url.indexOf(u'/', authority + 3);
    if (pathAt < 0)
        return 0;
    const QByteArray path = TargetPath(url.mid(pathAt).toLatin1());
    int count = 0;
    for (const ReceivedRequest& request : m_files.Requests()) {
        if (TargetPath(request.target) == path)
            ++count;
    }
    return count;
}

} // namespace mirelo::test
