#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <optional>
#include <sys/xattr.h>

// Reading and writing the files a test reads or prepares. A file the test cannot read or write fails the
// test here, with its path, rather than later as an empty text nobody can explain.
namespace mirelo::test {

inline QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return {};
    }
    return file.readAll();
}

// Creates or replaces the file; gives back its path.
inline QString WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// The item id a saved file is marked with (its "user.mirelo.id" attribute), read here without the
// program's own code; no value for an unmarked file.
inline std::optional<QByteArray> ItemMarkOf(const QString& path) {
    char value[256];
    const ssize_t size =
        ::lgetxattr(QFile::encodeName(path).constData(), "user.mirelo.id", value, sizeof value);
    if (size < 0)
        return std::nullopt;
    return QByteArray(value, size);
}

// Marks a file as another run would have; fails the test where the file system keeps no marks.
inline void SetItemMark(const QString& path, const QByteArray& id) {
    if (::lsetxattr(QFile::encodeName(path).constData(), "user.mirelo.id", id.constData(),
                    static_cast<size_t>(id.size()), 0) != 0)
        ADD_FAILURE() << "cannot mark " << path.toStdString();
}

} // namespace mirelo::test
