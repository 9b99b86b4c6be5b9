#pragma once

#include "save/PartRecord.h"

#include <QByteArray>
#include <QString>

// Whose a file or a part in the folder is. A job writes, keeps and replaces only its own item's files:
// a file is an item's by its mark (user.mirelo.id), or, unmarked, by a name that holds the item's id; a
// part is an item's by its record, which names the item and the file it is for.
namespace mirelo {

struct FileOwner {
    QString itemId; // the id its files are marked with; for a null id its text, "null"
    // The answer gave the id as JSON null: the text names a file but no item, so no mark is this item's
    // and its files carry none.
    bool nullId = false;
    // An unmarked file at its names is its own: the names hold its id (for a null id: the front end lets
    // one null item's file stand for the next, as the window does).
    bool unmarkedIsOurs = false;

    // Whether its files carry its mark.
    bool Marks() const { return !nullId && !itemId.isEmpty(); }
    // Whether a part with `record`, opened for `file`, is this item's, to open and go on with.
    bool OwnsPart(const PartRecord& record, const QString& file) const;
};

// What stands at a name, as one owner sees it.
enum class Standing {
    Nothing,      // nothing there
    Ours,         // a regular file carrying the owner's mark
    OursUnmarked, // an unmarked regular file at a name whose unmarked files are the owner's
    Another,      // another item's: another mark, or unmarked where unmarked files are not the owner's
    NotAFile,     // a link, a folder, a device: never followed, never replaced
};

// What stands at the file `name` in the open folder `folder`; links are not followed.
Standing StandingAt(int folder, const QByteArray& name, const FileOwner& owner);
// The same for the open regular file `fd`.
Standing StandingOf(int fd, const FileOwner& owner);

// The part a file downloads into: "." + `file` + ".part" beside it.
QByteArray PartNameOf(const QString& file);

// Whether the part of `file` in `folder` leaves the file to `owner`: Nothing when there is no part, or an
// empty one nobody recorded; Ours when its record names the owner's item and this file; Another for any
// other part, whose bytes are somebody's (another item's download, or one nobody can tell).
Standing PartStandingAt(int folder, const QString& file, const FileOwner& owner);

} // namespace mirelo
