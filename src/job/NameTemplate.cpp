/*
 * Turns a template such as "{author}/{id}" into the relative path an item is saved under. Parse
 * drops a media extension, splits the text into levels at each "/" and each level into literal
 * pieces and fields; Apply fills those levels in for one item. The split comes before any value is
 * known, so a value cannot add a level. SafeFileName cleans each filled level as a whole, so
 * literal text and values pass the same rules.
 */
#include "job/NameTemplate.h"

#include "media/MediaFormat.h"
#include "text/ErrorOut.h"
#include "text/TemplatePieces.h"
#include "text/TextRules.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <utility>

namespace mirelo {

namespace {

// Characters that would make a name reach elsewhere or show what it is not: separators (either
// slash), C0 and C1 controls, and the Unicode line and paragraph separators.
bool BreaksAName(char32_t c) {
    return c == u'/' || c == u'\\' || c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// The length of one code point in UTF-8, so that a name can be measured without encoding it: "a"
// takes 1, "é" 2, an emoji beyond U+FFFF 4.
qsizetype Utf8Bytes(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace

// Works on whole code points, not QChars, so the cut at `maxBytes` never splits a surrogate pair.
// The result is empty when nothing usable is left, as for ".." or a text of spaces; the caller has
// to supply a fallback.
QString SafeFileName(const QString& text, qsizetype maxBytes) {
    QString name;
    qsizetype bytes = 0;
    bool pendingSpace = false;
    for (const char32_t c : QStringView(text).toUcs4()) {
        // Characters that change how a name shows without showing themselves: a "U+202E" makes
        // "gpj.exe" read as "exe.jpg", a soft hyphen or a tag makes two names that look alike differ.
        if (IsHiddenFormat(c))
            continue;
        const bool space = BreaksAName(c) || QChar::isSpace(c);
        if (space) {
            // The space is only remembered here and written before the next kept character. Runs
            // so shrink to one, and none stands at the start or the end: " a/ b " gives "a b".
            pendingSpace = !name.isEmpty();
            continue;
        }
        // Nothing hidden: no dot at the start.
        if (name.isEmpty() && c == u'.')
            continue;
        // A pending space is counted together with the character after it. With `maxBytes` 4, "ab
        // é" ends as "ab": "é" needs 2 bytes and the space 1, and 2 + 3 is over 4.
        const qsizetype needed = Utf8Bytes(c) + (pendingSpace ? 1 : 0);
        if (bytes + needed > maxBytes)
            break;
        if (pendingSpace)
            name += u' ';
        name += QString::fromUcs4(&c, 1);
        bytes += needed;
        pendingSpace = false;
    }
    return name;
}

namespace {

// The numbers are the values of NameTemplate::Field, which is private to the class, and Parse
// casts them back. They must follow the order of that enum: a field inserted in its middle shifts
// every later number here. 0 is Field::Text and must not be used.
constexpr std::pair<QStringView, int> FieldNames[] = {
    {u"id", 1}, {u"desc", 2}, {u"author", 3}, {u"author_id", 4}, {u"date", 5}, {u"kind", 6}, {u"n", 7},
};

// The extensions a media file may get from its bytes, each with its dot.
QStringList MediaExtensions() {
    QStringList extensions{u".jpeg"_qs};
    for (const MediaFamily family : {MediaFamily::Video, MediaFamily::Image, MediaFamily::Audio}) {
        for (const QString& extension : ExtensionsOf(family))
            extensions.append(u'.' + extension);
    }
    return extensions;
}

} // namespace

std::optional<NameTemplate> NameTemplate::Parse(const QString& text, QString* error) {
    NameTemplate parsed;
    QString body = text;
    for (const QString& extension : MediaExtensions()) {
        // The text must be longer than the extension, so ".mp4" alone stays as the name. One
        // extension goes at most: "a.mp4.mp4" becomes "a.mp4".
        if (body.size() > extension.size() && body.endsWith(extension, Qt::CaseInsensitive)) {
            parsed.m_dropped = body.right(extension.size());
            body.chop(extension.size());
            break;
        }
    }
    if (body.startsWith(u'/')) {
        Fail(error,
             u"\"%1\" starts with /: folders go below the download folder (-o), not from the root"_qs.arg(
                 text));
        return std::nullopt;
    }
    // The extension is gone by now, so "a/.mp4" has become "a/" and is refused for its empty last
    // level. An empty text also gives one empty level and is refused here.
    for (const QString& level : body.split(u'/')) {
        if (level.isEmpty()) {
            Fail(error, u"\"%1\" holds an empty folder name"_qs.arg(text));
            return std::nullopt;
        }
        if (level == u"."_qs || level == u".."_qs) {
            Fail(error,
                 u"\"%1\" holds \"%2\": folders go below the download folder (-o) only"_qs.arg(text, level));
            return std::nullopt;
        }
        QList<Part> parts;
        for (const TemplatePiece& piece : TemplatePieces(level)) {
            if (!piece.field) {
                parts.append({Field::Text, piece.text});
                continue;
            }
            // Field::Text doubles as "not found", since no entry of FieldNames maps to it.
            Field field = Field::Text;
            for (const auto& [known, value] : FieldNames) {
                if (piece.text == known)
                    field = static_cast<Field>(value);
            }
            if (field == Field::Text) {
                Fail(error, u"unknown field {%1} in the name (known: {id}, {desc}, {author}, {author_id}, "
                            "{date}, {kind}, {n})"_qs.arg(piece.text));
                return std::nullopt;
            }
            parts.append({field, {}});
        }
        parsed.m_levels.append(parts);
    }
    return parsed;
}

// Looks at the last level only: "{id}/{desc}" has the id in a folder, not in the file's name, and
// gives false.
bool NameTemplate::HoldsId() const {
    return !m_levels.isEmpty() && std::any_of(m_levels.back().begin(), m_levels.back().end(),
                                              [](const Part& part) { return part.field == Field::Id; });
}

QString NameTemplate::Apply(const ItemFields& fields, const QString& place) const {
    QStringList names;
    for (qsizetype at = 0; at < m_levels.size(); ++at) {
        QString name;
        for (const Part& part : m_levels[at]) {
            switch (part.field) {
            case Field::Text:
                name += part.text;
                break;
            case Field::Id:
                name += fields.id;
                break;
            case Field::Desc:
                name += fields.desc;
                break;
            case Field::Author:
                name += fields.author;
                break;
            case Field::AuthorId:
                name += fields.authorId;
                break;
            case Field::Date:
                // Without a creation time the field adds nothing; a space this leaves at the start
                // of the level is dropped by SafeFileName.
                if (fields.created > 0)
                    name += QDateTime::fromSecsSinceEpoch(fields.created, QTimeZone::systemTimeZone())
                                .toString(u"yyyy-MM-dd"_qs);
                break;
            case Field::Kind:
                name += fields.post ? u"images"_qs : u"video"_qs;
                break;
            case Field::Place:
                name += place;
                break;
            }
        }
        // Each part, the template's own text included, is made safe: a "/" or a ".." in a field's value
        // makes no folder and leaves none.
        const QString safe = SafeFileName(name);
        // Only the last level is the file. The id that replaces an empty file name goes through
        // SafeFileName as well, so it keeps to the same characters and length.
        const bool file = at + 1 == m_levels.size();
        names.append(!safe.isEmpty() ? safe : file ? SafeFileName(fields.id) : u"_"_qs);
    }
    return names.join(u'/');
}

} // namespace mirelo
