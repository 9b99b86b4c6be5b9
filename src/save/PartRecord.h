#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace mirelo {

// What a part file holds, kept in an extended attribute of the part itself so that an interrupted
// download leaves one file: the item it belongs to, the whole file's size and the validator a resume
// sends in If-Range.
struct PartRecord {
    static constexpr const char* Attribute = "user.mirelo.part";

    QString itemId;
    qint64 total = -1;
    QByteArray validator;

    QByteArray Encode() const;
    // No value for anything that is not a record this program wrote.
    static std::optional<PartRecord> Decode(const QByteArray& bytes);
    // The record of the open file `fd`, if it carries one.
    static std::optional<PartRecord> Read(int fd);
};

} // namespace mirelo
