#pragma once

#include "support/QtPrinting.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

namespace mirelo::test {

// Raw string literals of the tables are UTF-8; the reader takes UTF-16.
inline QString J(const char* utf8) {
    return QString::fromUtf8(utf8);
}

inline QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return {};
    }
    return file.readAll();
}

// An answer's bytes become text the way the fetcher decodes a UTF-8 body: invalid sequences turn into
// U+FFFD, a byte order mark stays for the reader to skip.
inline QString DecodeAnswer(const QByteArray& bytes) {
    return QString::fromUtf8(bytes);
}

} // namespace mirelo::test
