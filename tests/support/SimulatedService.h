#pragma once

#include "job/JobSettings.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The short-video service on loopback, over TLS with the test CA, in the shapes a job meets:
//   share host  GET /<code>/  → 302 to the page host's /share/video/<id>/…, setting a cookie
//   page host   GET /share/…  → the HTML page
//               GET /web/api/v2/aweme/iteminfo/?item_ids=<id> → 403 without the share host's cookie or
//               with another user agent than the fetcher's desktop one; otherwise, as the real one has
//               since it began refusing unsigned requests, {"status_code":11110} (SetItemInfoAnswer
//               chooses another refusal, or the item under item_list as it answered before)
//               GET /web/api/v2/aweme/slidesinfo/?aweme_ids=[<id>]&request_source=200 → the item under
//               aweme_details (an empty body without an iPhone's user agent, or when told to refuse)
//               GET /aweme/v1/web/aweme/detail/?aweme_id=<id>&aid=6383 → the item under aweme_detail
//               when the request carries the browser's ttwid cookie; an empty body without it
//               GET /aweme/v1/feed/?aweme_id=<id>&aid=1128 → the app's feed: aweme_list with the item
//               first, then two items it shows next (a post's: those two alone, as the feed serves no
//               image posts); SetFeedMode chooses the list without the item, a host that does not answer,
//               403 or a verification page. An empty body without aid=1128
//               Every item route: 429 (with a Retry-After) to as many requests as LimitRequests says
//   play host   GET /aweme/v1/playwm/… → 404 (the watermarked file is never what a job should want)
//               GET /aweme/v1/play/?video_id=…&ratio=1080p… → 302 to the file host (403 without the
//               mobile user agent, 404 for other resolutions than the item's)
//   file host   GET /tos-cn-ve-15/<id>/video.mp4?… → the video's bytes, paced when asked, with an ETag;
//               "Range: bytes=N-" (with a matching If-Range) gives the rest as a 206
//               and every other file an item lists, the same way (ETag, ranges, a Content-Type from what
//               the file is): the images of a post at /tos-cn-i-0813/<uri>~tplv-dy-aweme-images:q75.webp
//               (.jpeg, .heic) with the signature query the answer gave (403 without it), their
//               watermarked copies, live photos' clips, the renditions of bit_rate[], the covers, the
//               music, and a post's own soundtrack
// An image post's share link leads to /share/note/<id>/ (or /share/slides/<id>/) instead of /share/video/.
// Every host records what it received. Tests change single answers through the hooks.
namespace mirelo::test {

class SimulatedService {
public:
    static constexpr const char* DesktopUserAgent =
        "Mozilla/5.0 (compatible; MSIE 6.0; Windows NT 6.1) Chrome/63.0.3239.26 QQBrowser/10.3.2767.400";
    static constexpr const char* MobileUserAgent =
        "Mozilla/5.0 (Linux; Android 6.0; Nexus 5 Build/MRA58N) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/55.0.2883.87 Mobile Safari/537.36";
    static constexpr const char* CookieName = "tt_webid";
    static constexpr const char* IosUserAgent =
        "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/17.5 Mobile/15E148 Safari/604.1";
    // The browser cookie the detail route wants.
    static constexpr const char* BrowserCookieName = "ttwid";

    // What the item-info route answers a request it serves.
    enum class ItemInfoMode {
        Item,           // the item under item_list, as before 2023
        UnsignedStatus, // {"status_code":11110,"status_msg":"","item_list":null}: today's refusal
        EmptyBody,      // 200 with no body: the other refusal seen today
        Html,           // 200 with an HTML page
        EmptyList,      // status 0 with an empty item_list and no filter_list
        Removed,        // status 0, the item under filter_list: deleted or private
        Forbidden,      // 403 with an empty body, as since September 2026
        Verification,   // 200 with the service's verification page (captcha, secsdk, verify_center)
        OtherItem,      // status 0 and another item under item_list: one the feed shows next to it
    };

    // What the feed route answers.
    enum class FeedMode {
        Lists,      // the item first in aweme_list, then the items the feed shows next
        OthersOnly, // aweme_list without the item: only the items the feed shows next
        Silent,     // the connection closes before any answer: a host that does not answer
        Forbidden,  // 403 with an empty body
        Verification,
    };

    // How the answer gives one of an item's extras.
    enum class Listing {
        Addresses,   // the member with its address
        NoAddresses, // the member with an empty url_list
        Absent,      // the member left out
    };

    // The three addresses of one image, in the order its url_list holds them: the same picture and the
    // same signature, in three formats.
    enum class ImageVariant { Webp, Jpeg, Heic };

    // How the image host answers every address of one image.
    enum class ImageHost {
        Serves,     // each address its own format, announced with its length and its true type
        Html,       // 200 with an HTML page, whatever the address
        WebpAsJpeg, // the WebP bytes at every address, labelled image/jpeg
        Unsized,    // the right bytes without Content-Length: the body ends when the connection closes
        CutShort,   // as Unsized, but the connection closes halfway through the bytes
    };

    // One image of an image post (images[n]). Empty bytes are made from the item id and the image's place,
    // so that no two files of a service are alike.
    struct ServedImage {
        QByteArray webp{}; // served at the .webp address
        QByteArray jpeg{}; // at the .jpeg address
        QByteArray heic{}; // at the .heic address
        // Served at download_url_list: the watermarked picture, which a job must never fetch.
        QByteArray watermarked{};
        int width = 1080;
        int height = 1440;
        QByteArray clip{};             // not empty: a live photo, and the MP4 its play address serves
        bool clipMissing = false;      // the clip's address answers 404
        QList<ImageVariant> missing{}; // these addresses answer 404; the others serve
        ImageHost host = ImageHost::Serves;
        // Addresses on hosts that cannot be reached (a closed loopback port) that lead the url_list, as
        // the CDN copies of a picture may; each a JPEG address, so none is put behind the others.
        int unreachable = 0;
    };

    // One rendition of video.bit_rate[]: its own MP4 on the file host.
    struct ServedRendition {
        QByteArray gearName{}; // gear_name
        qint64 bitRate = 0;    // bit_rate
        int fps = 30;          // FPS
        QByteArray codec{}; // in its url_key: "h264", "bytevc1" (H.265: is_h265 and is_bytevc1 1), "bytevc2"
        int width = 0;
        int height = 0;
        QByteArray video{};   // what its addresses serve; empty: made from the id and its place
        bool missing = false; // its addresses answer 404
    };

    // Where a share link of an item leads on the page host.
    enum class SharePage {
        ByKind, // /share/note/<id>/ for an image post, /share/video/<id>/ for a video
        Video,
        Note,
        Slides, // /share/slides/<id>/
    };

    struct Item {
        QByteArray id;              // the item id, in the page path and as aweme_id
        QByteArray video;           // what the file host serves
        int chunkBytes = 0;         // > 0: the file host sends the video in pieces of this size,
        int chunkPauseMs = 0;       // pausing this long before each piece
        QByteArray ratio = "1080p"; // the one rendition the play host has
        QString desc = u"春天的第一场雨 #vlog"_qs; // item_list[0].desc
        // Not empty: an image post (aweme_type 2, or 68 when an image is a live photo). Its video.play_addr
        // is then its slideshow's soundtrack, an M4A on the file host, never to be saved as an image.
        std::vector<ServedImage> images{};
        // video.bit_rate[], in the answer's order; empty: no bit_rate member, as older answers had.
        std::vector<ServedRendition> renditions{};
        // The covers (video.origin_cover, video.cover) and the music (music.play_url): what their addresses
        // serve, a JPEG, WebP, MP3 or M4A whose format names the address's extension. Empty: a JPEG (two
        // different ones for the covers) or an MP3 made from the id.
        QByteArray originCover{};
        QByteArray cover{};
        QByteArray music{};
        Listing originCoverListing = Listing::Addresses;
        Listing coverListing = Listing::Addresses;
        Listing musicListing = Listing::Addresses; // Absent leaves out the whole music object
        QString musicTitle = u"@小雨创作的原声"_qs;
        QString musicAuthor = u"小雨"_qs;
        SharePage share = SharePage::ByKind;
    };

    // The renditions an ordinary video of today lists, in this order: 720p H.264; 1080p H.265 at 60 FPS,
    // the best a player can open; 2160p bytevc2, which no player opens; 1080p H.264 at 30 FPS, the best
    // H.264. Each serves its own MP4.
    static std::vector<ServedRendition> DefaultLadder();
    static constexpr int Ladder720H264 = 0;
    static constexpr int Ladder1080H265 = 1;
    static constexpr int Ladder2160Bytevc2 = 2;
    static constexpr int Ladder1080H264 = 3;

    // Which cover.
    enum class CoverField { Origin, Plain };

    explicit SimulatedService(const TestCertificates& certificates = TestCertificates::Shared());
    ~SimulatedService();
    SimulatedService(const SimulatedService&) = delete;
    SimulatedService& operator=(const SimulatedService&) = delete;

    // Adds an item; gives its share link (to the page its `share` says).
    QString AddItem(Item item);
    // A share link that redirects to `pagePath` on the page host, whatever that path holds.
    QString AddShareLink(const QByteArray& pagePath);
    // Another share link of an item added before, to the given page.
    QString AddShareLink(const QByteArray& id, SharePage page);

    // Item-info address prefix and trusted roots for jobs that use this service.
    QString Endpoint() const;
    QString CaFile() const;
    JobSettings Settings() const;

    // The item-info answer for an item: realistic JSON with "\/" and "\u0026" in the play address.
    // An unknown id (the empty one included) gives status 0 with an empty item list.
    QByteArray ItemInfoJson(const QByteArray& id, const QByteArray& awemeId) const;
    QByteArray ItemInfoJson(const QByteArray& id) const { return ItemInfoJson(id, id); }
    // The same item in the slidesinfo route's shape (under aweme_details) and the detail route's
    // (under aweme_detail).
    QByteArray SlidesInfoJson(const QByteArray& id) const;
    QByteArray DetailJson(const QByteArray& id) const;
    // The detail route's address template, {id} in its middle, on `host` (the page host, by another name).
    QString DetailTemplate(const QString& host = u"127.0.0.1"_qs) const;

    void SetItemInfoMode(ItemInfoMode mode);
    // The slidesinfo route answers 200 with no body, whatever it is asked.
    void SetSlidesInfoRefuses(bool refuses);
    void SetFeedMode(FeedMode mode);
    // The next `count` requests on any item route answer 429, with `retryAfter` as its Retry-After when
    // it is not empty.
    void LimitRequests(int count, const QByteArray& retryAfter = {});
    // The feed's answer for `id` as the route gives it: the item (unless it is a post) among the items the
    // feed shows next, or those alone.
    QByteArray FeedJson(const QByteArray& id, bool withItem = true) const;
    // The ids of the items the feed shows next to `id`.
    static QList<QByteArray> NextIds(const QByteArray& id);
    // The feed route's address template on the page host; `host` as for DetailTemplate.
    QString FeedTemplate(const QString& host = u"127.0.0.1"_qs) const;
    // The service's verification page.
    static QByteArray VerificationPage();
    // The play address as the answer holds it (watermarked, 720p)…
    QString PlayAddress(const QByteArray& id) const;
    // …and where its clean form leads: path and query on the file host, and the whole address.
    QByteArray MediaTarget(const QByteArray& id) const;
    QString VideoUrl(const QByteArray& id) const;
    // The clean play address the job should ask for.
    QString CleanPlayAddress(const QByteArray& id) const;

    // When a hook gives an answer, it replaces the service's own for that request.
    using Hook = std::function<std::optional<Answer>(const ReceivedRequest&)>;
    void OverridePages(Hook hook); // the page host, item-info API included
    void OverrideFiles(Hook hook);
    // Clean play addresses redirect to this base (scheme://host:port) instead of the built-in file
    // host: a real server holding the same paths.
    void SetFileHostBase(const QString& base);

    ScriptedServer& ShareHost() { return m_share; }
    ScriptedServer& PageHost() { return m_pages; }
    ScriptedServer& PlayHost() { return m_play; }
    ScriptedServer& FileHost() { return m_files; }

    // The addresses an item's answer lists for its other files, as absolute addresses on the file host,
    // and the bytes served there. `image` counts from 0 in the answer's order; an unknown item or place
    // gives empty values.
    QStringList ImageUrls(const QByteArray& id, int image) const; // url_list: .webp, .jpeg, .heic
    QString ImageUrl(const QByteArray& id, int image, ImageVariant variant) const;
    // The picture an address holds (under ImageHost::WebpAsJpeg, the WebP bytes at every address), whether
    // or not the host serves it.
    QByteArray ImageBytes(const QByteArray& id, int image, ImageVariant variant) const;
    QStringList WatermarkedUrls(const QByteArray& id, int image) const; // download_url_list
    QByteArray WatermarkedBytes(const QByteArray& id, int image) const;
    QString ClipUrl(const QByteArray& id, int image) const; // empty for a still image
    QByteArray ClipBytes(const QByteArray& id, int image) const;
    QStringList RenditionUrls(const QByteArray& id, int rendition) const;
    QByteArray RenditionBytes(const QByteArray& id, int rendition) const;
    QString CoverUrl(const QByteArray& id, CoverField field) const;
    QByteArray CoverBytes(const QByteArray& id, CoverField field) const;
    QString MusicUrl(const QByteArray& id) const;
    QByteArray MusicBytes(const QByteArray& id) const;
    // A post's video.play_addr: the soundtrack of its slideshow.
    QString SoundtrackUrl(const QByteArray& id) const;
    QByteArray SoundtrackBytes(const QByteArray& id) const;

    // Every request target the file host received, in order.
    QList<QByteArray> FileTargets() const;
    // Whether the file host received a request for the path of `url` (its query aside).
    bool Requested(const QString& url) const;
    // How many requests the file host received for that path.
    int RequestCount(const QString& url) const;

    // GETs of the video of `id` that the file host answered with all of its bytes.
    int CompleteDownloads(const QByteArray& id) const;
    // Every request target the page host received for the item-info API, in order.
    QList<QByteArray> ItemInfoTargets() const;
    // Every request the page host received on one of the item routes (item-info, slidesinfo, detail, feed),
    // in order.
    QList<ReceivedRequest> ItemRequests() const;

private:
    Answer ShareAnswer(const ReceivedRequest& request);
    Answer PageAnswer(const ReceivedRequest& request);
    Answer PlayAnswer(const ReceivedRequest& request);
    Answer FileAnswer(const ReceivedRequest& request);
    QString FileHostBase() const;
    // The item object as every route holds it; empty for an unknown id.
    QByteArray ItemJson(const QByteArray& id, const QByteArray& awemeId) const;
    QByteArray ItemJsonOf(const Item& item, const QByteArray& awemeId) const;
    QByteArray ImagesJson(const Item& item) const;
    QByteArray VideoJson(const Item& item) const;
    QByteArray MusicJson(const Item& item) const;
    std::optional<Item> FindItem(const QByteArray& id) const;
    QString FileUrl(const QByteArray& target) const;
    QString SharePath(const QByteArray& id, SharePage page, bool post) const;

    // What the file host serves at one path besides the items' videos.
    struct FileRoute {
        QByteArray bytes;
        QByteArray signature; // the x-signature its query must carry; empty: none is asked for
        ImageHost host = ImageHost::Serves;
        bool missing = false;
        QByteArray contentType; // empty: told from the bytes
    };
    // Called with m_mutex held.
    void AddFileRoute(const QByteArray& target, FileRoute route);

    const TestCertificates& m_certificates;
    int m_closedPort = 0; // nothing listens there: the unreachable image addresses point at it
    ScriptedServer m_share;
    ScriptedServer m_pages;
    ScriptedServer m_play;
    ScriptedServer m_files;

    mutable std::mutex m_mutex; // the hosts answer on their own threads
    QHash<QByteArray, Item> m_items;
    QHash<QByteArray, QByteArray> m_shareTargets; // share code → page path
    QHash<QByteArray, FileRoute> m_fileRoutes;    // path on the file host → what it serves
    Hook m_pageHook;
    Hook m_fileHook;
    QString m_fileHostBase;
    ItemInfoMode m_itemInfoMode = ItemInfoMode::UnsignedStatus;
    bool m_slidesInfoRefuses = false;
    FeedMode m_feedMode = FeedMode::Lists;
    int m_limited = 0; // item requests still to be answered 429
    QByteArray m_retryAfter;
};

inline constexpr QByteArrayView ItemInfoRoute = "/web/api/v2/aweme/iteminfo/";
inline constexpr QByteArrayView SlidesInfoRoute = "/web/api/v2/aweme/slidesinfo/";
inline constexpr QByteArrayView DetailRoute = "/aweme/v1/web/aweme/detail/";
inline constexpr QByteArrayView FeedRoute = "/aweme/v1/feed/";

// The item id a request to one of the item routes asks for; none for any other request.
std::optional<QByteArray> AskedItemId(const ReceivedRequest& request);

// The path of a request target, without its query.
QByteArray TargetPath(const QByteArray& target);
// One query value of a request target ("" when absent).
QByteArray QueryValue(const QByteArray& target, const QByteArray& key);

} // namespace mirelo::test
