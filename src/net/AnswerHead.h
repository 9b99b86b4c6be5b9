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

} // namespace mirelo
