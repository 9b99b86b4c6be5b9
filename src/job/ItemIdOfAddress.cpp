#include "job/ItemIdOfAddress.h"

#include "text/StringRules.h"

namespace mirelo {

namespace {

// Where an address may hold its item id, in the order they are looked for: a video's, then an image post's.
const QString IdSegments[] = {u"/video/"_qs, u"/note/"_qs, u"/slides/"_qs};

} // namespace

QString ItemIdOfAddress(const QString& address) {
    for (const QString& segment : IdSegments) {
        if (!address.contains(segment))
            continue;
        QString rest = address;
        return MyCopyStr(rest, segment, u"/"_qs);
    }
    return {};
}

} // namespace mirelo
