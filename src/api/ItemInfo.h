#pragma once

#include <QString>

// What the job and its front ends take from the item-info answer. The answer's JSON paths are written in
// ReadItemInfo alone; everything else works with the values it gives.
namespace mirelo {

class JsonDocument;

// What the answer says of its video, for the job and for front ends that name files after it. The paths are
// those of the item object, wherever the answer holds it (ItemInfo::itemAt).
struct ItemFields {
    QString id;         // aweme_id: VideoName. A string, an integer or null; else empty
    QString desc;       // desc
    QString author;     // author.nickname
    qint64 created = 0; // create_time, seconds since the epoch; 0: not given
    // aweme_id was JSON null. Its text read, "null", still names the file, but it identifies no item:
    // nothing is marked or remembered as fetched under it.
    bool nullId = false;
};

struct ItemInfo {
    qint64 statusCode = 0;    // status_code, read as an integer; 0 when there is none
    QString statusMessage;    // status_msg when it is a string
    bool hasItem = false;     // an item object is there: itemAt says where
    QString itemAt;           // item_list[0], aweme_details[0] or aweme_detail: the first that is an object
    bool hasItemList = false; // item_list is an array, maybe an empty one
    QString emptyList;        // the first item member (not null) that holds no item object, when there is one
    bool filtered = false;    // filter_list[0] is there
    QString play;             // the item's video.play_addr.url_list[0] when it is a string
    ItemFields item;

    // "status_code N", with what the code means where we know it and the answer's status_msg where it
    // gave one.
    QString StatusReason() const;
    // Why an answer with status 0 names no item.
    QString NoItemReason() const;
};

// Reads what the job uses of an answer. The service has sent its item in three shapes: item_list[0] (the
// item-info route), aweme_details[0] (slidesinfo) and aweme_detail (the web's detail route); the first of
// them that holds an object is the item. A text read spells null as "null" and an object as its JSON; here
// neither counts as an address or a name, so they read as empty, but for a null aweme_id, which reads as
// "null" as the text read has always given it. Throws JsonReadError when `document` holds no document: the
// job's parse stage catches that.
ItemInfo ReadItemInfo(const JsonDocument& document);

} // namespace mirelo
