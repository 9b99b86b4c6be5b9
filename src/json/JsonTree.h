#pragma once

#include "json/JsonDocument.h"
#include <QString>
#include <QStringView>
#include <optional>
#include <string>
#include <vector>

// The parsed document as one flat array of nodes in document order: a container is followed by its whole
// subtree, an object's children alternate key and value. Strings without escapes point into the source
// text (QString shares it, nothing is copied); strings with escapes are decoded into one pool. A parse is
// thus a handful of allocations however many values the answer holds.
namespace mirelo::json {

struct Node {
    JsonKind kind;
    bool inPool = false; // String: the text lies in Tree::pool (it held escapes), not in Tree::source
    // String, Fraction: length of the text or spelling in code units.
    // Array, Object: index one past the last node of the subtree.
    quint32 length = 0;
    // Integer: the value. Boolean: 1 or 0. String, Fraction: offset of the text or spelling.
    qint64 value = 0;
};

struct Tree {
    QString source;
    std::u16string pool;
    std::vector<Node> nodes;

    // The decoded text of a String node, or the spelling of a Fraction node.
    QStringView Text(quint32 index) const;
    // The node after index's subtree: its next sibling, or its container's end.
    quint32 Next(quint32 index) const;

    // Element n of the array at index.
    std::optional<quint32> Element(quint32 array, qsizetype n) const;
    // The value of the last member of the object at index whose key equals key.
    std::optional<quint32> Member(quint32 object, QStringView key) const;
    // Key nodes of the members that count (the later of duplicates), in document order.
    std::vector<quint32> DistinctKeys(quint32 object) const;

    qint64 IntegerRead(quint32 index) const;
    QString TextRead(quint32 index) const;
};

inline bool IsContainer(JsonKind kind) {
    return kind == JsonKind::Array || kind == JsonKind::Object;
}

} // namespace mirelo::json
