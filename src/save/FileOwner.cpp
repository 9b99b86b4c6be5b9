/*
 * Tells one owner what stands at a file's name or at its part's name. StandingAt and
 * PartStandingAt both look at the name first, open it, then check the descriptor again, because
 * the name may point to something else by then. A file is judged by its mark in StandingOf, a part
 * by its record in OwnsPart.
 */
#include "save/FileOwner.h"

#include "save/ItemMark.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo {

namespace {

// Opened only to be looked at: O_NONBLOCK keeps a FIFO swapped in since the look from holding the job.
int OpenToLook(int folder, const QByteArray& name) {
    return ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

} // namespace

bool FileOwner::OwnsPart(const PartRecord& record, const QString& file) const {
    // A null id's text is everybody's: its parts are its own only where its files are.
    if (itemId.isEmpty() || record.itemId != itemId || (nullId && !unmarkedIsOurs))
        return false;
    // A record that names no file fits whichever file is asked about; otherwise the names must be
    // equal.
    return record.file.isEmpty() || record.file == file;
}

// A mark outranks unmarkedIsOurs: for item 42 a file marked 43 is Another even when unmarked files
// are its own. A null-id owner matches no mark, not even one reading "null".
Standing StandingOf(int fd, const FileOwner& owner) {
    const std::optional<QString> mark = ReadItemMarkOf(fd);
    if (mark)
        return owner.Marks() && *mark == owner.itemId ? Standing::Ours : Standing::Another;
    return owner.unmarkedIsOurs ? Standing::OursUnmarked : Standing::Another;
}

Standing StandingAt(int folder, const QByteArray& name, const FileOwner& owner) {
    struct stat info {};
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Standing::Nothing;
    if (!S_ISREG(info.st_mode))
        return Standing::NotAFile;
    const int fd = OpenToLook(folder, name);
    if (fd < 0) // gone, or swapped for a link, since the look
        return ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? Standing::NotAFile
                                                                                    : Standing::Nothing;
    struct stat opened {};
    const Standing standing =
        ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) ? StandingOf(fd, owner) : Standing::NotAFile;
    ::close(fd);
    return standing;
}

QByteArray PartNameOf(const QString& file) {
    // "42.mp4" becomes ".42.mp4.part".
    return '.' + QFile::encodeName(file) + ".part";
}

Standing PartStandingAt(int folder, const QString& file, const FileOwner& owner) {
    const QByteArray part = PartNameOf(file);
    struct stat info {};
    if (::fstatat(folder, part.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Standing::Nothing;
    if (!S_ISREG(info.st_mode))
        return Standing::Another;
    const int fd = OpenToLook(folder, part);
    // There is no second look as in StandingAt: a part that vanished since the first one also
    // counts as Another.
    if (fd < 0)
        return Standing::Another;
    struct stat opened {};
    const bool regular = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    const std::optional<PartRecord> record = regular ? PartRecord::Read(fd) : std::nullopt;
    ::close(fd);
    if (!regular)
        return Standing::Another;
    if (record)
        return owner.OwnsPart(*record, file) ? Standing::Ours : Standing::Another;
    // The size comes from the opened descriptor, so bytes that arrived after the first look count
    // too.
    return opened.st_size == 0 ? Standing::Nothing : Standing::Another;
}

} // namespace mirelo
