#pragma once

#include <QString>
#include <QStringView>

// The address of the service's item-info web API, asked once per job for the one item a share link names.
namespace mirelo {

inline constexpr QStringView ItemInfoEndpoint =
    u"https://www.iesdouyin.com/web/api/v2/aweme/iteminfo/?item_ids=";

// ItemInfoEndpoint + itemId. The id is appended as it stands: no percent-encoding, no trimming, no check that
// it is made of digits, because the id comes straight from the address the service redirected us to.
QString ItemInfoAddress(const QString& itemId);

// The same with another endpoint (a local test server, the command line's override).
QString ItemInfoAddress(const QString& endpoint, const QString& itemId);

} // namespace mirelo
