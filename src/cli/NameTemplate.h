#pragma once

#include "job/JobHost.h"
#include "save/NameClaims.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace mirelo {

// --name: a file name (without ".mp4") from "{id}", "{desc}", "{author}" and "{date}" and text around
// them. Whatever the answer holds, the name stays one plain, visible file name of at most MaxBytes
// bytes of UTF-8, short enough for every name made from it.
class NameTemplate {
public:
    static constexpr qsizetype MaxBytes = NameMaxBytes;

    // No value when the text names a field that does not exist; `error` then says which.
    static std::optional<NameTemplate> Parse(const QString& text, QString* error = nullptr);

    // The name for one video. A result with nothing left in it falls back to the id.
    QString Apply(const ItemFields& fields) const;
    // Whether "{id}" is in it: then every name it makes holds the item id.
    bool HoldsId() const;

private:
    enum class Field { Text, Id, Desc, Author, Date };
    struct Part {
        Field field;
        QString text; // with Field::Text
    };
    QList<Part> m_parts;
};

// A piece of text made fit for a file name: separators and control characters become spaces, runs of
// white space one space, characters that reorder or hide text (every hidden format character of
// IsHiddenFormat: bidi controls, zero-width spaces, soft hyphens, tags…) go, no dot or space at the start,
// cut at `maxBytes` of UTF-8 on a character's boundary.
QString SafeFileName(const QString& text, qsizetype maxBytes = NameTemplate::MaxBytes);

} // namespace mirelo
