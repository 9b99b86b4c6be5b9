#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// What a downloaded file is, told from its own first bytes rather than from what the file host claims,
// so that nothing is ever saved under a false extension.
namespace mirelo {

// What a list entry must be.
enum class MediaFamily {
    Video, // an MP4 file
    Image, // JPEG, PNG, WebP or HEIC
    Audio, // MP3 or M4A
};

enum class MediaFormat { Unknown, Mp4, Jpeg, Png, Webp, Heic, Mp3, M4a };

// Bytes SniffFormat needs at most to tell every format apart.
inline constexpr qsizetype SniffBytes = 32;

// The format of `family` the first bytes of a file start, Unknown when they start none (or are too few
// to tell; SniffBytes are always enough).
MediaFormat SniffFormat(QByteArrayView firstBytes, MediaFamily family);

// "mp4", "jpg", "png", "webp", "heic", "mp3", "m4a"; empty for Unknown.
QString ExtensionOf(MediaFormat format);

// The extensions a file of `family` can be saved under, as ExtensionOf gives them.
QStringList ExtensionsOf(MediaFamily family);

} // namespace mirelo
