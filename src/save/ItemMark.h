#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A saved video carries the id of its item in an extended attribute. Names come from templates and
// several items can share one; the mark is how a later job tells its own video from another item's
// that stands at the name it wanted.
namespace mirelo {

inline constexpr char ItemMarkAttribute[] = "user.mirelo.id";

// Marks the open file `fd` as item `id`'s. False where the file system keeps no extended attributes:
// the file then stays unmarked, which the name rules allow for.
bool WriteItemMark(int fd, const QString& id);

// The mark of the regular file `name` in the open folder `folder`. No value for an unmarked file, for
// anything that is not a regular file and for a file that cannot be opened; links are never followed.
// A mark too long to be an id reads as the empty text, which names no item.
std::optional<QString> ReadItemMark(int folder, const QByteArray& name);
// The same for the open file `fd`.
std::optional<QString> ReadItemMarkOf(int fd);

} // namespace mirelo
