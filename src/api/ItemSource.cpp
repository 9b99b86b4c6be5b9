#include "api/ItemSource.h"

#include "api/ItemInfoApi.h"
#include "net/AddressRules.h"

#include <optional>

namespace mirelo {

namespace {

constexpr QStringView IdMark = u"{id}";

// `address` with the id put where "{id}" marks it, or appended when it marks no place.
QString Filled(const QString& address, const QString& itemId) {
    if (!address.contains(IdMark))
        return address + itemId;
    return QString(address).replace(IdMark.toString(), itemId);
}

// scheme://host[:port] of an http(s) address; none for anything else.
std::optional<QString> OriginOf(const QString& address) {
    const std::optional<Address> resolved = ResolveAddress(Address{}, address);
    if (!resolved || !address.contains(u"://"))
        return std::nullopt;
    return (resolved->IsHttps() ? u"https://"_qs : u"http://"_qs) + resolved->RequestHost();
}

} // namespace

QString ItemSource::AddressFor(const QString& itemId) const {
    return Filled(address, itemId);
}

QStringList ItemSource::AddressesFor(const QString& itemId) const {
    QStringList addresses{AddressFor(itemId)};
    for (const QString& other : alsoAt)
        addresses.append(Filled(other, itemId));
    return addresses;
}

QString ItemSource::Key() const {
    const std::optional<QString> origin = OriginOf(address);
    if (!origin)
        return name;
    const std::optional<Address> resolved = ResolveAddress(Address{}, address);
    return name + u' ' + *origin + resolved->path + resolved->document;
}

QList<ItemSource> BuiltInItemSources(const QString& endpoint, const QString& userAgent) {
    QList<ItemSource> sources{{u"item-info"_qs, endpoint, {}, false, {}}};
    // The second route lives beside the first, wherever the first was pointed.
    const std::optional<QString> origin = OriginOf(endpoint);
    if (!origin)
        return sources;
    sources.append({u"slidesinfo"_qs,
                    *origin + SlidesInfoRoute.toString(),
                    userAgent.isEmpty() ? IosUserAgent.toString() : userAgent,
                    true,
                    {}});
    // The feed is the app's: no Referer, as the app sends none. Pointed elsewhere, it goes along, once.
    ItemSource feed{u"feed"_qs,
                    *origin + FeedRoute.toString(),
                    userAgent.isEmpty() ? AndroidUserAgent.toString() : userAgent,
                    false,
                    {}};
    if (endpoint == ItemInfoEndpoint) {
        feed.address = FeedHost.toString() + FeedRoute.toString();
        feed.alsoAt = QStringList{FeedFallbackHost.toString() + FeedRoute.toString()};
    }
    sources.append(feed);
    return sources;
}

ItemSource UserItemSource(int number, const QString& addressTemplate, const QString& userAgent) {
    const std::optional<Address> address = ResolveAddress(Address{}, addressTemplate);
    const QString host = address ? address->RequestHost() : u"?"_qs;
    return {u"source %1 (%2)"_qs.arg(number).arg(host),
            addressTemplate,
            userAgent.isEmpty() ? IosUserAgent.toString() : userAgent,
            true,
            {}};
}

} // namespace mirelo
