#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// Where a job asks for an item's metadata. The service has moved its answer more than once; a source is
// one address to ask, with what that address expects of the request and of the download that follows.
namespace mirelo {

// What the file hosts expect on downloads reached through the web's own routes.
inline constexpr QStringView WebReferer = u"https://www.douyin.com/";
// The phone browser the service's web API still answers without a signature.
inline constexpr QStringView IosUserAgent =
    u"Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    u"Version/17.5 Mobile/15E148 Safari/604.1";
// The path and query of the route that answers under aweme_details, on the item-info API's own host.
inline constexpr QStringView SlidesInfoRoute =
    u"/web/api/v2/aweme/slidesinfo/?aweme_ids=[{id}]&request_source=200";

struct ItemSource {
    QString name;              // how reasons name it; never holds the address's query, which may carry tokens
    QString address;           // "{id}" marks where the item id goes; without it the id is appended
    QString userAgent;         // for this one request; empty: the fetcher's own agent as it stands
    bool sendsReferer = false; // downloads reached through it send WebReferer

    // The address with the id in place, unencoded: it comes from the address the service redirected to.
    QString AddressFor(const QString& itemId) const;
};

// The built-in order: `endpoint` as it stands (the id appended, the fetcher's agents), then, only when it
// refuses, the slidesinfo route on the same scheme, host and port with `userAgent` (empty: IosUserAgent).
// An endpoint that names no http(s) host gives the first source alone.
QList<ItemSource> BuiltInItemSources(const QString& endpoint, const QString& userAgent = {});

// The source a user gave as a template, named "source N (HOST)" with N counted from 1.
ItemSource UserItemSource(int number, const QString& addressTemplate, const QString& userAgent = {});

} // namespace mirelo
