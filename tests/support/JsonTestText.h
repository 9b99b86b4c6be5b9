#pragma once

#include "support/QtPrinting.h"
#include "support/TestFiles.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

namespace mirelo::test {

// Raw string literals of the tables are UTF-8; the reader takes UTF-16.
inline QString J(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// An answer's bytes become text the way the fetcher decodes a UTF-8 body: invalid sequences turn into
// U+FFFD, a byte order mark stays for the reader to skip.
inline QString DecodeAnswer(const QByteArray& bytes) {
    return QString::fromUtf8(bytes);
}

} // namespace mirelo::test
