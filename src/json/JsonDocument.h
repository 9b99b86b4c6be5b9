#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>
#include <stdexcept>

// The item-info answer's reader: one parse of the whole text into a document, then reads by path.
//
// Besides standard JSON the parse accepts what the service's answers (and its error pages) need: comments,
// single-quoted strings, unquoted keys, trailing commas, bare text values and text after the first complete
// value. See JsonParser.h for every rule, JsonPath.h for paths, JsonValue for what each read gives.
namespace mirelo {

namespace json {
struct Tree;
}

// Raised by a read on no document: the worker's guard around its parse stage catches it.
class JsonReadError : public std::runtime_error {
public:
    JsonReadError();
};

enum class JsonKind { Null, Boolean, Integer, Fraction, String, Array, Object };

// A read-only look at one value of a document. It shares the document's tree, so it stays valid on its own.
class JsonValue {
public:
    JsonKind Kind() const;

    // Integer read: integers as they are; fraction numbers rounded to the nearest integer, a tie going to the
    // even one; true/false 1/0; a string spelling a decimal integer (leading spaces and a sign allowed) that
    // integer; null, objects, arrays, other strings, and anything outside the signed 64-bit range 0.
    qint64 ToInt() const;

    // Text read: a string as it stands (escapes decoded); null "null"; true/false "true"/"false"; an integer
    // its decimal digits; a fraction number, an array or an object its JSON text (see ToJson).
    QString ToText() const;

    // The value as compact, standard JSON text: numbers in their own spelling made standard ("1." becomes
    // "1.0", "01" becomes "1"), strings escaped, each object key once with its later value.
    QString ToJson() const;

    // Elements of an array, distinct keys of an object, 0 for anything else.
    qsizetype Count() const;
    // Element n of an array; nothing for other kinds or an index past the end.
    std::optional<JsonValue> Element(qsizetype index) const;
    // The member of an object whose key equals key code unit by code unit (the later one of duplicates).
    std::optional<JsonValue> Member(QStringView key) const;
    // An object's distinct keys, each where its counting (later) occurrence stands.
    QStringList Keys() const;

private:
    friend class JsonDocument;
    JsonValue(std::shared_ptr<const json::Tree> tree, quint32 node);

    std::shared_ptr<const json::Tree> m_tree;
    quint32 m_node = 0;
};

class JsonDocument {
public:
    // No document: every read raises JsonReadError.
    JsonDocument() = default;

    // Never throws, whatever the text: a text that breaks the rules gives no document (IsValid() false).
    static JsonDocument Parse(const QString& text) noexcept;

    bool IsValid() const { return m_tree != nullptr; }

    // Integer read of the value at path; 0 when there is none. Throws JsonReadError when !IsValid().
    qint64 ReadInt(const QString& path) const;
    // Text read of the value at path; the empty text when there is none. Throws JsonReadError when
    // !IsValid().
    QString ReadText(const QString& path) const;

    // The top-level value, which no path can name unless it is an object. Throws JsonReadError when
    // !IsValid().
    JsonValue Root() const;
    // The value at path, if there is one. Throws JsonReadError when !IsValid().
    std::optional<JsonValue> Find(QStringView path) const;

private:
    const json::Tree& Tree() const;

    std::shared_ptr<const json::Tree> m_tree;
};

} // namespace mirelo
