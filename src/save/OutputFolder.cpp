/*
 * Keeps a folder open as a descriptor and reaches what is in it through that descriptor, not
 * through its path. Open gives the first folder, and Subfolder goes down one level at a time,
 * handing on the shared set of folders already cleaned. That set makes RemoveStaleParts run once
 * per relative path, however many jobs enter the folder. The descriptor is closed with the last
 * shared_ptr to the object.
 */
#include "save/OutputFolder.h"

#include "save/PartRecord.h"
#include "text/ErrorOut.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo {

std::shared_ptr<OutputFolder> OutputFolder::Open(const QString& path, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because the string work below may change errno.
        const int why = errno;
        QString folder = path;
        if (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
        Fail(error,
             u"cannot open the folder %1: %2"_qs.arg(folder, QString::fromLocal8Bit(std::strerror(why))));
        return nullptr;
    }
    // The constructor is private, which rules out make_shared. It expects a path that ends with a
    // separator.
    return std::shared_ptr<OutputFolder>(new OutputFolder(fd, path.endsWith(u'/') ? path : path + u'/'));
}

OutputFolder::~OutputFolder() {
    ::close(m_fd);
}

QString OutputFolder::CurrentPath() const {
#ifdef __linux__
    char target[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_fd);
    // readlink writes no terminating zero, so the text is built from the returned size.
    const ssize_t size = ::readlink(link.constData(), target, sizeof target - 1);
    if (size > 0 && target[0] == '/') {
        const QString now = QFile::decodeName(QByteArray(target, static_cast<qsizetype>(size)));
        // Linux adds this ending to the link text of a removed folder; the path from the opening
        // is given then.
        if (!now.endsWith(u" (deleted)"_qs))
            return now.endsWith(u'/') ? now : now + u'/';
    }
#endif
    return m_path;
}

int OutputFolder::RemoveStaleParts(std::chrono::seconds age) const {
    // A separate descriptor, because closedir closes the one it was given and m_fd must stay open.
    // Opening "." anew also gives the scan its own read position, which a dup would share.
    const int scan = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scan < 0)
        return 0;
    DIR* dir = ::fdopendir(scan);
    if (!dir) {
        ::close(scan);
        return 0;
    }
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        // "." and ".part" make 6 bytes, so "..part" has no name between them and is passed over;
        // ".a.part" with 7 is the shortest taken.
        if (!name.startsWith('.') || !name.endsWith(".part") || name.size() <= 6)
            continue;
        const int part = ::openat(m_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (part < 0)
            continue;
        // The lock is tried last, so a part that is too recent or has no record is never locked
        // here, which would make a download opening it fail as already held.
        struct stat info {};
        // Only our own kind, untouched for long, that no process is writing.
        const bool stale = ::fstat(part, &info) == 0 && S_ISREG(info.st_mode) &&
                           now - info.st_mtime >= static_cast<time_t>(age.count()) &&
                           PartRecord::Read(part).has_value() && ::flock(part, LOCK_EX | LOCK_NB) == 0;
        if (stale && ::unlinkat(m_fd, entry->d_name, 0) == 0)
            ++removed;
        ::close(part); // after the unlink: nobody can take the lock of a part on its way out
    }
    ::closedir(dir);
    return removed;
}

std::shared_ptr<const OutputFolder> OutputFolder::Subfolder(const QString& name, QString* error) const {
    const QByteArray encoded = QFile::encodeName(name);
    const QString shown = m_path + name;
    // A separator or ".." could lead out of this folder, and a zero byte would cut the name short
    // in the system calls.
    if (name.isEmpty() || name == u"."_qs || name == u".."_qs || name.contains(u'/') ||
        encoded.contains('\0')) {
        Fail(error, u"%1 is no folder name"_qs.arg(shown));
        return nullptr;
    }
    // EEXIST passes whatever stands at the name; the open below accepts only a real folder.
    if (::mkdirat(m_fd, encoded.constData(), 0777) != 0 && errno != EEXIST) {
        const int why = errno;
        Fail(error,
             u"cannot make the folder %1: %2"_qs.arg(shown, QString::fromLocal8Bit(std::strerror(why))));
        return nullptr;
    }
    // O_NOFOLLOW: a link planted where the folder goes is refused, not entered.
    const int fd = ::openat(m_fd, encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        struct stat info {};
        // Looked up only to word the error, as the errno of the failed open need not tell a link
        // from a plain file.
        const bool link =
            ::fstatat(m_fd, encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
        Fail(error, link ? u"%1 is a link, which is not followed"_qs.arg(shown)
                         : u"cannot enter the folder %1: %2"_qs.arg(
                               shown, QString::fromLocal8Bit(std::strerror(why))));
        return nullptr;
    }
    std::shared_ptr<OutputFolder> folder(new OutputFolder(fd, m_path + name + u'/'));
    // Replaces the empty set the constructor made, so the whole tree shares one.
    folder->m_cleaned = m_cleaned;
    folder->m_relative = m_relative + name + u'/';
    bool first = false;
    {
        // Looking and inserting under one lock lets a single thread see the path as new. The lock
        // is gone before the scan, so other threads entering folders do not wait for it.
        const std::lock_guard lock(m_cleaned->mutex);
        first = !m_cleaned->relativePaths.contains(folder->m_relative);
        m_cleaned->relativePaths.insert(folder->m_relative);
    }
    if (first)
        folder->RemoveStaleParts();
    return folder;
}

} // namespace mirelo
