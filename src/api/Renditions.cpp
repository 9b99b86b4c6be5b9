#include "api/Renditions.h"

#include "text/EscapeControl.h"

#include <QStringList>
#include <algorithm>

namespace mirelo {

namespace {

// How much of a gear name a log line shows: the service's are about twenty characters.
constexpr qsizetype ShownGearNameLength = 40;
// Sides past this are no picture the service makes; held there so that their product stays in range.
constexpr qint64 LargestSide = qint64(1) << 24;

qint64 Side(qint64 pixels) {
    return std::clamp<qint64>(pixels, 0, LargestSide);
}

qint64 Area(const Rendition& rendition) {
    return Side(rendition.width) * Side(rendition.height);
}

// bytevc2 is the service's own codec, which no player opens.
bool PlayersOpen(const Rendition& rendition) {
    return !rendition.urlKey.contains(u"bytevc2"_qs, Qt::CaseInsensitive);
}

} // namespace

QList<Rendition> RankRenditions(const QList<Rendition>& renditions, RenditionChoice choice) {
    QList<Rendition> ranked;
    if (choice == RenditionChoice::Play)
        return ranked;
    for (const Rendition& rendition : renditions) {
        if (rendition.urls.isEmpty() || !PlayersOpen(rendition))
            continue;
        if (choice == RenditionChoice::H264 && rendition.h265)
            continue;
        ranked.append(rendition);
    }
    // Stable: renditions alike in all three keep the answer's order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Rendition& a, const Rendition& b) {
        if (Area(a) != Area(b))
            return Area(a) > Area(b);
        if (a.fps != b.fps)
            return a.fps > b.fps;
        return a.bitRate > b.bitRate;
    });
    return ranked;
}

QString DescribeRendition(const Rendition& rendition) {
    QStringList parts;
    // The gear name comes from the answer: shown escaped and short, as anything from the network is.
    if (!rendition.gearName.isEmpty()) {
        const QString shown = EscapeControl(
            QStringView(rendition.gearName).first(std::min(rendition.gearName.size(), ShownGearNameLength)));
        parts.append(rendition.gearName.size() > ShownGearNameLength ? shown + u"…"_qs : shown);
    }
    if (rendition.width > 0 && rendition.height > 0)
        parts.append(u"%1x%2"_qs.arg(rendition.width).arg(rendition.height));
    if (rendition.fps > 0)
        parts.append(u"%1 fps"_qs.arg(rendition.fps));
    parts.append(rendition.h265 ? u"H.265"_qs : u"H.264"_qs);
    if (rendition.dataSize > 0)
        parts.append(u"%1 bytes"_qs.arg(rendition.dataSize));
    return parts.join(u", ");
}

} // namespace mirelo
