#pragma once

#include "api/ItemSource.h"
#include "job/JobHost.h"
#include "job/JobSettings.h"
#include "net/CookiesFile.h"
#include "support/QtPrinting.h"
#include "support/SimulatedService.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

// How a job finds its item as the service answers today: the first source refusing in each way it does,
// the second asked then, the user's own sources, the Referer and cookies. One table for every front end:
// the test host, the window (the rows that need no option) and the command line run the same rows.
namespace mirelo::test {

inline const QByteArray SourceItemId = "7401234567890123456";
// A browser cookie for the page host under its other name; the simulated detail route wants it.
inline const QByteArray BrowserCookieValue = "1%7CbrowserCookieValue0815";

struct SourceRow {
    const char* name;
    SimulatedService::ItemInfoMode first = SimulatedService::ItemInfoMode::UnsignedStatus;
    bool secondRefuses = false;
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

    bool NeedsOptions() const { return templates || referer || !cookies.isEmpty(); }
};

inline QByteArray HostOnlyCookie(const char* host, const char* name, const QByteArray& value) {
    return QByteArray(host) + "\tFALSE\t/\tFALSE\t0\t" + name + '\t' + value + '\n';
}

inline std::vector<SourceRow> SourceRows() {
    using Mode = SimulatedService::ItemInfoMode;
    const QByteArray web = WebReferer.toString().toUtf8();
    const std::vector<QByteArrayView> both{ItemInfoRoute, SlidesInfoRoute};
    const QByteArray browserCookies = "# Netscape HTTP Cookie File\n" +
                                      HostOnlyCookie("localhost", "ttwid", BrowserCookieValue) +
                                      HostOnlyCookie("#HttpOnly_localhost", "sessionid", "sid0815");
    return {
        {.name = "first refuses with status 11110",
         .first = Mode::UnsignedStatus,
         .asked = both,
         .refererSent = web},
        {.name = "first answers an empty body", .first = Mode::EmptyBody, .asked = both, .refererSent = web},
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
        {.name = "both refuse",
         .first = Mode::UnsignedStatus,
         .secondRefuses = true,
         .asked = both,
         .failedAt = JobStep::StatusCode,
         .step = u"status code 11110"_qs,
         .reason = {u"item-info: status code 11110: the service refused the request because it carries no "
                    "signature; slidesinfo: empty answer"_qs},
         .hint = true},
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
         .refererSent = web},
        {.name = "every template refuses",
         .templates = [](const SimulatedService& s) { return QStringList{s.DetailTemplate()}; },
         .cookies = browserCookies,
         .asked = {DetailRoute},
         .failedAt = JobStep::ItemInfo,
         .step = u"item-info answer"_qs,
         .reason = {u"source 1 (127.0.0.1:"_qs, u"): empty answer"_qs},
         .hint = true},
        {.name = "referer given replaces the source's",
         .first = Mode::Item,
         .referer = u"https://www.example.com/r"_qs,
         .asked = {ItemInfoRoute},
         .refererSent = "https://www.example.com/r"},
        {.name = "empty referer sends none",
         .first = Mode::UnsignedStatus,
         .referer = QString(),
         .asked = both},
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
