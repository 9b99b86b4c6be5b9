#pragma once

#include "api/ItemSource.h"
#include "api/SourceStanding.h"
#include "job/JobHost.h"
#include "job/JobSettings.h"
#include "net/CookiesFile.h"
#include "support/QtPrinting.h"
#include "support/SimulatedService.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

// How a job finds its item as the service answers today: the first source refusing in each way it does,
// the second and third asked then, the sources that refuse everyone going to the back, rate limits, the
// user's own sources, the Referer and cookies. One table for every front end: the test host, the window (the
// rows that need no option) and the command line run the same rows.
namespace mirelo::test {

inline const QByteArray SourceItemId = "7401234567890123456";
// A browser cookie for the page host under its other name; the simulated detail route wants it.
inline const QByteArray BrowserCookieValue = "1%7CbrowserCookieValue0815";

struct SourceRow {
    const char* name;
    SimulatedService::ItemInfoMode first = SimulatedService::ItemInfoMode::UnsignedStatus;
    bool secondRefuses = false;
    SimulatedService::FeedMode feed = SimulatedService::FeedMode::Lists;
    // The service's rate limit: the next `limited` item requests answer 429 with this Retry-After.
    int limited = 0;
    QByteArray retryAfter = {};
    // The front end waits out a Retry-After of up to 60 s, as the command line does (the window does not).
    bool waits = false;
    // --item-source templates; none: the built-in sources.
    std::function<QStringList(const SimulatedService&)> templates = {};
    std::optional<QString> referer = {}; // --referer
    QByteArray cookies = {};             // a cookies.txt for --cookies; empty: none
    // Expected: the item routes asked, in order, and what the job ends with.
    std::vector<QByteArrayView> asked = {};
    JobStep failedAt = JobStep::None;
    QString step = {};           // the command line's words for failedAt
    QStringList reason = {};     // parts of the reason
    QByteArray refererSent = {}; // on every request of the download; empty: none
    bool hint = false;           // the command line's hint for refusing sources
    // The sources at the back of the standing afterwards, by name ("source N" for the user's own).
    QStringList back = {};

    bool NeedsOptions() const { return templates || referer || !cookies.isEmpty() || waits; }
};

// A source's name in its standing's key, the host of "source N (HOST)" left out.
inline QString NameOfKey(const QString& key) {
    const qsizetype address = key.indexOf(u" http"_qs);
    const QString name = address < 0 ? key : key.left(address);
    return name.section(u" ("_qs, 0, 0);
}

// The names of the sources at the back, sorted.
inline QStringList BackNames(const QList<SourceStanding::Mark>& marks) {
    QStringList names;
    for (const SourceStanding::Mark& mark : marks)
        names.append(NameOfKey(mark.key));
    names.sort();
    return names;
}

inline QByteArray HostOnlyCookie(const char* host, const char* name, const QByteArray& value) {
    return QByteArray(host) + "\tFALSE\t/\tFALSE\t0\t" + name + '\t' + value + '\n';
}

inline std::vector<SourceRow> SourceRows() {
    using Mode = SimulatedService::ItemInfoMode;
    using Feed = SimulatedService::FeedMode;
    const QByteArray web = WebReferer.toString().toUtf8();
    const std::vector<QByteArrayView> both{ItemInfoRoute, SlidesInfoRoute};
    const std::vector<QByteArrayView> all{ItemInfoRoute, SlidesInfoRoute, FeedRoute};
    const QString unsigned11110 =
        u"item-info: status code 11110: the service refused the request because it carries no signature "
        "(refuses everyone)"_qs;
    const QByteArray browserCookies = "# Netscape HTTP Cookie File\n" +
                                      HostOnlyCookie("localhost", "ttwid", BrowserCookieValue) +
                                      HostOnlyCookie("#HttpOnly_localhost", "sessionid", "sid0815");
    return {
        {.name = "first refuses with status 11110",
         .first = Mode::UnsignedStatus,
         .asked = both,
         .refererSent = web,
         .back = {u"item-info"_qs}},
        {.name = "first answers an empty body",
         .first = Mode::EmptyBody,
         .asked = both,
         .refererSent = web,
         .back = {u"item-info"_qs}},
        {.name = "first refuses with 403",
         .first = Mode::Forbidden,
         .asked = both,
         .refererSent = web,
         .back = {u"item-info"_qs}},
        {.name = "first answers a verification page",
         .first = Mode::Verification,
         .asked = both,
         .refererSent = web,
         .back = {u"item-info"_qs}},
        {.name = "first answers an HTML page", .first = Mode::Html, .asked = both, .refererSent = web},
        {.name = "first answers an empty list without filter_list",
         .first = Mode::EmptyList,
         .asked = both,
         .refererSent = web},
        {.name = "first answers well", .first = Mode::Item, .asked = {ItemInfoRoute}},
        {.name = "first says removed",
         .first = Mode::Removed,
         .asked = {ItemInfoRoute},
         .failedAt = JobStep::NoItem,
         .step = u"no item"_qs,
         .reason = {u"item-info: the item was removed or made private"_qs}},
        {.name = "first two refuse and the feed answers",
         .first = Mode::UnsignedStatus,
         .secondRefuses = true,
         .asked = all,
         .back = {u"item-info"_qs, u"slidesinfo"_qs}},
        {.name = "first answers with another item",
         .first = Mode::OtherItem,
         .asked = both,
         .refererSent = web},
        {.name = "every source refuses, the feed listing other items",
         .first = Mode::UnsignedStatus,
         .secondRefuses = true,
         .feed = Feed::OthersOnly,
         .asked = all,
         .failedAt = JobStep::StatusCode,
         .step = u"status code 11110"_qs,
         .reason = {unsigned11110 +
                    u"; slidesinfo: empty answer (refuses everyone); feed: the feed lists other "
                    "items (2), not the one asked for"_qs},
         .hint = true,
         .back = {u"item-info"_qs, u"slidesinfo"_qs}},
        {.name = "every source refuses, one with another item, the feed with a verification page",
         .first = Mode::OtherItem,
         .secondRefuses = true,
         .feed = Feed::Verification,
         .asked = all,
         .failedAt = JobStep::NoItem,
         .step = u"no item"_qs,
         .reason = {u"item-info: answered with item "_qs, u", not 7401234567890123456; slidesinfo: "_qs,
                    u"; feed: a verification page (verify_center) (refuses everyone)"_qs},
         .hint = true,
         .back = {u"feed"_qs, u"slidesinfo"_qs}},
        {.name = "feed host gives no answer",
         .first = Mode::UnsignedStatus,
         .secondRefuses = true,
         .feed = Feed::Silent,
         .asked = all,
         .failedAt = JobStep::StatusCode,
         .step = u"status code 11110"_qs,
         .reason = {unsigned11110, u"; feed: "_qs},
         .back = {u"item-info"_qs, u"slidesinfo"_qs}},
        {.name = "429 without Retry-After fails at once",
         .first = Mode::UnsignedStatus,
         .limited = 1,
         .asked = {ItemInfoRoute},
         .failedAt = JobStep::RateLimited,
         .step = u"rate limit"_qs,
         .reason = {u"item-info: status 429: the service limits requests from this address"_qs}},
        {.name = "429 with a Retry-After over 60 s fails at once",
         .first = Mode::UnsignedStatus,
         .limited = 1,
         .retryAfter = "120",
         .asked = {ItemInfoRoute},
         .failedAt = JobStep::RateLimited,
         .step = u"rate limit"_qs,
         .reason =
             {u"item-info: status 429: the service limits requests from this address (Retry-After 120 s)"_qs}},
        {.name = "429 with Retry-After 1 is waited out once",
         .first = Mode::UnsignedStatus,
         .limited = 1,
         .retryAfter = "1",
         .waits = true,
         .asked = {ItemInfoRoute, ItemInfoRoute, SlidesInfoRoute},
         .refererSent = web,
         .back = {u"item-info"_qs}},
        {.name = "429 again after the wait fails",
         .first = Mode::UnsignedStatus,
         .limited = 2,
         .retryAfter = "1",
         .waits = true,
         .asked = {ItemInfoRoute, ItemInfoRoute},
         .failedAt = JobStep::RateLimited,
         .step = u"rate limit"_qs,
         .reason =
             {u"item-info: status 429: the service limits requests from this address (Retry-After 1 s)"_qs}},
        {.name = "template with the id in the middle reading aweme_detail",
         .templates =
             [](const SimulatedService& s) { return QStringList{s.DetailTemplate(u"localhost"_qs)}; },
         .cookies = browserCookies,
         .asked = {DetailRoute},
         .refererSent = web},
        {.name = "templates in order, the next asked when one refuses",
         .templates =
             [](const SimulatedService& s) {
                 return QStringList{s.DetailTemplate(), s.DetailTemplate(u"localhost"_qs)};
             },
         .cookies = browserCookies,
         .asked = {DetailRoute, DetailRoute},
         .refererSent = web,
         .back = {u"source 1"_qs}},
        {.name = "every template refuses",
         .templates = [](const SimulatedService& s) { return QStringList{s.DetailTemplate()}; },
         .cookies = browserCookies,
         .asked = {DetailRoute},
         .failedAt = JobStep::ItemInfo,
         .step = u"item-info answer"_qs,
         .reason = {u"source 1 (127.0.0.1:"_qs, u"): empty answer"_qs},
         .hint = true,
         .back = {u"source 1"_qs}},
        {.name = "referer given replaces the source's",
         .first = Mode::Item,
         .referer = u"https://www.example.com/r"_qs,
         .asked = {ItemInfoRoute},
         .refererSent = "https://www.example.com/r"},
        {.name = "empty referer sends none",
         .first = Mode::UnsignedStatus,
         .referer = QString(),
         .asked = both,
         .back = {u"item-info"_qs}},
    };
}

inline std::vector<SourceRow> BuiltInSourceRows() {
    std::vector<SourceRow> rows;
    for (const SourceRow& row : SourceRows()) {
        if (!row.NeedsOptions())
            rows.push_back(row);
    }
    return rows;
}

inline void ArrangeService(SimulatedService& service, const SourceRow& row) {
    service.SetItemInfoMode(row.first);
    service.SetSlidesInfoRefuses(row.secondRefuses);
    service.SetFeedMode(row.feed);
    if (row.limited > 0)
        service.LimitRequests(row.limited, row.retryAfter);
}

// The job's settings as the command line makes them from the row's options.
inline JobSettings SettingsOf(const SimulatedService& service, const SourceRow& row) {
    JobSettings settings = service.Settings();
    if (row.templates) {
        const QStringList templates = row.templates(service);
        for (qsizetype i = 0; i < templates.size(); ++i)
            settings.sources.append(UserItemSource(static_cast<int>(i) + 1, templates[i]));
    }
    settings.referer = row.referer;
    settings.standing = std::make_shared<SourceStanding>();
    if (row.waits)
        settings.maxRetryAfter = std::chrono::seconds(60);
    if (!row.cookies.isEmpty()) {
        QString error;
        settings.cookies = ParseCookiesFile(row.cookies, QDateTime::currentDateTimeUtc(), &error).value();
    }
    return settings;
}

// What the service was asked: the item routes in order with the agents each expects, the download with the
// mobile agent and the row's Referer, and the browser cookies only where they belong.
inline void ExpectAskedAsTheRowSays(SimulatedService& service, const SourceRow& row) {
    QList<QByteArray> routes;
    for (const ReceivedRequest& request : service.ItemRequests()) {
        const QByteArray path = TargetPath(request.target);
        routes.append(path);
        if (path == ItemInfoRoute)
            EXPECT_EQ(request.Header("User-Agent"), SimulatedService::DesktopUserAgent);
        else if (path == FeedRoute)
            EXPECT_EQ(request.Header("User-Agent"), SimulatedService::MobileUserAgent);
        else
            EXPECT_EQ(request.Header("User-Agent"), SimulatedService::IosUserAgent);
        EXPECT_EQ(AskedItemId(request), SourceItemId) << request.target.toStdString();
    }
    QList<QByteArray> expected;
    for (const QByteArrayView route : row.asked)
        expected.append(route.toByteArray());
    EXPECT_EQ(routes, expected);

    const bool downloaded = row.failedAt == JobStep::None;
    EXPECT_EQ(service.PlayHost().Requests().empty(), !downloaded);
    for (const ScriptedServer* host : {&service.PlayHost(), &service.FileHost()}) {
        for (const ReceivedRequest& request : host->Requests()) {
            EXPECT_EQ(request.Header("User-Agent"), SimulatedService::MobileUserAgent);
            EXPECT_EQ(request.HasHeader("Referer"), !row.refererSent.isEmpty());
            EXPECT_EQ(request.Header("Referer"), row.refererSent);
        }
    }
    for (const ScriptedServer* host :
         {&service.ShareHost(), &service.PageHost(), &service.PlayHost(), &service.FileHost()}) {
        for (const ReceivedRequest& request : host->Requests()) {
            const bool byName = request.Header("Host").startsWith("localhost:");
            EXPECT_EQ(request.Header("Cookie").contains(BrowserCookieValue), byName && !row.cookies.isEmpty())
                << request.Header("Host").toStdString() << request.target.toStdString();
        }
    }
}

} // namespace mirelo::test
