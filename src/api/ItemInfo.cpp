#include "api/ItemInfo.h"

#include "json/JsonDocument.h"
#include <optional>

namespace mirelo {

namespace {

// What the service sends when it refuses a request that carries none of its signature parameters.
constexpr qint64 UnsignedRequestStatus = 11110;
// How much of the answer's own message a reason quotes.
constexpr qsizetype StatusMessageLength = 200;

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
    info.hasItem = document.Find(u"item_list[0]").has_value();
    const std::optional<JsonValue> list = document.Find(u"item_list");
    info.hasItemList = list && list->Kind() == JsonKind::Array;
    // The service moves an item that was deleted or made private from item_list to filter_list.
    info.filtered = document.Find(u"filter_list[0]").has_value();
    info.play = TextAt(document, u"item_list[0].video.play_addr.url_list[0]");
    info.item.id = TextAt(document, u"item_list[0].aweme_id", JsonKind::Integer);
    if (const std::optional<JsonValue> id = document.Find(u"item_list[0].aweme_id");
        id && id->Kind() == JsonKind::Null) {
        info.item.id = id->ToText();
        info.item.nullId = true;
    }
    info.item.desc = TextAt(document, u"item_list[0].desc");
    info.item.author = TextAt(document, u"item_list[0].author.nickname");
    info.item.created = document.ReadInt(u"item_list[0].create_time"_qs);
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
    if (!hasItemList)
        return u"the answer holds no item_list"_qs;
    return u"the answer's item_list is empty"_qs;
}

} // namespace mirelo
