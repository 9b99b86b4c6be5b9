#include "api/ItemSource.h"

#include "net/AddressRules.h"

#include <optional>

namespace mirelo {

namespace {

constexpr QStringView IdMark = u"{id}";

} // namespace

QString ItemSource::AddressFor(const QString& itemId) const {
    if (!address.contains(IdMark))
        return address + itemId;
    return QString(address).replace(IdMark.toString(), itemId);
}

QList<ItemSource> BuiltInItemSources(const QString& endpoint, const QString& userAgent) {
    QList<ItemSource> sources{{u"item-info"_qs, endpoint, {}, false}};
    // The second route lives beside the first, wherever the first was pointed.
    const std::optional<Address> first = ResolveAddress(Address{}, endpoint);
    if (!first || !endpoint.contains(u"://"))
        return sources;
    const QString origin = (first->IsHttps() ? u"https://"_qs : u"http://"_qs) + first->RequestHost();
    sources.append({u"slidesinfo"_qs, origin + SlidesInfoRoute.toString(),
                    userAgent.isEmpty() ? IosUserAgent.toString() : userAgent, true});
    return sources;
}

ItemSource UserItemSource(int number, const QString& addressTemplate, const QString& userAgent) {
    const std::optional<Address> address = ResolveAddress(Address{}, addressTemplate);
    const QString host = address ? address->RequestHost() : u"?"_qs;
    return {u"source %1 (%2)"_qs.arg(number).arg(host), addressTemplate,
            userAgent.isEmpty() ? IosUserAgent.toString() : userAgent, true};
}

} // namespace mirelo
