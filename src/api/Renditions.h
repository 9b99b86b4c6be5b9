#pragma once

#include "api/ItemInfo.h"

#include <QList>
#include <QString>

// Which of the renditions an answer lists a download takes.
namespace mirelo {

enum class RenditionChoice {
    Play, // the answer's play address, rewritten to its clean, higher-resolution form
    Best, // the largest picture, then the highest frame rate, then the highest bit rate
    H264, // the same among the renditions that are not H.265
};

// The renditions worth trying for `choice`, best first: none for Play; never one whose url_key names
// bytevc2 (which players cannot open) or one without an address.
QList<Rendition> RankRenditions(const QList<Rendition>& renditions, RenditionChoice choice);

// "1080p_h264, 1080x1920, 30 fps, H.264": what -v logs of the rendition taken.
QString DescribeRendition(const Rendition& rendition);

} // namespace mirelo
