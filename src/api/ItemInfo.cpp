#include "api/ItemInfo.h"

#include "json/JsonDocument.h"
#include <optional>

namespace mirelo {

namespace {

// What the service sends when it refuses a request that carries none of its signature parameters.
constexpr qint64 UnsignedRequestStatus = 11110;
// How much of the answer's own message a reason quotes.
constexpr qsizetype StatusMessageLength = 200;
// Where the service has put its item, in the order they are looked at.
const QString ItemPaths[] = {u"item_list[0]"_qs, u"aweme_details[0]"_qs, u"aweme_detail"_qs};

// The text at `path` when it is a string (or a value of kind `alsoTaken`); the empty text otherwise.
QString TextAt(const JsonDocument& document, QStringView path, JsonKind alsoTaken = JsonKind::String) {
    const std::optional<JsonValue> value = document.Find(path);
    if (!value || (value->Kind() != JsonKind::String && value->Kind() != alsoTaken))
        return {};
    return value->ToText();
}

} // namespace

ItemInfo ReadItemInfo(const JsonDocument& document) {
    ItemInfo info;
    info.statusCode = document.ReadInt(u"status_code"_qs);
    info.statusMessage = TextAt(document, u"status_msg");
    // A member that holds no object (null, a number, an empty list) is no item: the next shape is looked at.
    for (const QString& at : ItemPaths) {
        const std::optional<JsonValue> item = document.Find(at);
        if (item && item->Kind() == JsonKind::Object) {
            info.itemAt = at;
            break;
        }
        const QString member = at.section(u'[', 0, 0);
        const std::optional<JsonValue> held = document.Find(member);
        if (info.emptyList.isEmpty() && held && held->Kind() != JsonKind::Null)
            info.emptyList = member;
    }
    info.hasItem = !info.itemAt.isEmpty();
    const std::optional<JsonValue> list = document.Find(u"item_list");
    info.hasItemList = list && list->Kind() == JsonKind::Array;
    // The service moves an item that was deleted or made private from item_list to filter_list.
    info.filtered = document.Find(u"filter_list[0]").has_value();
    if (!info.hasItem)
        return info;
    const QString& item = info.itemAt;
    info.play = TextAt(document, item + u".video.play_addr.url_list[0]"_qs);
    // An id is a string or an integer; a null reads as its text, "null", which names the file but no item.
    if (const std::optional<JsonValue> id = document.Find(item + u".aweme_id"_qs)) {
        const JsonKind kind = id->Kind();
        if (kind == JsonKind::String || kind == JsonKind::Integer || kind == JsonKind::Null)
            info.item.id = id->ToText();
        info.item.nullId = kind == JsonKind::Null;
    }
    info.item.desc = TextAt(document, item + u".desc"_qs);
    info.item.author = TextAt(document, item + u".author.nickname"_qs);
    info.item.created = document.ReadInt(item + u".create_time"_qs);
    return info;
}

QString ItemInfo::StatusReason() const {
    QString reason = u"status_code %1"_qs.arg(statusCode);
    if (statusCode == UnsignedRequestStatus)
        reason += u": the service refused the request because it carries no signature"_qs;
    if (!statusMessage.isEmpty())
        reason += u" (\""_qs + statusMessage.left(StatusMessageLength) + u"\")"_qs;
    return reason;
}

QString ItemInfo::NoItemReason() const {
    if (filtered)
        return u"the item was removed or is private: the answer lists it under filter_list, not item_list"_qs;
    if (emptyList.isEmpty())
        return u"the answer holds no item_list, aweme_details or aweme_detail"_qs;
    return u"the answer's %1 is empty or holds no item"_qs.arg(emptyList);
}

} // namespace mirelo
