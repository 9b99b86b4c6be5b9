#pragma once

#include "job/JobHost.h"
#include "save/NameClaims.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace mirelo {

// --name: a file name (without ".mp4") from "{id}", "{desc}", "{author}", "{author_id}", "{date}",
// "{kind}" and "{n}" and text around them; a "/" in it puts the file in folders below the download folder
// ("{author}/{id}"). Whatever the answer holds, each part stays one plain, visible name of at most
// MaxBytes bytes of UTF-8, short enough for every name made from it, and a field's value never makes a
// folder of its own.
class NameTemplate {
public:
    static constexpr qsizetype MaxBytes = NameMaxBytes;

    // No value when the text names a field that does not exist, starts with "/", or holds an empty part
    // ("a//b", "a/") or a part that is "." or ".."; `error` then says why. A media extension at its end
    // (".mp4", ".jpg"…), which the file gets from its bytes, is dropped: DroppedExtension says which.
    static std::optional<NameTemplate> Parse(const QString& text, QString* error = nullptr);

    // The name for one item: its folders, then its file's name, joined by "/". `place` is what "{n}"
    // stands for (the link's place in the run, "07"). A file name with nothing left in it falls back to the
    // id; a folder's falls back to "_".
    QString Apply(const ItemFields& fields, const QString& place = {}) const;
    // Whether "{id}" is in the file's name: then every name it makes holds the item id.
    bool HoldsId() const;
    // The extension Parse dropped from the end (".mp4"); empty when there was none.
    const QString& DroppedExtension() const { return m_dropped; }

private:
    enum class Field { Text, Id, Desc, Author, AuthorId, Date, Kind, Place };
    struct Part {
        Field field;
        QString text; // with Field::Text
    };
    QList<QList<Part>> m_levels; // the folders, outermost first, then the file's name
    QString m_dropped;
};

// A piece of text made fit for a file name: separators and control characters become spaces, runs of
// white space one space, characters that reorder or hide text (every hidden format character of
// IsHiddenFormat: bidi controls, zero-width spaces, soft hyphens, tags…) go, no dot or space at the start,
// cut at `maxBytes` of UTF-8 on a character's boundary.
QString SafeFileName(const QString& text, qsizetype maxBytes = NameTemplate::MaxBytes);

} // namespace mirelo
