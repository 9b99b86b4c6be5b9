#pragma once

#include "media/MediaFormat.h"

#include <QByteArrayView>
#include <QString>

// What tells a media file from the other things a file host may answer with: an HTML "access denied"
// page, a JSON error, a text. Each check is true for what may be a file of the family asked for and
// otherwise says what came.

namespace mirelo {

// Bytes a first box header takes: a 32-bit size and a four-letter type (ISO/IEC 14496-12 §4.2).
inline constexpr qsizetype BoxHeaderBytes = 8;

// By the answer's Content-Type: text, HTML, JSON and XML are not videos; no type at all may be one.
bool CheckVideoType(QByteArrayView contentType, QString* error = nullptr);
// The same for a file of any family: text, HTML, JSON and XML are no image or music either.
bool CheckMediaType(QByteArrayView contentType, MediaFamily family, QString* error = nullptr);

// What a file of `family` that starts with `firstBytes` (none of that family's) came as instead: an HTML
// page, a JSON document, a file of another family, or its first bytes.
QString DescribeNonMedia(QByteArrayView firstBytes, MediaFamily family);

// By the first BoxHeaderBytes of the file (fewer: not a video): an ISO base-media box header, as MP4
// files start, whose size is possible and whose type is one a file starts with.
bool CheckVideoStart(QByteArrayView firstBytes, QString* error = nullptr);

} // namespace mirelo
