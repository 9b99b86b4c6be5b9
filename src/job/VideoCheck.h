#pragma once

#include <QByteArrayView>
#include <QString>

// What tells a video from the other things a file host may answer with: an HTML "access denied" page,
// a JSON error, a text. Each check is true for what may be a video and otherwise says what came.
namespace mirelo {

// Bytes a first box header takes: a 32-bit size and a four-letter type (ISO/IEC 14496-12 §4.2).
inline constexpr qsizetype BoxHeaderBytes = 8;

// By the answer's Content-Type: text, HTML, JSON and XML are not videos; no type at all may be one.
bool CheckVideoType(QByteArrayView contentType, QString* error = nullptr);

// By the first BoxHeaderBytes of the file (fewer: not a video): an ISO base-media box header, as MP4
// files start, whose size is possible and whose type is one a file starts with.
bool CheckVideoStart(QByteArrayView firstBytes, QString* error = nullptr);

} // namespace mirelo
