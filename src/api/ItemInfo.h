#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the job and its front ends take from the item-info answer. The answer's JSON paths are written in
// ReadItemInfo alone; everything else works with the values it gives.
namespace mirelo {

class JsonDocument;

// What the answer says of its video, for the job and for front ends that name files after it. The paths are
// those of the item object, wherever the answer holds it (ItemInfo::itemAt).
struct ItemFields {
    QString id;            // aweme_id: VideoName. A string, an integer or null; else empty
    QString desc;          // desc
    QString author;        // author.nickname
    QString authorId = {}; // author.uid, a string or an integer
    qint64 created = 0;    // create_time, seconds since the epoch; 0: not given
    qint64 durationMs = 0; // video.duration, else duration (milliseconds); 0: not given or a post
    // The picture: video.width and video.height, else a post's first image's; 0: not given.
    qint64 width = 0;
    qint64 height = 0;
    bool post = false; // an image post (ItemInfo::IsImagePost)
    // aweme_id was JSON null. Its text read, "null", still names the file, but it identifies no item:
    // nothing is marked or remembered as fetched under it.
    bool nullId = false;
};

// How many images of a post are taken. The service allows 35 today; a post past this is no post it makes, and
// the job learns of the rest from ItemInfo::imagesLeftOut.
inline constexpr qsizetype PostImagesTaken = 100;

// One image of an image post (images[n]). An entry that is no object, or has no address, is still an image,
// with no urls: the job fails it by its number rather than renumbering the rest.
struct PostImage {
    QStringList urls;     // url_list: watermark-free addresses, in the answer's order
    qint64 width = 0;     // width; 0: not given
    qint64 height = 0;    // height; 0: not given
    QStringList clipUrls; // video.play_addr.url_list of a live photo; empty for a still image
};

// One rendition the service holds of a video (video.bit_rate[n]).
struct Rendition {
    QString gearName;    // gear_name
    qint64 bitRate = 0;  // bit_rate
    qint64 fps = 0;      // FPS
    bool h265 = false;   // is_h265 or is_bytevc1
    QString urlKey;      // play_addr.url_key
    QStringList urls;    // play_addr.url_list
    qint64 width = 0;    // play_addr.width
    qint64 height = 0;   // play_addr.height
    qint64 dataSize = 0; // play_addr.data_size; 0: not given
};

// The item's music (music).
struct ItemMusic {
    QStringList urls; // play_url.url_list
    QString title;    // title
    QString author;   // author
};

struct ItemInfo {
    qint64 statusCode = 0; // status_code, read as an integer; 0 when there is none
    QString statusMessage; // status_msg when it is a string
    bool hasItem = false;  // an item object is there: itemAt says where
    // item_list[0], aweme_details[0] or aweme_detail, the first that is an object, else the entry of
    // aweme_list[] whose aweme_id is the one asked for
    QString itemAt;
    bool hasItemList = false; // item_list is an array, maybe an empty one
    QString emptyList;        // the first item member (not null) that holds no item object, when there is one
    bool filtered = false;    // filter_list[0] is there
    qsizetype otherItems = 0; // items the answer's aweme_list holds when none of them is the one asked for
    QString play;             // the item's video.play_addr.url_list[0] when it is a string
    ItemFields item;
    // What else the item holds; all empty when the answer gives none of it. An address list keeps the
    // non-empty strings of its url_list, the first 32 of them; at most 64 renditions are kept.
    QList<PostImage> images;     // images[]: non-empty for an image post; at most PostImagesTaken
    qsizetype imagesLeftOut = 0; // images of the answer past PostImagesTaken, not in `images`
    QStringList cover;           // video.origin_cover.url_list, else video.cover.url_list
    ItemMusic music;             // music
    QList<Rendition> renditions; // video.bit_rate[], in the answer's order
    QString itemJson;            // the item object as compact JSON text

    bool IsImagePost() const { return !images.isEmpty(); }

    // "status_code N", with what the code means where we know it and the answer's status_msg where it
    // gave one.
    QString StatusReason() const;
    // Why an answer with status 0 names no item.
    QString NoItemReason() const;
    // When the item the answer holds is another than `askedId` (its id neither that one nor null, and not
    // empty, which the job refuses as a name later): "answered with item X, not Y". Empty otherwise.
    QString OtherItemReason(const QString& askedId) const;
};

// Reads what the job uses of an answer. The service has sent its item in four shapes: item_list[0] (the
// item-info route), aweme_details[0] (slidesinfo), aweme_detail (the web's detail route) and, from the app's
// feed, the entry of aweme_list[] whose aweme_id is `askedId` (the others are items the feed shows next);
// the first of them that holds an object is the item. A text read spells null as "null" and an object as its
// JSON; here neither counts as an address or a name, so they read as empty, but for a null aweme_id, which
// reads as "null" as the text read has always given it. Throws JsonReadError when `document` holds no
// document: the job's parse stage catches that.
ItemInfo ReadItemInfo(const JsonDocument& document, const QString& askedId = {});

} // namespace mirelo
