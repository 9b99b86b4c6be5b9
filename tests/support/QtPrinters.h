/*
 * Prints strings, string lists and byte arrays as quoted text, with byte arrays shortened and
 * escaped to keep binary data printable.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

// Readable Qt values in GoogleTest's failure messages (found by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[';
    for (qsizetype i = 0; i < list.size(); ++i)
        *out << (i ? ", " : "") << '"' << list[i].toStdString() << '"';
    *out << ']';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << bytes.size() << " bytes";
    // Cut before escaping: 41 bytes show as the first 40 and an ellipsis.
    if (!bytes.isEmpty())
        *out << " \"" << bytes.left(40).toPercentEncoding(" /:.").toStdString()
             << (bytes.size() > 40 ? "…" : "") << '"';
}
