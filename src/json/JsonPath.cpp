#include "json/JsonPath.h"

#include "json/JsonTree.h"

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
        qsizetype index = 0;
        while (i < n && path[i] >= u'0' && path[i] <= u'9') {
            // No document holds more elements than its text has code units; stop counting well before
            // overflow and let the lookup fail.
            if (index < (qsizetype(1) << 40))
                index = index * 10 + (path[i].unicode() - u'0');
            ++i;
        }
        if (i == digitsStart || i == n || path[i] != u']')
            return std::nullopt;
        ++i;
        if (i < n && path[i] != u'.' && path[i] != u'[')
            return std::nullopt;
        current = tree.Element(*current, index);
    }
    return current;
}

} // namespace mirelo::json
