#pragma once

#include "job/LinkReport.h"

#include <QList>
#include <QString>
#include <optional>

namespace mirelo {

// --print: one line per item from the fields of its report and text around them: the fields of --name
// ({id}, {desc}, {author}, {author_id}, {date}, {kind}, {n}) and {duration_ms}, {width}, {height},
// {rendition} and {link}. The values stand as the answer gave them, not cut to a file name; only the
// characters that steer a terminal or break a line are escaped, so that each item stays one line.
class PrintTemplate {
public:
    // No value when the text names a field that does not exist; `error` then says which.
    static std::optional<PrintTemplate> Parse(const QString& text, QString* error = nullptr);

    // The line for one item, without its line end.
    QString Apply(const LinkReport& report) const;

private:
    struct Part {
        int field = -1; // an index into the known fields; -1: `text`
        QString text;
    };
    QList<Part> m_parts;
};

} // namespace mirelo
