/*
 * Builds one line of text per item from a template and the item's LinkReport. Parse looks each
 * field up once in the Fields table and keeps its index; Apply calls the function at that index
 * and joins the results with the literal text. Both rely on the same constant table, so a stored
 * index stays valid.
 */
#include "job/PrintTemplate.h"

#include "text/ErrorOut.h"
#include "text/EscapeControl.h"
#include "text/TemplatePieces.h"

#include <QDateTime>
#include <QTimeZone>
#include <iterator>
#include <utility>

namespace mirelo {

namespace {

using FieldValue = QString (*)(const LinkReport&);

// The fields, in the order the error for an unknown one lists them.
const std::pair<QStringView, FieldValue> Fields[] = {
    {u"id", [](const LinkReport& r) { return r.id; }},
    {u"desc", [](const LinkReport& r) { return r.fields.desc; }},
    {u"author", [](const LinkReport& r) { return r.fields.author; }},
    {u"author_id", [](const LinkReport& r) { return r.fields.authorId; }},
    // As --name writes it, in the local time zone.
    {u"date",
     [](const LinkReport& r) {
         // A creation time of 0 or less counts as unknown and prints as nothing, not as a day in
         // 1970.
         return r.fields.created > 0
                    ? QDateTime::fromSecsSinceEpoch(r.fields.created, QTimeZone::systemTimeZone())
                          .toString(u"yyyy-MM-dd"_qs)
                    : QString();
     }},
    {u"kind", [](const LinkReport& r) { return r.kind; }},
    {u"n", [](const LinkReport& r) { return r.place; }},
    {u"duration_ms", [](const LinkReport& r) { return QString::number(r.fields.durationMs); }},
    {u"width", [](const LinkReport& r) { return QString::number(r.width); }},
    {u"height", [](const LinkReport& r) { return QString::number(r.height); }},
    {u"rendition", [](const LinkReport& r) { return r.rendition; }},
    {u"link", [](const LinkReport& r) { return r.link; }},
};

// Built from the table itself, so a field added there also appears in the error text.
QString KnownFields() {
    QStringList names;
    for (const auto& [name, value] : Fields)
        names.append(u'{' + name.toString() + u'}');
    return names.join(u", "_qs);
}

} // namespace

// "{id} {n}" becomes three parts: index 0, the text " " with -1, and index 6.
std::optional<PrintTemplate> PrintTemplate::Parse(const QString& text, QString* error) {
    PrintTemplate parsed;
    for (const TemplatePiece& piece : TemplatePieces(text)) {
        if (!piece.field) {
            parsed.m_parts.append(Part{-1, piece.text});
            continue;
        }
        int field = -1;
        for (int at = 0; at < static_cast<int>(std::size(Fields)); ++at) {
            if (Fields[at].first == piece.text)
                field = at;
        }
        if (field < 0) {
            Fail(error, u"unknown field {%1} (known: %2)"_qs.arg(piece.text, KnownFields()));
            return std::nullopt;
        }
        parsed.m_parts.append(Part{field, {}});
    }
    return parsed;
}

QString PrintTemplate::Apply(const LinkReport& report) const {
    QString line;
    for (const Part& part : m_parts)
        line += part.field < 0 ? part.text : Fields[part.field].second(report);
    // Escaping comes last and covers the whole line, so control characters in the template's own
    // text are treated like those in a value.
    return EscapeControl(line);
}

} // namespace mirelo
