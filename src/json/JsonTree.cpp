/*
 * Finds its way through the flat node array by index arithmetic: a container's first child is the
 * node after it, and Next leaps over a whole subtree by the end index the container stores.
 * Lookups by position or by key are linear walks on top of that. The reads convert a single node
 * to an integer or to text. Indices passed in are not range-checked, so they must come from this
 * tree.
 */
#include "json/JsonTree.h"

#include "json/JsonNumbers.h"
#include "json/JsonWriter.h"
#include <QSet>
#include <algorithm>

namespace mirelo::json {

QStringView Tree::Text(quint32 index) const {
    const Node& node = nodes[index];
    if (node.inPool)
        return QStringView(pool.data() + node.value, node.length);
    return QStringView(source).mid(node.value, node.length);
}

quint32 Tree::Next(quint32 index) const {
    const Node& node = nodes[index];
    // For {"a":[1,2],"b":3} the array is node 2 with length 5, so Next(2) gives 5, the key "b"; a
    // scalar's sibling is simply one further on.
    return IsContainer(node.kind) ? node.length : index + 1;
}

std::optional<quint32> Tree::Element(quint32 array, qsizetype n) const {
    if (nodes[array].kind != JsonKind::Array || n < 0)
        return std::nullopt;
    const quint32 end = nodes[array].length;
    quint32 child = array + 1;
    // In an empty array child equals end at once, so even n = 0 finds nothing.
    for (; child != end && n > 0; --n)
        child = Next(child);
    if (child == end)
        return std::nullopt;
    return child;
}

std::optional<quint32> Tree::Member(quint32 object, QStringView key) const {
    if (nodes[object].kind != JsonKind::Object)
        return std::nullopt;
    std::optional<quint32> found;
    const quint32 end = nodes[object].length;
    for (quint32 keyNode = object + 1; keyNode != end;) {
        const quint32 valueNode = keyNode + 1;
        if (Text(keyNode) == key)
            found = valueNode; // keep looking: a later duplicate wins
        keyNode = Next(valueNode);
    }
    return found;
}

std::vector<quint32> Tree::DistinctKeys(quint32 object) const {
    std::vector<quint32> keys;
    if (nodes[object].kind != JsonKind::Object)
        return keys;
    const quint32 end = nodes[object].length;
    for (quint32 keyNode = object + 1; keyNode != end; keyNode = Next(keyNode + 1))
        keys.push_back(keyNode);
    // Walk backwards so the later of two equal keys is the one kept.
    QSet<QStringView> seen;
    // The set holds views into source or pool, so the tree must not change while it is in use. For
    // keys a, b, a the kept list is b and the second a.
    std::vector<quint32> kept;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        const QStringView key = Text(*it);
        if (!seen.contains(key)) {
            seen.insert(key);
            kept.push_back(*it);
        }
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

qint64 Tree::IntegerRead(quint32 index) const {
    const Node& node = nodes[index];
    switch (node.kind) {
    case JsonKind::Integer:
    case JsonKind::Boolean:
        return node.value;
    case JsonKind::Fraction:
        return RoundedInteger(Text(index));
    case JsonKind::String:
        return IntegerOfText(Text(index));
    // Null and containers read as 0, which a caller cannot tell from a stored 0.
    case JsonKind::Null:
    case JsonKind::Array:
    case JsonKind::Object:
        break;
    }
    return 0;
}

QString Tree::TextRead(quint32 index) const {
    const Node& node = nodes[index];
    switch (node.kind) {
    case JsonKind::String:
        return Text(index).toString();
    case JsonKind::Null:
        return QStringLiteral("null");
    case JsonKind::Boolean:
        return node.value != 0 ? QStringLiteral("true") : QStringLiteral("false");
    case JsonKind::Integer:
        return QString::number(node.value);
    case JsonKind::Fraction:
    case JsonKind::Array:
    case JsonKind::Object:
        break;
    }
    return WriteJson(*this, index);
}

} // namespace mirelo::json
