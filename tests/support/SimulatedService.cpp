#include "support/SimulatedService.h"

namespace mirelo::test {

namespace {

constexpr QByteArrayView PagePrefix = "/share/video/";
constexpr QByteArrayView ItemInfoPath = ItemInfoRoute;
const QByteArray AnswerExtra =
    R"("extra":{"now":1593155123000,"logid":"202006261545230100140470960D0A5C3D"})";
constexpr QByteArrayView PlayPath = "/aweme/v1/play/";
constexpr QByteArrayView WatermarkedPlayPath = "/aweme/v1/playwm/";
constexpr QByteArrayView VideoIdPrefix = "v0200f";
const QByteArray CookieValue = "6843223095384467981";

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

Answer Html(const QByteArray& title) {
    return Answer::WithBody(200,
                            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
                                "</title></head><body><div id=\"root\"></div></body></html>",
                            {"Content-Type: text/html; charset=utf-8", "Server: Tengine"});
}

Answer Status(int status) {
    return Answer::WithBody(status, {}, {"Server: Tengine"});
}

} // namespace

QByteArray TargetPath(const QByteArray& target) {
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

QByteArray QueryValue(const QByteArray& target, const QByteArray& key) {
    const qsizetype query = target.indexOf('?');
    if (query < 0)
        return {};
    for (const QByteArray& pair : target.mid(query + 1).split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (pair.left(equals < 0 ? pair.size() : equals) == key)
            return equals < 0 ? QByteArray() : pair.mid(equals + 1);
    }
    return {};
}

SimulatedService::SimulatedService(const TestCertificates& certificates)
    : m_certificates(certificates), m_share(TlsWith(certificates)), m_pages(TlsWith(certificates)),
      m_play(TlsWith(certificates)), m_files(TlsWith(certificates)) {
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

QString SimulatedService::AddItem(Item item) {
    const QByteArray id = item.id;
    const QByteArray code = "iJ" + QByteArray::number(qHash(id) % 100000000, 36) + "x";
    std::lock_guard lock(m_mutex);
    m_items.insert(id, std::move(item));
    m_shareTargets.insert(code,
                          PagePrefix.toByteArray() + id +
                              "/?region=CN&mid=6798372047621360396&u_code=15b9142gf&titleType=title"
                              "&utm_source=copy&utm_campaign=client_share&utm_medium=android&app=aweme");
    return m_share.Url(u"/"_qs + QString::fromLatin1(code) + u"/"_qs);
}

QString SimulatedService::AddShareLink(const QByteArray& pagePath) {
    std::lock_guard lock(m_mutex);
    const QByteArray code = "pg" + QByteArray::number(m_shareTargets.size());
    m_shareTargets.insert(code, pagePath);
    return m_share.Url(u"/"_qs + QString::fromLatin1(code) + u"/"_qs);
}

QString SimulatedService::Endpoint() const {
    return m_pages.Url(QString::fromLatin1(ItemInfoPath) + u"?item_ids="_qs);
}

QString SimulatedService::CaFile() const {
    return m_certificates.CaFile();
}

JobSettings SimulatedService::Settings() const {
    JobSettings settings;
    settings.endpoint = Endpoint();
    settings.caFile = CaFile();
    return settings;
}

QString SimulatedService::PlayAddress(const QByteArray& id) const {
    return m_play.Url(QString::fromLatin1(WatermarkedPlayPath) + u"?video_id="_qs +
                      QString::fromLatin1(VideoIdPrefix.toByteArray() + id) + u"&ratio=720p&line=0"_qs);
}

QString SimulatedService::CleanPlayAddress(const QByteArray& id) const {
    return m_play.Url(QString::fromLatin1(PlayPath) + u"?video_id="_qs +
                      QString::fromLatin1(VideoIdPrefix.toByteArray() + id) + u"&ratio=1080p&line=0"_qs);
}

QByteArray SimulatedService::VideoTarget(const QByteArray& id) const {
    return "/tos-cn-ve-15/" + id +
           "/video.mp4?a=1128&br=2048&bt=1024&cr=0&cs=0&dr=0&ds=3&er=&l=20200626&lr="
           "&mime_type=video_mp4&qs=0&rc=amZnbGQ8OzM&vl=&vr=";
}

QString SimulatedService::VideoUrl(const QByteArray& id) const {
    return FileHostBase() + QString::fromLatin1(VideoTarget(id));
}

QString SimulatedService::FileHostBase() const {
    std::lock_guard lock(m_mutex);
    if (!m_fileHostBase.isEmpty())
        return m_fileHostBase;
    QString base = m_files.Url(u"/"_qs);
    base.chop(1);
    return base;
}

QByteArray SimulatedService::ItemJson(const QByteArray& id, const QByteArray& awemeId) const {
    QString desc;
    {
        std::lock_guard lock(m_mutex);
        if (!m_items.contains(id))
            return {};
        desc = m_items.value(id).desc;
    }
    const QByteArray vid = VideoIdPrefix.toByteArray() + id;
    const QByteArray play = PlayAddress(id).toUtf8();
    return R"({"aweme_id":)" + JsonText(awemeId) + R"(,"desc":)" + JsonText(desc.toUtf8()) +
           R"(,"create_time":1593155000,"author":{"uid":"84937265012",)"
           R"("short_id":"1398862","nickname":"小雨","signature":"","avatar_larger":{"uri":"1080x1080\/)"
           R"(aweme-avatar\/tos-cn-i-0813_5e6b","url_list":["https:\/\/p3-dy.byteimg.com\/aweme\/)"
           R"(1080x1080\/aweme-avatar\/tos-cn-i-0813_5e6b.jpeg?from=4010531038"]}},"music":{"id":)"
           R"(6843223155354668813,"title":"@小雨创作的原声","play_url":{"uri":"","url_list":[]}},)"
           R"("video":{"play_addr":{"uri":")" +
           vid + R"(","url_list":[)" + JsonText(play) + R"(]},"cover":{"uri":"tos-cn-p-0015\/)" + id +
           R"(","url_list":["https:\/\/p3-dy.byteimg.com\/tos-cn-p-0015\/)" + id +
           R"(.jpeg?from=4010531038"]},"height":1024,"width":576,"ratio":"540p","duration":15160,)"
           R"("vid":")" +
           vid + R"("},"statistics":{"aweme_id":)" + JsonText(awemeId) +
           R"(,"comment_count":12,"digg_count":345,"play_count":0,"share_count":6},"share_url":)" +
           JsonText("https://www.iesdouyin.com/share/video/" + id +
                    "/?region=&mid=6843223155354668813&u_code=") +
           R"(,"long_video":null,"is_preview":0,"risk_infos":{"warn":false,"type":0,"content":""}})";
}

QByteArray SimulatedService::ItemInfoJson(const QByteArray& id, const QByteArray& awemeId) const {
    return R"({"status_code":0,"item_list":[)" + ItemJson(id, awemeId) + "]," + AnswerExtra + "}";
}

QByteArray SimulatedService::SlidesInfoJson(const QByteArray& id) const {
    return R"({"status_code":0,"status_msg":"","aweme_details":[)" + ItemJson(id, id) + "]," + AnswerExtra +
           "}";
}

QByteArray SimulatedService::DetailJson(const QByteArray& id) const {
    const QByteArray item = ItemJson(id, id);
    return R"({"status_code":0,"aweme_detail":)" + (item.isEmpty() ? QByteArray("null") : item) +
           R"(,"log_pb":{"impr_id":"20260815093012345678"}})";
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

void SimulatedService::OverridePages(Hook hook) {
    std::lock_guard lock(m_mutex);
    m_pageHook = std::move(hook);
}

void SimulatedService::OverrideFiles(Hook hook) {
    std::lock_guard lock(m_mutex);
    m_fileHook = std::move(hook);
}

void SimulatedService::SetFileHostBase(const QString& base) {
    std::lock_guard lock(m_mutex);
    m_fileHostBase = base;
}

int SimulatedService::CompleteDownloads(const QByteArray& id) const {
    qsizetype videoSize = 0;
    {
        std::lock_guard lock(m_mutex);
        videoSize = m_items.value(id).video.size();
    }
    const QByteArray path = TargetPath(VideoTarget(id));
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

std::optional<QByteArray> AskedItemId(const ReceivedRequest& request) {
    const QByteArray path = TargetPath(request.target);
    if (path == ItemInfoRoute)
        return QueryValue(request.target, "item_ids");
    if (path == DetailRoute)
        return QueryValue(request.target, "aweme_id");
    if (path != SlidesInfoRoute)
        return std::nullopt;
    // aweme_ids=[<id>], as the route takes a list.
    QByteArray ids = QueryValue(request.target, "aweme_ids");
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
    return Answer::Redirect(page + pagePath, 302,
                            {"Server: Tengine", "Set-Cookie: " + QByteArray(CookieName) + "=" + CookieValue +
                                                    "; path=/; Max-Age=31536000; HttpOnly"});
}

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
    const Answer empty = Answer::WithBody(200, {}, json);
    ItemInfoMode mode;
    bool slidesRefuse = false;
    {
        std::lock_guard lock(m_mutex);
        mode = m_itemInfoMode;
        slidesRefuse = m_slidesInfoRefuses;
    }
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
        case ItemInfoMode::Removed:
            return Answer::WithBody(200,
                                    R"({"status_code":0,"item_list":[],"filter_list":[{"aweme_id":")" + id +
                                        R"(","filter_reason":"status_deleted","detail_msg":""}],)" +
                                        AnswerExtra + "}",
                                    json);
        }
    }
    if (path == SlidesInfoRoute) {
        if (slidesRefuse || !request.Header("User-Agent").contains("iPhone") ||
            QueryValue(request.target, "request_source") != "200")
            return empty;
        return Answer::WithBody(200, SlidesInfoJson(AskedItemId(request).value_or(QByteArray())), json);
    }
    if (path == DetailRoute) {
        if (!request.Header("Cookie").contains(QByteArray(BrowserCookieName) + '=') ||
            QueryValue(request.target, "aid") != "6383")
            return empty;
        return Answer::WithBody(200, DetailJson(AskedItemId(request).value_or(QByteArray())), json);
    }
    if (path.startsWith("/share/"))
        return Html("抖音短视频");
    return Status(404);
}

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
        std::lock_guard lock(m_mutex);
        const auto item = m_items.constFind(id);
        if (item == m_items.constEnd() || QueryValue(request.target, "ratio") != item->ratio)
            return Status(404);
    }
    return Answer::Redirect(VideoUrl(id).toLatin1(), 302, {"Server: Tengine"});
}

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
    Item item;
    {
        std::lock_guard lock(m_mutex);
        const QByteArray path = TargetPath(request.target);
        bool found = false;
        for (const Item& candidate : std::as_const(m_items)) {
            if (TargetPath(VideoTarget(candidate.id)) == path) {
                item = candidate;
                found = true;
                break;
            }
        }
        if (!found)
            return Status(404);
    }
    const QByteArray etag = '"' + QByteArray::number(qHash(item.video), 16) + '"';
    QList<QByteArray> headers{"Content-Type: video/mp4", "Accept-Ranges: bytes", "ETag: " + etag,
                              "Server: Tengine"};
    // "Range: bytes=N-" as a resuming client asks, honoured while If-Range names this file.
    int status = 200;
    qsizetype from = 0;
    const QByteArray range = request.Header("Range");
    if (range.startsWith("bytes=") && range.endsWith('-') &&
        (!request.HasHeader("If-Range") || request.Header("If-Range") == etag)) {
        bool ok = false;
        from = range.mid(6, range.size() - 7).toLongLong(&ok);
        if (!ok || from >= item.video.size())
            return Status(416);
        status = 206;
        headers.append("Content-Range: bytes " + QByteArray::number(from) + '-' +
                       QByteArray::number(item.video.size() - 1) + '/' +
                       QByteArray::number(item.video.size()));
    }
    const QByteArray body = item.video.mid(from);
    if (item.chunkBytes <= 0)
        return Answer::WithBody(status, body, headers);
    Answer answer = Answer::HeadOnly(
        status, headers + QList<QByteArray>{"Content-Length: " + QByteArray::number(body.size())});
    answer.Send("\r\n");
    for (qsizetype at = 0; at < body.size(); at += item.chunkBytes)
        answer.Pause(item.chunkPauseMs).Send(body.mid(at, item.chunkBytes));
    return answer;
}

} // namespace mirelo::test
