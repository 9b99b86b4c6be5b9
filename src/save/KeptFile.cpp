#include "save/KeptFile.h"

#include "save/ItemMark.h"
#include "save/OutputFolder.h"
#include "save/WholeFile.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo {

std::optional<qint64> KeepableSize(int folder, const QByteArray& name, const FileOwner& owner,
                                   std::optional<MediaFamily> wholeAs) {
    // One descriptor for every look, so that what is judged is what is kept; a link is never followed and
    // a FIFO put at the name cannot hold the job.
    const int fd =
        ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<qint64> size;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const Standing standing = StandingOf(fd, owner);
        const bool ours = standing == Standing::Ours || standing == Standing::OursUnmarked;
        const bool whole = wholeAs ? IsWholeFile(fd, *wholeAs) : standing == Standing::Ours;
        if (ours && whole) {
            // Known as this item's from now on, whatever its name; where marks are not kept it stays
            // unmarked, which its name allows for.
            if (standing == Standing::OursUnmarked && owner.Marks())
                WriteItemMark(fd, owner.itemId);
            size = info.st_size;
        }
    }
    ::close(fd);
    return size;
}

std::optional<SaveResult> KeptFile(const OutputFolder& folder, const QStringList& names,
                                   const FileOwner& owner, std::optional<MediaFamily> wholeAs) {
    for (const QString& name : names) {
        const std::optional<qint64> size = KeepableSize(folder.Fd(), QFile::encodeName(name), owner, wholeAs);
        if (!size)
            continue;
        SaveResult kept;
        kept.status = SaveResult::Status::Kept;
        kept.path = folder.CurrentPath() + name;
        kept.bytes = *size;
        return kept;
    }
    return std::nullopt;
}

} // namespace mirelo
