#pragma once

#include <QByteArray>
#include <QString>
#include <ostream>

// Readable failure messages for Qt strings in GoogleTest assertions (found by argument lookup).
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    if (bytes.size() > 200)
        *out << '"' << bytes.left(200).toStdString() << "\"... (" << bytes.size() << " bytes)";
    else
        *out << '"' << bytes.toStdString() << '"';
}
