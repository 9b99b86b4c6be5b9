#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

// The request target as the client sent it, before anything decodes it: the server decodes each path
// segment on its own, so that an encoded '/' or ".." stays inside the segment it came in and is refused
// there rather than becoming a separator.
namespace mirelo {

struct RequestTarget {
    QByteArray path;  // up to '?' or '#', still percent-encoded
    QByteArray query; // after '?' up to '#', still encoded; empty without one
};

RequestTarget SplitTarget(QByteArrayView target);

// `text` with every %HH replaced by its byte, and '+' by a space when `plusIsSpace` (a query in the
// form encoding, as URLSearchParams writes it). No value for a '%' not followed by two hexadecimal digits.
std::optional<QByteArray> PercentDecode(QByteArrayView text, bool plusIsSpace = false);

enum class QueryRead { Absent, Found, Malformed };
// The first value of `name` in `query`, decoded into `value`: Found, Absent when no pair has that name,
// Malformed when the value's escapes are broken.
QueryRead ReadQueryValue(QByteArrayView query, QByteArrayView name, QByteArray* value);

// The segments of a '/'-separated path, each percent-decoded on its own. No value when a segment is
// empty, "." or "..", when its escapes are broken, or when it decodes to a '/', a NUL or bytes that are
// not UTF-8: none of those names a file below the folder.
std::optional<QList<QByteArray>> DecodePathSegments(QByteArrayView path);

} // namespace mirelo
