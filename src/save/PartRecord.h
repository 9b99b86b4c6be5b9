#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace mirelo {

// What a part file holds, kept in an extended attribute of the part itself so that an interrupted
// download leaves one file: the item it belongs to and the file it is for, and, for a download a later
// run may go on with, the whole file's size and the validator a resume sends in If-Range. Every part
// carries one from the moment it is opened, so that a part of any kind is known as this program's (and
// cleaned up when nobody goes on with it) and as one item's, which no other item's job may open.
struct PartRecord {
    static constexpr const char* Attribute = "user.mirelo.part";

    QString itemId;
    qint64 total = -1;    // unknown: nothing to go on with
    QByteArray validator; // empty: nothing to go on with
    // The name the part is for ("6801.mp4", "6801_01" for an image named by its bytes). Empty in the
    // records of release 1.2, which named only the item; such a record goes with its part's name.
    QString file = {};

    // True when a later run can go on with the part: its total and validator are known.
    bool Resumable() const { return total > 0 && !validator.isEmpty(); }

    QByteArray Encode() const;
    // No value for anything that is not a record this program wrote.
    static std::optional<PartRecord> Decode(const QByteArray& bytes);
    // The record of the open file `fd`, if it carries one.
    static std::optional<PartRecord> Read(int fd);
};

} // namespace mirelo
