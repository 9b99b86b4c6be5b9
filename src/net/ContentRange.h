#pragma once

#include <QByteArrayView>
#include <optional>

namespace mirelo {

// "Content-Range: bytes FIRST-LAST/TOTAL" of a 206 answer (RFC 9110 §14.4).
struct ContentRange {
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = -1; // -1: "*", the server does not know
};

// No value unless `value` is a satisfied byte range: the unit "bytes", FIRST <= LAST, and LAST < TOTAL
// when the total is known. Numbers are plain decimal digits that fit 63 bits.
std::optional<ContentRange> ParseContentRange(QByteArrayView value);

// The whole length that "Content-Range: bytes */TOTAL" of a 416 answer gives (RFC 9110 §14.4: the range
// asked for lies past it); no value for anything else.
std::optional<qint64> ParseUnsatisfiedRange(QByteArrayView value);

} // namespace mirelo
