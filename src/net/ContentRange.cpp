#include "net/ContentRange.h"

#include <limits>

namespace mirelo {

namespace {

// Digits up to `end` (exclusive) from `pos`, at least one; no sign, no space, no overflow.
std::optional<qint64> decimal(QByteArrayView text, qsizetype pos, qsizetype end) {
    if (pos >= end)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = pos; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        if (value > (std::numeric_limits<qint64>::max() - (c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<ContentRange> ParseContentRange(QByteArrayView value) {
    value = value.trimmed();
    constexpr QByteArrayView unit = "bytes";
    if (value.size() <= unit.size() || value.first(unit.size()).compare(unit, Qt::CaseInsensitive) != 0 ||
        (value[unit.size()] != ' ' && value[unit.size()] != '\t'))
        return std::nullopt;
    const QByteArrayView range = value.sliced(unit.size()).trimmed();
    const qsizetype dash = range.indexOf('-');
    const qsizetype slash = range.indexOf('/');
    if (dash < 0 || slash < dash)
        return std::nullopt;
    const std::optional<qint64> first = decimal(range, 0, dash);
    const std::optional<qint64> last = decimal(range, dash + 1, slash);
    if (!first || !last || *first > *last)
        return std::nullopt;
    ContentRange parsed{*first, *last, -1};
    if (range.sliced(slash + 1) != "*") {
        const std::optional<qint64> total = decimal(range, slash + 1, range.size());
        if (!total || *last >= *total)
            return std::nullopt;
        parsed.total = *total;
    }
    return parsed;
}

} // namespace mirelo
