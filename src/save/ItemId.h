#pragma once

#include <QString>
#include <QStringView>

// The item id the item-info answer gives (aweme_id) becomes the video's file name, so it is held to what
// real ids are (19 digits) with room to spare, before anything is downloaded for it.
namespace mirelo {

// Longest id taken as a file name: real ids are 19 digits; 64 leaves room while keeping "id.mp4" far
// below every file system's name limit.
inline constexpr qsizetype ItemIdMaxLength = 64;

// True when `id` is 1 to ItemIdMaxLength characters of ASCII letters, digits, "_" and "-": a plain file
// name on every system, never ".", "..", hidden, a path or a device name with an extension. Otherwise
// `error` says why, with the id quoted and its controls escaped (a long id is shortened).
bool ItemIdFits(QStringView id, QString* error = nullptr);

} // namespace mirelo
