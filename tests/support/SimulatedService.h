#pragma once

#include "job/JobSettings.h"
#include "support/ScriptedServer.h"
#include "support/TestCertificates.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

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
//   play host   GET /aweme/v1/playwm/… → 404 (the watermarked file is never what a job should want)
//               GET /aweme/v1/play/?video_id=…&ratio=1080p… → 302 to the file host (403 without the
//               mobile user agent, 404 for other resolutions than the item's)
//   file host   GET /tos-cn-ve-15/<id>/video.mp4?… → the video's bytes, paced when asked, with an ETag;
//               "Range: bytes=N-" (with a matching If-Range) gives the rest as a 206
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
    };

    struct Item {
        QByteArray id;              // the item id, in the page path and as aweme_id
        QByteArray video;           // what the file host serves
        int chunkBytes = 0;         // > 0: the file host sends the video in pieces of this size,
        int chunkPauseMs = 0;       // pausing this long before each piece
        QByteArray ratio = "1080p"; // the one rendition the play host has
        QString desc = u"春天的第一场雨 #vlog"_qs; // item_list[0].desc
    };

    explicit SimulatedService(const TestCertificates& certificates = TestCertificates::Shared());
    ~SimulatedService();
    SimulatedService(const SimulatedService&) = delete;
    SimulatedService& operator=(const SimulatedService&) = delete;

    // Adds an item; gives its share link.
    QString AddItem(Item item);
    // A share link that redirects to `pagePath` on the page host, whatever that path holds.
    QString AddShareLink(const QByteArray& pagePath);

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
    // The play address as the answer holds it (watermarked, 720p)…
    QString PlayAddress(const QByteArray& id) const;
    // …and where its clean form leads: path and query on the file host, and the whole address.
    QByteArray VideoTarget(const QByteArray& id) const;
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

    // GETs of the video of `id` that the file host answered with all of its bytes.
    int CompleteDownloads(const QByteArray& id) const;
    // Every request target the page host received for the item-info API, in order.
    QList<QByteArray> ItemInfoTargets() const;
    // Every request the page host received on one of the item routes (item-info, slidesinfo, detail), in
    // order.
    QList<ReceivedRequest> ItemRequests() const;

private:
    Answer ShareAnswer(const ReceivedRequest& request);
    Answer PageAnswer(const ReceivedRequest& request);
    Answer PlayAnswer(const ReceivedRequest& request);
    Answer FileAnswer(const ReceivedRequest& request);
    QString FileHostBase() const;
    // The item object as every route holds it; empty for an unknown id.
    QByteArray ItemJson(const QByteArray& id, const QByteArray& awemeId) const;

    const TestCertificates& m_certificates;
    ScriptedServer m_share;
    ScriptedServer m_pages;
    ScriptedServer m_play;
    ScriptedServer m_files;

    mutable std::mutex m_mutex; // the hosts answer on their own threads
    QHash<QByteArray, Item> m_items;
    QHash<QByteArray, QByteArray> m_shareTargets; // share code → page path
    Hook m_pageHook;
    Hook m_fileHook;
    QString m_fileHostBase;
    ItemInfoMode m_itemInfoMode = ItemInfoMode::UnsignedStatus;
    bool m_slidesInfoRefuses = false;
};

inline constexpr QByteArrayView ItemInfoRoute = "/web/api/v2/aweme/iteminfo/";
inline constexpr QByteArrayView SlidesInfoRoute = "/web/api/v2/aweme/slidesinfo/";
inline constexpr QByteArrayView DetailRoute = "/aweme/v1/web/aweme/detail/";

// The item id a request to one of the item routes asks for; none for any other request.
std::optional<QByteArray> AskedItemId(const ReceivedRequest& request);

// The path of a request target, without its query.
QByteArray TargetPath(const QByteArray& target);
// One query value of a request target ("" when absent).
QByteArray QueryValue(const QByteArray& target, const QByteArray& key);

} // namespace mirelo::test
