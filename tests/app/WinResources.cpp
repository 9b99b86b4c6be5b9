/*
 * Takes apart .res files, version blocks and icon directories, giving nothing back when sizes or
 * strings do not fit the data. A position moves through the byte array, and the readers compare it
 * with a limit before they fetch numbers through U16 and U32, which check nothing themselves.
 * ReadResFile cuts out each resource's data, which the caller then passes to ReadVersionInfo or
 * ReadIconDirectory.
 */
#include "WinResources.h"

#include <QtEndian>

namespace mirelo::test {

namespace {

// The caller must have made sure that two bytes are left at `at`, four for U32. The position need
// not be aligned.
quint16 U16(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(data.constData()) + at);
}

quint32 U32(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(data.constData()) + at);
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. It counts from the start of the array,
// so a block with padding has to be passed from its own first byte.
qsizetype AlignTo4(qsizetype at) {
    return (at + 3) & ~qsizetype(3);
}

// A UTF-16 string up to its terminator; `at` moves past the terminator.
std::optional<QString> Utf16z(const QByteArray& data, qsizetype& at, qsizetype limit) {
    QString out;
    while (at + 2 <= limit) {
        const quint16 unit = U16(data, at);
        at += 2;
        if (unit == 0) {
            return out;
        }
        out.append(QChar(unit));
    }
    // The limit came before a terminator; a single odd byte at the end is not read.
    return std::nullopt;
}

// A resource type or name: 0xFFFF and a number, or a UTF-16 string.
std::optional<QString> IdOrName(const QByteArray& data, qsizetype& at, qsizetype limit) {
    if (at + 4 <= limit && U16(data, at) == 0xFFFF) {
        const quint16 id = U16(data, at + 2);
        at += 4;
        return u"#"_qs + QString::number(id);
    }
    return Utf16z(data, at, limit);
}

// A node is three 16-bit numbers (length, value length, type), a key, the value and then child
// nodes up to the node's end, with key and value padded to 4 bytes. Children are read by recursion
// with this node's end as their limit, and one unreadable child makes the whole tree unreadable.
std::optional<VersionNode> ReadNode(const QByteArray& data, qsizetype start, qsizetype limit) {
    if (start + 6 > limit) {
        return std::nullopt;
    }
    const qsizetype length = U16(data, start);
    const qsizetype valueLength = U16(data, start + 2);
    VersionNode node;
    node.type = U16(data, start + 4);
    const qsizetype end = start + length;
    // The length counts the 6 bytes of the header, so a smaller one is wrong. This also keeps the
    // loop over the children moving, as a length of 0 would leave it at the same place.
    if (length < 6 || end > limit) {
        return std::nullopt;
    }
    qsizetype at = start + 6;
    const std::optional<QString> key = Utf16z(data, at, end);
    if (!key) {
        return std::nullopt;
    }
    node.key = *key;
    at = AlignTo4(at);
    // Text values give their length in UTF-16 units, others in bytes: 7 means 14 bytes of text but
    // 7 of binary data.
    const qsizetype valueBytes = node.type == 1 ? valueLength * 2 : valueLength;
    if (at + valueBytes > end) {
        return std::nullopt;
    }
    node.value = data.mid(at, valueBytes);
    at = AlignTo4(at + valueBytes);
    while (at < end) {
        std::optional<VersionNode> child = ReadNode(data, at, end);
        if (!child) {
            return std::nullopt;
        }
        // `at` still points to the child's start, so its length is read again here. The padding
        // between siblings is not part of that length.
        at = AlignTo4(at + U16(data, at));
        node.children.append(std::move(*child));
    }
    return node;
}

} // namespace

std::optional<QList<WinResource>> ReadResFile(const QByteArray& data, QString* error) {
    QList<WinResource> out;
    qsizetype at = 0;
    while (at < data.size()) {
        if (at + 8 > data.size()) {
            *error = u"resource header cut short"_qs;
            return std::nullopt;
        }
        const quint32 dataSize = U32(data, at);
        const quint32 headerSize = U32(data, at + 4);
        const qsizetype headerEnd = at + headerSize;
        if (headerSize < 16 || headerEnd + dataSize > data.size()) {
            *error = u"resource sizes run past the file"_qs;
            return std::nullopt;
        }
        // Type and name begin after the two sizes.
        qsizetype field = at + 8;
        WinResource resource;
        const std::optional<QString> type = IdOrName(data, field, headerEnd);
        // The name starts where the type ended, so it is read only after a readable type. An empty
        // `name` therefore stands for either failure.
        const std::optional<QString> name = type ? IdOrName(data, field, headerEnd) : std::nullopt;
        if (!name) {
            *error = u"resource type or name unreadable"_qs;
            return std::nullopt;
        }
        resource.type = *type;
        resource.name = *name;
        field = AlignTo4(field);
        // After the padding come 16 bytes of fixed fields, with the language at offset 6 among
        // them.
        if (field + 16 > headerEnd) {
            *error = u"resource header too short"_qs;
            return std::nullopt;
        }
        resource.language = U16(data, field + 6);
        resource.data = data.mid(headerEnd, dataSize);
        // The file starts with an empty entry that only marks it as 32-bit.
        if (!(dataSize == 0 && resource.type == u"#0"_qs)) {
            out.append(resource);
        }
        // The padding may lead past the end after the last resource, which simply ends the loop.
        at = AlignTo4(headerEnd + dataSize);
    }
    return out;
}

QString VersionNode::Text() const {
    QString out;
    for (qsizetype i = 0; i + 1 < value.size(); i += 2) {
        const quint16 unit = U16(value, i);
        if (unit == 0) {
            break;
        }
        out.append(QChar(unit));
    }
    return out;
}

// Looks at direct children only and takes the first exact match. The pointer leads into
// `children`, so the node has to outlive it.
const VersionNode* VersionNode::Child(const QString& childKey) const {
    for (const VersionNode& node : children) {
        if (node.key == childKey) {
            return &node;
        }
    }
    return nullptr;
}

std::optional<VersionNode> ReadVersionInfo(const QByteArray& data) {
    return ReadNode(data, 0, data.size());
}

std::optional<QList<IconEntry>> ReadIconDirectory(const QByteArray& data, bool group) {
    if (data.size() < 6 || U16(data, 0) != 0 || U16(data, 2) != 1) {
        return std::nullopt;
    }
    const int count = U16(data, 4);
    // An entry is 12 bytes in common plus a 2-byte resource id in a group or a 4-byte offset in a
    // file.
    const qsizetype entrySize = group ? 14 : 16;
    if (6 + count * entrySize > data.size()) {
        return std::nullopt;
    }
    QList<IconEntry> out;
    for (int i = 0; i < count; ++i) {
        const qsizetype at = 6 + i * entrySize;
        IconEntry entry;
        entry.width = static_cast<uchar>(data[at]) == 0 ? 256 : static_cast<uchar>(data[at]);
        entry.height = static_cast<uchar>(data[at + 1]) == 0 ? 256 : static_cast<uchar>(data[at + 1]);
        entry.colours = static_cast<uchar>(data[at + 2]);
        entry.planes = U16(data, at + 4);
        entry.bits = U16(data, at + 6);
        entry.bytes = U32(data, at + 8);
        entry.offset = group ? U16(data, at + 12) : U32(data, at + 12);
        out.append(entry);
    }
    return out;
}

} // namespace mirelo::test
