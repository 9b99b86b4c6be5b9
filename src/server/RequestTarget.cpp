/*
 * Takes a request target apart and decodes its pieces. SplitTarget only cuts and leaves the
 * escapes alone; ReadQueryValue and DecodePathSegments split at the separators first and call
 * PercentDecode on each piece afterwards, so that an encoded separator cannot divide anything.
 */
#include "server/RequestTarget.h"

#include "text/TextRules.h"

#include <QStringDecoder>

namespace mirelo {

RequestTarget SplitTarget(QByteArrayView target) {
    // The fragment goes first, so that a '?' inside it starts no query: "/a#b?c" has the path "/a"
    // and an empty query.
    const qsizetype hash = target.indexOf('#');
    if (hash >= 0)
        target = target.first(hash);
    const qsizetype question = target.indexOf('?');
    if (question < 0)
        return {.path = target.toByteArray(), .query = {}};
    return {.path = target.first(question).toByteArray(), .query = target.sliced(question + 1).toByteArray()};
}

std::optional<QByteArray> PercentDecode(QByteArrayView text, bool plusIsSpace) {
    QByteArray decoded;
    decoded.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '%') {
            // Both digits must lie within the text: "%4" ends too early and is refused.
            if (at + 2 >= text.size())
                return std::nullopt;
            const int high = HexDigitValue(static_cast<unsigned char>(text[at + 1]));
            const int low = HexDigitValue(static_cast<unsigned char>(text[at + 2]));
            if (high < 0 || low < 0)
                return std::nullopt;
            decoded += static_cast<char>(high * 16 + low);
            at += 2;
        } else if (c == '+' && plusIsSpace) {
            decoded += ' ';
        } else {
            decoded += c;
        }
    }
    return decoded;
}

QueryRead ReadQueryValue(QByteArrayView query, QByteArrayView name, QByteArray* value) {
    for (const QByteArray& pair : query.toByteArray().split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArrayView key = equals < 0 ? QByteArrayView(pair) : QByteArrayView(pair).first(equals);
        const std::optional<QByteArray> decodedKey = PercentDecode(key, true);
        // A broken name only drops its own pair, while a broken value of the wanted name ends the
        // search.
        if (!decodedKey || *decodedKey != name)
            continue;
        const std::optional<QByteArray> decoded =
            PercentDecode(equals < 0 ? QByteArrayView() : QByteArrayView(pair).sliced(equals + 1), true);
        if (!decoded)
            return QueryRead::Malformed;
        *value = *decoded;
        return QueryRead::Found;
    }
    return QueryRead::Absent;
}

std::optional<QList<QByteArray>> DecodePathSegments(QByteArrayView path) {
    QList<QByteArray> segments;
    // A leading '/' yields an empty first segment and so a refusal; "a/b" is the form that passes.
    for (const QByteArray& raw : path.toByteArray().split('/')) {
        const std::optional<QByteArray> segment = PercentDecode(raw);
        if (!segment || segment->isEmpty() || *segment == "." || *segment == ".." || segment->contains('/') ||
            segment->contains('\0'))
            return std::nullopt;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Decoded only to learn of errors; the segment is kept as bytes.
        [[maybe_unused]] const QString text = utf8(*segment);
        if (utf8.hasError())
            return std::nullopt;
        segments.append(*segment);
    }
    return segments;
}

} // namespace mirelo
