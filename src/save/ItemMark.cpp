/*
 * Keeps an item's id in an extended attribute of its file. ReadItemMark opens a regular file by
 * name and leaves the reading to ReadItemMarkOf; its nullopt covers a missing file as well as a
 * missing mark.
 */
#include "save/ItemMark.h"

#include "save/ItemId.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace mirelo {

bool WriteItemMark(int fd, const QString& id) {
    const QByteArray value = id.toUtf8();
    // Flags of 0 create the attribute or replace the value it has.
    return ::fsetxattr(fd, ItemMarkAttribute, value.constData(), static_cast<size_t>(value.size()), 0) == 0;
}

std::optional<QString> ReadItemMark(int folder, const QByteArray& name) {
    struct stat info {};
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Opened, not read: O_NONBLOCK keeps a FIFO swapped in since the look above from holding the job.
    const int fd =
        ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const std::optional<QString> mark = ReadItemMarkOf(fd);
    ::close(fd);
    return mark;
}

std::optional<QString> ReadItemMarkOf(int fd) {
    char value[ItemIdMaxLength];
    const ssize_t size = ::fgetxattr(fd, ItemMarkAttribute, value, sizeof value);
    if (size >= 0)
        return QString::fromUtf8(value, size);
    // The value exceeds ItemIdMaxLength bytes: the empty string reports a mark that is no usable
    // id, where nullopt would pass the file off as unmarked.
    if (errno == ERANGE)
        return QString();
    return std::nullopt;
}

} // namespace mirelo
