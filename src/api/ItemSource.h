#pragma once

#include <QList>
#include <QString>
#include <QStringList>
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
// The phone app's feed: a list of items (aweme_list) led by the one asked for, with neither cookie nor
// signature. It serves videos, not image posts.
inline constexpr QStringView FeedRoute = u"/aweme/v1/feed/?aweme_id={id}&aid=1128";
// Where the feed is asked: its own host, then, when that gives no answer at all, the app's older one.
inline constexpr QStringView FeedHost = u"https://api5-normal-c-hl.amemv.com";
inline constexpr QStringView FeedFallbackHost = u"https://aweme.snssdk.com";
// The Android phone the feed expects; the same agent the job downloads with (TCaiThread::MobileUserAgent).
inline constexpr QStringView AndroidUserAgent =
    u"Mozilla/5.0 (Linux; Android 6.0; Nexus 5 Build/MRA58N) AppleWebKit/537.36 (KHTML, like Gecko) "
    u"Chrome/55.0.2883.87 Mobile Safari/537.36";

struct ItemSource {
    QString name;              // how reasons name it; never holds the address's query, which may carry tokens
    QString address;           // "{id}" marks where the item id goes; without it the id is appended
    QString userAgent;         // for this one request; empty: the fetcher's own agent as it stands
    bool sendsReferer = false; // downloads reached through it send WebReferer
    // The same route on other hosts (templates like `address`), asked in turn only when the one before gave
    // no answer at all: a host that is down or blocked says nothing about the item.
    QStringList alsoAt;

    // The address with the id in place, unencoded: it comes from the address the service redirected to.
    QString AddressFor(const QString& itemId) const;
    // AddressFor, then the alsoAt addresses with the id in place, in order.
    QStringList AddressesFor(const QString& itemId) const;
    // What its standing is remembered under: the name, then scheme, host, port and path of its address. The
    // query and any user information stay out, since they may carry tokens and this text is written to a
    // cache file.
    QString Key() const;
};

// The built-in order: `endpoint` as it stands (the id appended, the fetcher's agents), then the slidesinfo
// route on the same scheme, host and port with `userAgent` (empty: IosUserAgent), then the app's feed with
// `userAgent` (empty: AndroidUserAgent). The feed lives on hosts of its own (FeedHost, then
// FeedFallbackHost) while `endpoint` is ItemInfoEndpoint; an endpoint moved elsewhere moves the feed onto
// its scheme, host and port too, asked there once. An endpoint that names no http(s) host gives the first
// source alone.
QList<ItemSource> BuiltInItemSources(const QString& endpoint, const QString& userAgent = {});

// The source a user gave as a template, named "source N (HOST)" with N counted from 1.
ItemSource UserItemSource(int number, const QString& addressTemplate, const QString& userAgent = {});

} // namespace mirelo
