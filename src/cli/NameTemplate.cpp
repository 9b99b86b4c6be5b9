#include "cli/NameTemplate.h"

#include "text/ErrorOut.h"
#include "text/TextRules.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>

namespace mirelo {

namespace {

// Characters that would make a name reach elsewhere or show what it is not: separators (either
// slash), C0 and C1 controls, and the Unicode line and paragraph separators.
bool BreaksAName(char32_t c) {
    return c == u'/' || c == u'\\' || c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// Name limits count UTF-8 bytes, not the UTF-16 units of QString::size: "é" takes 2, "€" 3, and an
// emoji above U+FFFF 4.
qsizetype Utf8Bytes(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace

// Goes through whole code points, so a surrogate pair is never split. The result can be empty, as
// for "..." or white space alone; Apply has a fallback for that.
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
            // A space is only noted here and written before the next character that is kept, so
            // none ends up at the start or the end: " a / b " gives "a b".
            pendingSpace = !name.isEmpty();
            continue;
        }
        // Nothing hidden: no dot at the start.
        if (name.isEmpty() && c == u'.')
            continue;
        // The noted space counts with its character: with a limit of 4, "abc d" needs 3 + 2 bytes
        // and stops at "abc", without a trailing space.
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

std::optional<NameTemplate> NameTemplate::Parse(const QString& text, QString* error) {
    NameTemplate parsed;
    QString literal;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype close = text[i] == u'{' ? text.indexOf(u'}', i) : -1;
        if (close < 0) {
            literal += text[i];
            continue;
        }
        const QStringView name = QStringView(text).sliced(i + 1, close - i - 1);
        Field field;
        if (name == u"id")
            field = Field::Id;
        else if (name == u"desc")
            field = Field::Desc;
        else if (name == u"author")
            field = Field::Author;
        else if (name == u"date")
            field = Field::Date;
        else {
            Fail(error,
                 u"unknown field {%1} in the name (known: {id}, {desc}, {author}, {date})"_qs.arg(name));
            return std::nullopt;
        }
        if (!literal.isEmpty())
            parsed.m_parts.append({Field::Text, std::exchange(literal, {})});
        parsed.m_parts.append({field, {}});
        i = close;
    }
    if (!literal.isEmpty())
        parsed.m_parts.append({Field::Text, literal});
    return parsed;
}

bool NameTemplate::HoldsId() const {
    return std::any_of(m_parts.begin(), m_parts.end(),
                       [](const Part& part) { return part.field == Field::Id; });
}

QString NameTemplate::Apply(const ItemFields& fields) const {
    QString name;
    for (const Part& part : m_parts) {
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
        case Field::Date:
            if (fields.created > 0)
                name += QDateTime::fromSecsSinceEpoch(fields.created, QTimeZone::systemTimeZone())
                            .toString(u"yyyy-MM-dd"_qs);
            break;
        }
    }
    // The whole name, the template's own text included, is made safe: a "/" in the template must not
    // make a folder either.
    const QString safe = SafeFileName(name);
    return safe.isEmpty() ? SafeFileName(fields.id) : safe;
}

} // namespace mirelo
