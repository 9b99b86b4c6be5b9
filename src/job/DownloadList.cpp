#include "job/DownloadList.h"

#include <QUrl>

namespace mirelo {

namespace {

// The addresses of one image of a post that are tried. They are copies of one picture in other formats
// or on other hosts: when four of them fail, the rest are no likelier to serve it, and a post whose
// images list thirty-two addresses each must not spend hours on unreachable hosts.
constexpr qsizetype ImageAddressesTried = 4;

QStringList NonEmpty(const QStringList& addresses) {
    QStringList kept;
    for (const QString& address : addresses)
        if (!address.trimmed().isEmpty() && !kept.contains(address))
            kept.append(address);
    return kept;
}

bool IsJpegAddress(const QString& address) {
    const QString path = QUrl(address).path().toLower();
    return path.endsWith(u".jpeg"_qs) || path.endsWith(u".jpg"_qs);
}

// The image's addresses with its first JPEG one in front: the form every viewer opens. The others stay
// behind it, in the answer's order, for when it fails.
QStringList JpegFirst(const QStringList& addresses) {
    QStringList ordered = NonEmpty(addresses);
    for (qsizetype at = 0; at < ordered.size(); ++at) {
        if (IsJpegAddress(ordered[at])) {
            ordered.move(at, 0);
            break;
        }
    }
    return ordered;
}

DownloadEntry VideoEntry(const ItemInfo& info, const QString& name, const PlayAddresses& play,
                         RenditionChoice format) {
    DownloadEntry video;
    video.role = EntryRole::Video;
    video.family = MediaFamily::Video;
    video.stem = name;
    video.ending = u".mp4"_qs;
    video.label = u"the video"_qs;
    for (const Rendition& rendition : RankRenditions(info.renditions, format)) {
        const QStringList addresses = NonEmpty(rendition.urls);
        if (addresses.isEmpty())
            continue;
        // One address a rendition: the others are the same file from other hosts, which a 4xx from
        // the first does not make any likelier to be there.
        video.addresses.append(addresses.front());
        video.renditions.append(rendition);
    }
    video.addresses.append(play.play);
    if (!play.fallback.isEmpty() && play.fallback != play.play)
        video.addresses.append(play.fallback);
    return video;
}

void AddPost(const ItemInfo& info, const QString& name, DownloadList& list) {
    for (qsizetype index = 0; index < info.images.size(); ++index) {
        const PostImage& image = info.images[index];
        const QString piece = name + PieceSuffix(index);
        DownloadEntry entry;
        entry.role = EntryRole::Image;
        entry.family = MediaFamily::Image;
        entry.addresses = JpegFirst(image.urls).mid(0, ImageAddressesTried);
        entry.stem = piece;
        entry.label = u"image %1"_qs.arg(index + 1);
        list.entries.append(entry);
        if (image.clipUrls.isEmpty())
            continue;
        DownloadEntry clip;
        clip.role = EntryRole::Clip;
        clip.family = MediaFamily::Video;
        clip.addresses = NonEmpty(image.clipUrls);
        clip.stem = piece;
        clip.ending = u".mp4"_qs;
        clip.label = u"the clip of image %1"_qs.arg(index + 1);
        list.entries.append(clip);
    }
}

void AddExtra(DownloadList& list, EntryRole role, const QStringList& addresses, const QString& stem,
              MediaFamily family, const QString& label) {
    const QStringList usable = NonEmpty(addresses);
    if (usable.isEmpty()) {
        list.skipped.append(u"the answer holds no %1: none is saved"_qs.arg(label));
        return;
    }
    DownloadEntry extra;
    extra.role = role;
    extra.family = family;
    extra.addresses = role == EntryRole::Cover ? JpegFirst(usable) : usable;
    extra.stem = stem;
    extra.label = u"the "_qs + label;
    extra.media = false;
    extra.optional = true;
    list.entries.append(extra);
}

} // namespace

QString PieceSuffix(qsizetype index) {
    return u"_%1"_qs.arg(index + 1, 2, 10, QChar(u'0'));
}

QStringList NamesOf(const DownloadEntry& entry) {
    if (!entry.ending.isEmpty())
        return {entry.stem + entry.ending};
    QStringList names;
    for (const QString& extension : ExtensionsOf(entry.family))
        names.append(entry.stem + u'.' + extension);
    return names;
}

ClaimEndings ClaimEndingsOf(const ItemInfo& info, const ListWants& wants) {
    // Listed under an empty name, every stem is what follows NAME.
    const DownloadList list = ListDownloads(info, QString(), PlayAddresses{}, wants);
    ClaimEndings endings;
    const auto add = [](QStringList& to, const QString& ending) {
        if (!to.contains(ending))
            to.append(ending);
    };
    for (const DownloadEntry& entry : list.entries) {
        for (const QString& name : NamesOf(entry))
            add(endings.files, name);
        // A file named by its bytes downloads into a part named before they come: its stem's.
        add(endings.parts, entry.ending.isEmpty() ? entry.stem : entry.stem + entry.ending);
        // A post's piece is one stem whichever it holds: a picture, and beside it a live photo's clip.
        if (entry.role == EntryRole::Image) {
            add(endings.files, entry.stem + u".mp4"_qs);
            add(endings.parts, entry.stem + u".mp4"_qs);
        }
    }
    return endings;
}

DownloadList ListDownloads(const ItemInfo& info, const QString& name, const PlayAddresses& play,
                           const ListWants& wants) {
    DownloadList list;
    if (info.IsImagePost()) {
        list.kind = ItemKind::Images;
        AddPost(info, name, list);
    } else {
        list.entries.append(VideoEntry(info, name, play, wants.format));
    }
    if (wants.cover)
        AddExtra(list, EntryRole::Cover, info.cover, name + u".cover"_qs, MediaFamily::Image, u"cover"_qs);
    if (wants.music)
        AddExtra(list, EntryRole::Music, info.music.urls, name + u".music"_qs, MediaFamily::Audio,
                 u"music"_qs);
    if (wants.infoJson) {
        DownloadEntry json;
        json.role = EntryRole::InfoJson;
        json.stem = name;
        json.ending = u".info.json"_qs;
        json.label = u"the item's JSON"_qs;
        json.bytes = info.itemJson.toUtf8();
        json.media = false;
        list.entries.append(json);
    }
    return list;
}

} // namespace mirelo
