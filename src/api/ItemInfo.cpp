#include "api/ItemInfo.h"

#include "api/ServiceRefusal.h"
#include "text/EscapeControl.h"

#include "json/JsonDocument.h"
#include <algorithm>
#include <initializer_list>
#include <optional>

namespace mirelo {

namespace {

// How much of the answer's own message a reason quotes.
constexpr qsizetype StatusMessageLength = 200;
// Where the service has put its item, in the order they are looked at.
const QString ItemPaths[] = {u"item_list[0]"_qs, u"aweme_details[0]"_qs, u"aweme_detail"_qs};
// How many addresses of one list are kept: the service sends two or three, each a try of its own.
constexpr qsizetype AddressesTaken = 32;
// How many renditions are kept: the service lists four to eight.
constexpr qsizetype RenditionsTaken = 64;
// How many entries of the feed's aweme_list are looked through for the one asked: it sends about ten.
constexpr qsizetype FeedEntriesLooked = 64;
// How much of an item id a reason quotes: the service's are 19 digits.
constexpr qsizetype IdQuoted = 40;

// The text at `path` when it is a string (or a value of kind `alsoTaken`); the empty text otherwise.
QString TextAt(const JsonDocument& document, QStringView path, JsonKind alsoTaken = JsonKind::String) {
    const std::optional<JsonValue> value = document.Find(path);
    if (!value || (value->Kind() != JsonKind::String && value->Kind() != alsoTaken))
        return {};
    return value->ToText();
}

// The value reached from `from` through the object members `keys`, one level each.
std::optional<JsonValue> MemberAt(std::optional<JsonValue> from, std::initializer_list<QStringView> keys) {
    for (const QStringView key : keys) {
        if (!from)
            return std::nullopt;
        from = from->Member(key);
    }
    return from;
}

// The string at `value`; the empty text for anything else.
QString TextOf(const std::optional<JsonValue>& value) {
    return value && value->Kind() == JsonKind::String ? value->ToText() : QString();
}

// A count (pixels, bits per second, bytes) as a number or a text spelling one; 0 for anything else, and for a
// negative one, which is no size.
qint64 CountOf(const std::optional<JsonValue>& value) {
    if (!value || value->Kind() == JsonKind::Boolean)
        return 0;
    return std::max<qint64>(0, value->ToInt());
}

// A flag the service writes as true or as 1.
bool FlagOf(const std::optional<JsonValue>& value) {
    return value && (value->Kind() == JsonKind::Boolean || value->Kind() == JsonKind::Integer) &&
           value->ToInt() == 1;
}

// The non-empty strings of a url_list, in order, at most AddressesTaken of them; anything else in the list
// (a number, null, an object) is no address and is passed over.
QStringList AddressesOf(const std::optional<JsonValue>& list) {
    QStringList addresses;
    if (!list || list->Kind() != JsonKind::Array)
        return addresses;
    for (qsizetype n = 0; n < list->Count() && addresses.size() < AddressesTaken; ++n) {
        const QString address = TextOf(list->Element(n));
        if (!address.isEmpty())
            addresses.append(address);
    }
    return addresses;
}

// An item id as it was given or read, for a reason: controls escaped, cut when it is long.
QString Quoted(const QString& id) {
    const QString escaped = EscapeControl(id);
    return escaped.size() <= IdQuoted ? escaped : escaped.left(IdQuoted) + u"…"_qs;
}

// The aweme_id of an item object as a text read gives it: a string, or an integer's digits. Empty for
// anything else, null included, which names no item to look for.
QString IdOf(const std::optional<JsonValue>& item) {
    const std::optional<JsonValue> id = item ? item->Member(u"aweme_id") : std::nullopt;
    if (!id || (id->Kind() != JsonKind::String && id->Kind() != JsonKind::Integer))
        return {};
    return id->ToText();
}

} // namespace

ItemInfo ReadItemInfo(const JsonDocument& document, const QString& askedId) {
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
    // The feed lists the item asked for among the items it shows next; only that one is the item.
    if (const std::optional<JsonValue> feed = document.Find(u"aweme_list");
        info.itemAt.isEmpty() && feed && feed->Kind() == JsonKind::Array) {
        const qsizetype count = std::min(feed->Count(), FeedEntriesLooked);
        for (qsizetype n = 0; n < count && info.itemAt.isEmpty(); ++n) {
            const std::optional<JsonValue> entry = feed->Element(n);
            if (!entry || entry->Kind() != JsonKind::Object)
                continue;
            if (!askedId.isEmpty() && IdOf(entry) == askedId)
                info.itemAt = u"aweme_list[%1]"_qs.arg(n);
            else
                ++info.otherItems;
        }
        if (info.itemAt.isEmpty() && info.otherItems == 0 && info.emptyList.isEmpty())
            info.emptyList = u"aweme_list"_qs;
        if (!info.itemAt.isEmpty())
            info.otherItems = 0;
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
    info.item.authorId = TextAt(document, item + u".author.uid"_qs, JsonKind::Integer);
    info.item.created = document.ReadInt(item + u".create_time"_qs);

    const std::optional<JsonValue> object = document.Find(item);
    info.itemJson = object->ToJson();
    // An image post: `images` is a list with something in it. null, [] and anything else mean a video.
    // Every entry is an image, in its place: one that is no object or has no address keeps its place with no
    // address, so that the job fails that image and names it rather than renumbering the others.
    if (const std::optional<JsonValue> images = object->Member(u"images");
        images && images->Kind() == JsonKind::Array) {
        const qsizetype count = images->Count();
        info.imagesLeftOut = std::max<qsizetype>(0, count - PostImagesTaken);
        for (qsizetype n = 0; n < count && n < PostImagesTaken; ++n) {
            const std::optional<JsonValue> entry = images->Element(n);
            PostImage image;
            if (entry && entry->Kind() == JsonKind::Object) {
                // url_list alone: download_url_list holds the same images with the watermark.
                image.urls = AddressesOf(entry->Member(u"url_list"));
                image.width = CountOf(entry->Member(u"width"));
                image.height = CountOf(entry->Member(u"height"));
                image.clipUrls = AddressesOf(MemberAt(entry, {u"video", u"play_addr", u"url_list"}));
            }
            info.images.append(image);
        }
    }
    // The cover as it was uploaded, else the one the service cut to its frame.
    const std::optional<JsonValue> video = object->Member(u"video");
    info.cover = AddressesOf(MemberAt(video, {u"origin_cover", u"url_list"}));
    if (info.cover.isEmpty())
        info.cover = AddressesOf(MemberAt(video, {u"cover", u"url_list"}));
    info.item.post = info.IsImagePost();
    // A post's "video" is the slideshow the service made of it: its length and picture are not the post's.
    if (!info.item.post) {
        info.item.durationMs = CountOf(MemberAt(video, {u"duration"}));
        if (info.item.durationMs == 0)
            info.item.durationMs = CountOf(object->Member(u"duration"));
        info.item.width = CountOf(MemberAt(video, {u"width"}));
        info.item.height = CountOf(MemberAt(video, {u"height"}));
    } else {
        info.item.width = info.images.front().width;
        info.item.height = info.images.front().height;
    }
    const std::optional<JsonValue> music = object->Member(u"music");
    info.music.urls = AddressesOf(MemberAt(music, {u"play_url", u"url_list"}));
    info.music.title = TextOf(MemberAt(music, {u"title"}));
    info.music.author = TextOf(MemberAt(music, {u"author"}));
    if (const std::optional<JsonValue> rates = MemberAt(video, {u"bit_rate"});
        rates && rates->Kind() == JsonKind::Array) {
        for (qsizetype n = 0; n < rates->Count() && info.renditions.size() < RenditionsTaken; ++n) {
            const std::optional<JsonValue> entry = rates->Element(n);
            if (!entry || entry->Kind() != JsonKind::Object)
                continue;
            const std::optional<JsonValue> play = entry->Member(u"play_addr");
            Rendition rendition;
            rendition.gearName = TextOf(entry->Member(u"gear_name"));
            rendition.bitRate = CountOf(entry->Member(u"bit_rate"));
            rendition.fps = CountOf(entry->Member(u"FPS"));
            rendition.h265 = FlagOf(entry->Member(u"is_h265")) || FlagOf(entry->Member(u"is_bytevc1"));
            rendition.urlKey = TextOf(MemberAt(play, {u"url_key"}));
            rendition.urls = AddressesOf(MemberAt(play, {u"url_list"}));
            rendition.width = CountOf(MemberAt(play, {u"width"}));
            rendition.height = CountOf(MemberAt(play, {u"height"}));
            rendition.dataSize = CountOf(MemberAt(play, {u"data_size"}));
            info.renditions.append(rendition);
        }
    }
    return info;
}

QString ItemInfo::StatusReason() const {
    QString reason = u"status code %1"_qs.arg(statusCode);
    if (IsSignatureRefusal(statusCode))
        reason += u": the service refused the request because it carries no signature"_qs;
    if (!statusMessage.isEmpty())
        reason += u" (\""_qs + statusMessage.left(StatusMessageLength) + u"\")"_qs;
    return reason;
}

QString ItemInfo::NoItemReason() const {
    if (filtered)
        return u"the item was removed or made private"_qs;
    if (otherItems > 0)
        return u"the feed lists other items (%1), not the one asked for"_qs.arg(otherItems);
    if (emptyList.isEmpty())
        return u"the answer names no item"_qs;
    return u"the answer's list of items is empty or holds no item"_qs;
}

QString ItemInfo::OtherItemReason(const QString& askedId) const {
    if (!hasItem || item.nullId || item.id.isEmpty() || item.id == askedId)
        return {};
    return u"answered with item %1, not %2"_qs.arg(Quoted(item.id), Quoted(askedId));
}

} // namespace mirelo
