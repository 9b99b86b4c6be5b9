/*
 * Writes a value depth first, with every nested call appending to the same string, so no partial
 * results are joined. Scalars are spelled directly, while arrays and objects recurse into their
 * children. It relies on the tree's own walks to step between siblings and to settle duplicate
 * keys.
 */
#include "json/JsonWriter.h"

#include "json/JsonNumbers.h"
#include "json/JsonTree.h"

namespace mirelo::json {
namespace {

void WriteQuoted(QStringView text, QString& out) {
    out.append(u'"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out.append(u"\\\"");
            break;
        case u'\\':
            out.append(u"\\\\");
            break;
        case u'\b':
            out.append(u"\\b");
            break;
        case u'\f':
            out.append(u"\\f");
            break;
        case u'\n':
            out.append(u"\\n");
            break;
        case u'\r':
            out.append(u"\\r");
            break;
        case u'\t':
            out.append(u"\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
            else
                out.append(c); // everything else, lone surrogates included, stays as it is
        }
    }
    out.append(u'"');
}

// Recursion is bounded by the parser's nesting limit.
void Write(const Tree& tree, quint32 index, QString& out) {
    const Node& node = tree.nodes[index];
    switch (node.kind) {
    case JsonKind::Null:
        out.append(u"null");
        return;
    case JsonKind::Boolean:
        out.append(node.value != 0 ? u"true" : u"false");
        return;
    case JsonKind::Integer:
        out.append(QString::number(node.value));
        return;
    case JsonKind::Fraction:
        // The spelling kept from the source may be one only the relaxed parser accepts, so it is
        // not copied as it stands.
        out.append(StandardNumberSpelling(tree.Text(index)));
        return;
    case JsonKind::String:
        WriteQuoted(tree.Text(index), out);
        return;
    case JsonKind::Array: {
        out.append(u'[');
        bool first = true;
        // A container's length is the index one past its subtree, not a count, which makes it the
        // loop's end. An empty array starts at that end and gives "[]".
        for (quint32 child = index + 1; child != node.length; child = tree.Next(child)) {
            if (!first)
                out.append(u',');
            first = false;
            Write(tree, child, out);
        }
        out.append(u']');
        return;
    }
    case JsonKind::Object: {
        out.append(u'{');
        bool first = true;
        // Overwritten members are left out: {"a":1,"b":2,"a":3} is written as {"b":2,"a":3}.
        for (const quint32 key : tree.DistinctKeys(index)) {
            if (!first)
                out.append(u',');
            first = false;
            WriteQuoted(tree.Text(key), out);
            out.append(u':');
            // A member's value is the node right after its key.
            Write(tree, key + 1, out);
        }
        out.append(u'}');
        return;
    }
    }
}

} // namespace

QString WriteJson(const Tree& tree, quint32 index) {
    QString out;
    Write(tree, index, out);
    return out;
}

} // namespace mirelo::json
