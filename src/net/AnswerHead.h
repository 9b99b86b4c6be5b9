#pragma once

#include <QByteArray>

namespace mirelo {

// Status line and headers of an answer, as far as the fetcher and those who take its bodies need them.
struct AnswerHead {
    int status = 0;
    QByteArray location;       // the first "Location" value, trimmed
    QByteArray contentType;    // the first "Content-Type" value, trimmed
    qint64 contentLength = -1; // -1: not announced
    bool chunked = false;
    // What a resumed download needs (RFC 9110 §13.1.5, §14).
    bool acceptsByteRanges = false; // "Accept-Ranges: bytes"
    QByteArray etag;                // the first "ETag" value, trimmed
    QByteArray lastModified;        // the first "Last-Modified" value, trimmed
    QByteArray date;                // the first "Date" value, trimmed
    QByteArray contentRange;        // the first "Content-Range" value, trimmed
    QByteArray retryAfter;          // the first "Retry-After" value, trimmed (RFC 9110 §10.2.3)
};

// A client error that asking again will not mend (RFC 9110 §15.5): the file is not there, or not for us.
// 408 (the server stopped waiting for the request) and 429 (too many requests) say "not now" rather than
// "not at all", and 416 answers the range that was asked for rather than the address.
constexpr bool IsFinalRefusal(int status) {
    return status >= 400 && status <= 499 && status != 408 && status != 416 && status != 429;
}

} // namespace mirelo
