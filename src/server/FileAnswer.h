#pragma once

#include "server/FileDescriptor.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

// How a saved file is answered under /files/: opened below the folder without following links, its
// validator, the part a Range asks for, its type from its own bytes and its name for a save dialog.
namespace mirelo {

// The file at the path of `segments` (each one plain name, as DecodePathSegments gives them) below the
// folder `folderFd`, entered one folder at a time and never through a link; not open when a segment is
// missing, a link, or the last is not a regular file.
FileDescriptor OpenBelow(int folderFd, const QList<QByteArray>& segments);

// What to send of a file of `size` bytes for a Range header (no value: none came). Whole for no header,
// for a malformed one, for a unit other than bytes and for several ranges (they would need a multipart
// answer); Part for one satisfiable range, clamped to the file; Unsatisfiable for one that starts past the
// end or asks for the last zero bytes.
struct RangeChoice {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    qint64 first = 0; // with Part: the first byte sent
    qint64 last = 0;  // with Part: the last byte sent, included
};
RangeChoice ChooseRange(std::optional<QByteArrayView> range, qint64 size);

// A strong validator of one version of a file: its inode, size and modification time, so that a file
// replaced or changed in place gets another.
QByteArray StrongETag(quint64 inode, qint64 size, qint64 modifiedNanoseconds);

// Whether an If-None-Match header names `etag` (or is "*"): the weak comparison RFC 9110 asks for there.
bool NoneMatchNames(QByteArrayView ifNoneMatch, QByteArrayView etag);

// The Content-Type of a file, told from its first bytes (SniffBytes of them) as every media family reads
// them; where video and audio both take an MP4 container, the name's extension decides. A name ending in
// ".json" that no family takes is application/json; anything else application/octet-stream.
QByteArray MediaTypeOf(QByteArrayView firstBytes, const QString& fileName);

// `inline; filename="…"; filename*=UTF-8''…`: the name in ASCII (any other character, a quote or a
// backslash as '_') for old clients and percent-encoded UTF-8 for the others (RFC 6266, RFC 8187).
QByteArray ContentDisposition(const QString& fileName);

} // namespace mirelo
