#pragma once

#include "api/ItemInfo.h"
#include "api/Renditions.h"
#include "job/JobHost.h"
#include "media/MediaFormat.h"
#include "save/NameClaims.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What a job fetches for one item, decided from the answer before anything is fetched: the video or the
// images of a post, the clips of its live photos, and the extras beside them. Each entry says where it
// comes from, what it must prove to be and what it is called; one routine (EntryDownload) fetches any
// of them, so the front ends decide only which entries they want.
namespace mirelo {

enum class EntryRole { Video, Image, Clip, Cover, Music, InfoJson };

struct DownloadEntry {
    EntryRole role = EntryRole::Video;
    // Tried in order. A video's renditions give way to the next on a 4xx, its play address to the
    // answer's own resolution on a 404; an image, a clip or an extra goes on after any failure, since its
    // addresses are copies of one file in other formats or places.
    QStringList addresses;
    MediaFamily family = MediaFamily::Video;
    QString stem;          // the name before its ending: NAME, NAME_01, NAME.cover
    QString ending;        // ".mp4", ".info.json"; empty: from the bytes (".jpg", ".webp", ".m4a"…)
    QString label;         // how reasons and warnings name it: "image 2", "the cover"
    QByteArray bytes;      // InfoJson: what is written; nothing is downloaded for it
    bool media = true;     // the video, an image or a clip, as opposed to an extra
    bool optional = false; // a failure is a warning; the item still succeeds
    // Video: the addresses taken from the answer's renditions, which lead the list (for the log).
    QList<Rendition> renditions;
};

// What a front end wants besides the item's media.
struct ListWants {
    RenditionChoice format = RenditionChoice::Play;
    bool infoJson = false;
    bool cover = false;
    bool music = false;
};

struct DownloadList {
    ItemKind kind = ItemKind::Video;
    QList<DownloadEntry> entries; // media first, in their order, then the extras
    QStringList skipped;          // extras wanted that the answer gives no address for, one line each
};

// The clean play addresses of a video: the rewritten one first, then the answer's own resolution for
// a video that has no other.
struct PlayAddresses {
    QString play;
    QString fallback;
};

// The entries for `info`'s item, named after `name` (a plain file name without an ending). A post's
// pieces are NAME_01, NAME_02… (NAME_100 past 99); a live photo's clip is its image's number with
// ".mp4". An image is tried at four of its addresses at most, its first JPEG one first.
DownloadList ListDownloads(const ItemInfo& info, const QString& name, const PlayAddresses& play,
                           const ListWants& wants);

// "_01", "_02"… "_99", "_100": the number of the piece `index` (from 0) of a post.
QString PieceSuffix(qsizetype index);

// What an item claims after its NAME before it writes anything (NameClaims): every file ListDownloads
// gives it, with each ending its family may take (".mp4"; "_01.jpg", "_01.png"…; ".cover.webp";
// ".music.m4a"; ".info.json"), a post's pieces also with ".mp4", where a live photo's clip goes; and the
// parts they download into.
ClaimEndings ClaimEndingsOf(const ItemInfo& info, const ListWants& wants);

// The names an entry's file may have in the folder: its one name, or, for a file named by its bytes,
// its stem with each extension of its family.
QStringList NamesOf(const DownloadEntry& entry);

} // namespace mirelo
