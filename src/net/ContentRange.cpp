/*
 * Reads the two byte forms of a Content-Range value, one for a partial body and one for a refused
 * range. Both entry points strip the unit with InBytes and read their numbers with Decimal, and
 * the first part that does not fit ends the parse with no value.
 */
#include "net/ContentRange.h"

#include "text/TextRules.h"

#include <limits>

namespace mirelo {

namespace {

constexpr qint64 MaxPosition = std::numeric_limits<qint64>::max();

// Digits from `pos` up to `end` (exclusive), at least one; no sign, no space, no overflow.
std::optional<qint64> Decimal(QByteArrayView text, qsizetype pos, qsizetype end) {
    if (pos > end)
        return std::nullopt;
    return ParseDecimal(text.sliced(pos, end - pos), MaxPosition);
}

// What follows the unit "bytes" and white space in a Content-Range value; none for another unit.
std::optional<QByteArrayView> InBytes(QByteArrayView value) {
    value = value.trimmed();
    constexpr QByteArrayView unit = "bytes";
    // The size test comes first, so the byte after the unit exists when it is read.
    if (value.size() <= unit.size() || value.first(unit.size()).compare(unit, Qt::CaseInsensitive) != 0 ||
        (value[unit.size()] != ' ' && value[unit.size()] != '\t'))
        return std::nullopt;
    return value.sliced(unit.size()).trimmed();
}

} // namespace

std::optional<ContentRange> ParseContentRange(QByteArrayView value) {
    const std::optional<QByteArrayView> inBytes = InBytes(value);
    if (!inBytes)
        return std::nullopt;
    const QByteArrayView range = *inBytes;
    const qsizetype dash = range.indexOf('-');
    const qsizetype slash = range.indexOf('/');
    // A missing "/" gives -1 and fails here too. In "0-499/1234" dash is 1 and slash is 5, so
    // Decimal reads [0, 1), [2, 5) and then from 6 on.
    if (dash < 0 || slash < dash)
        return std::nullopt;
    const std::optional<qint64> first = Decimal(range, 0, dash);
    const std::optional<qint64> last = Decimal(range, dash + 1, slash);
    if (!first || !last || *first > *last)
        return std::nullopt;
    ContentRange parsed{*first, *last, -1};
    if (range.sliced(slash + 1) != "*") {
        const std::optional<qint64> total = Decimal(range, slash + 1, range.size());
        // Positions count from 0, so a total of 500 allows 499 at most.
        if (!total || *last >= *total)
            return std::nullopt;
        parsed.total = *total;
    }
    return parsed;
}

std::optional<qint64> ParseUnsatisfiedRange(QByteArrayView value) {
    const std::optional<QByteArrayView> inBytes = InBytes(value);
    if (!inBytes)
        return std::nullopt;
    const QByteArrayView range = *inBytes;
    if (!range.startsWith("*/"))
        return std::nullopt;
    return Decimal(range, 2, range.size());
}

} // namespace mirelo
