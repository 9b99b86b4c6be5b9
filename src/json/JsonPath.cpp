/*
 * Reads and applies the path in one left-to-right scan: each step is looked up from the node found
 * so far as soon as it is read. The scan stops at the first step that finds nothing, leaving the
 * rest of the path unread. The result is a node index into the same tree.
 */
#include "json/JsonPath.h"

#include "text/TextRules.h"

#include "json/JsonTree.h"
#include <limits>

namespace mirelo::json {

std::optional<quint32> Locate(const Tree& tree, QStringView path) {
    const qsizetype n = path.size();
    qsizetype i = 0;
    auto memberName = [&]() {
        const qsizetype start = i;
        while (i < n && path[i] != u'.' && path[i] != u'[')
            ++i;
        return path.mid(start, i - start);
    };

    // Node 0 is the top-level value. The first name is looked up even when it is empty, so an
    // empty path asks for the member named "".
    std::optional<quint32> current = tree.Member(0, memberName());
    while (current && i < n) {
        if (path[i] == u'.') {
            ++i;
            current = tree.Member(*current, memberName());
            continue;
        }
        // "[" digits "]"
        ++i;
        const qsizetype digitsStart = i;
        while (i < n && IsAsciiDigit(path[i]))
            ++i;
        if (i == digitsStart || i == n || path[i] != u']')
            return std::nullopt;
        // No document holds more elements than the tree can count; a larger index names no value.
        const std::optional<qint64> index =
            ParseDecimal(path.sliced(digitsStart, i - digitsStart), std::numeric_limits<quint32>::max());
        ++i;
        if (!index || (i < n && path[i] != u'.' && path[i] != u'['))
            return std::nullopt;
        current = tree.Element(*current, *index);
    }
    return current;
}

} // namespace mirelo::json
