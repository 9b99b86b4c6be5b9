/*
 * Joins endpoint and id by plain concatenation, so an endpoint must end right where the id
 * belongs.
 */
#include "api/ItemInfoApi.h"

namespace mirelo {

QString ItemInfoAddress(const QString& itemId) {
    return ItemInfoEndpoint.toString() + itemId;
}

QString ItemInfoAddress(const QString& endpoint, const QString& itemId) {
    return endpoint + itemId;
}

} // namespace mirelo
