#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Readers for what the Windows resource compiler makes: the .res file, its version block and icon
// directories (of .ico files and of icon group resources).
namespace mirelo::test {

struct WinResource {
    QString type; // "#24" for a numeric type, else the name
    QString name; // "#1" for a numeric name, else the name
    quint16 language = 0;
    QByteArray data;
};

std::optional<QList<WinResource>> ReadResFile(const QByteArray& data, QString* error);

struct VersionNode {
    QString key;
    int type = 0; // 0: binary value, 1: text
    QByteArray value;
    QList<VersionNode> children;

    QString Text() const; // a text value without its terminator
    const VersionNode* Child(const QString& childKey) const;
};

std::optional<VersionNode> ReadVersionInfo(const QByteArray& data);

struct IconEntry {
    int width = 0; // 256 where the directory says 0
    int height = 0;
    int colours = 0;
    int planes = 0;
    int bits = 0;
    quint32 bytes = 0;
    quint32 offset = 0; // into the .ico file; the icon's resource id in a group
};

// `group`: the directory of an icon group resource (2-byte ids) instead of an .ico file (4-byte offsets).
std::optional<QList<IconEntry>> ReadIconDirectory(const QByteArray& data, bool group);

} // namespace mirelo::test
