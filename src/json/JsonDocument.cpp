/*
 * Parses a text once into a tree and answers each read from it. A value is a share of that tree
 * plus a node index, so it outlives the document and copies no content. Reads by path first locate
 * a node, then use the same tree reads as the values do.
 */
#include "json/JsonDocument.h"

#include "json/JsonParser.h"
#include "json/JsonPath.h"
#include "json/JsonTree.h"
#include "json/JsonWriter.h"
#include <utility>

namespace mirelo {

JsonReadError::JsonReadError() : std::runtime_error("read on a JSON text that did not parse") {}

// --- JsonValue ---

JsonValue::JsonValue(std::shared_ptr<const json::Tree> tree, quint32 node)
    : m_tree(std::move(tree)), m_node(node) {}

JsonKind JsonValue::Kind() const {
    return m_tree->nodes[m_node].kind;
}

qint64 JsonValue::ToInt() const {
    return m_tree->IntegerRead(m_node);
}

QString JsonValue::ToText() const {
    return m_tree->TextRead(m_node);
}

QString JsonValue::ToJson() const {
    return json::WriteJson(*m_tree, m_node);
}

// An object's keys are nodes too and may repeat, so they are counted through DistinctKeys(). An
// array's length is the index just past its last descendant: [1,[2,3],4] at node 0 has length 6
// and children at 1, 2 and 5, so the count is 3. An empty array's length is its own index plus
// one, and the loop never runs.
qsizetype JsonValue::Count() const {
    const json::Node& node = m_tree->nodes[m_node];
    if (node.kind == JsonKind::Object)
        return static_cast<qsizetype>(m_tree->DistinctKeys(m_node).size());
    if (node.kind != JsonKind::Array)
        return 0;
    qsizetype count = 0;
    for (quint32 child = m_node + 1; child != node.length; child = m_tree->Next(child))
        ++count;
    return count;
}

std::optional<JsonValue> JsonValue::Element(qsizetype index) const {
    if (const auto node = m_tree->Element(m_node, index))
        return JsonValue(m_tree, *node);
    return std::nullopt;
}

std::optional<JsonValue> JsonValue::Member(QStringView key) const {
    if (const auto node = m_tree->Member(m_node, key))
        return JsonValue(m_tree, *node);
    return std::nullopt;
}

QStringList JsonValue::Keys() const {
    QStringList keys;
    for (const quint32 key : m_tree->DistinctKeys(m_node))
        keys.append(m_tree->Text(key).toString());
    return keys;
}

// --- JsonDocument ---

JsonDocument JsonDocument::Parse(const QString& text) noexcept {
    JsonDocument document;
    try {
        document.m_tree = json::ParseTree(text);
    } catch (...) {
        // Only memory can run out here; that is no document, like any other text we cannot take.
        document.m_tree.reset();
    }
    return document;
}

const json::Tree& JsonDocument::Tree() const {
    if (!m_tree)
        throw JsonReadError();
    return *m_tree;
}

qint64 JsonDocument::ReadInt(const QString& path) const {
    const json::Tree& t = Tree();
    const auto node = json::Locate(t, path);
    // A missing value and a stored 0 look alike here; Find() tells them apart.
    return node ? t.IntegerRead(*node) : 0;
}

QString JsonDocument::ReadText(const QString& path) const {
    const json::Tree& t = Tree();
    const auto node = json::Locate(t, path);
    return node ? t.TextRead(*node) : QString();
}

JsonValue JsonDocument::Root() const {
    // Called only for its throw: without it an invalid document would hand out a value with a null
    // tree.
    Tree();
    // The parser adds a container's node before its contents, so the top-level value is node 0.
    return JsonValue(m_tree, 0);
}

std::optional<JsonValue> JsonDocument::Find(QStringView path) const {
    const auto node = json::Locate(Tree(), path);
    if (!node)
        return std::nullopt;
    return JsonValue(m_tree, *node);
}

} // namespace mirelo
