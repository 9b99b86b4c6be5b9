#include "save/PartFile.h"

#include "save/FileWrite.h"
#include "save/ItemMark.h"
#include "save/KeptFile.h"
#include "save/OutputFolder.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace mirelo {

namespace {

// Writeback is started each time this much more has been written, so dirty pages never pile up to the
// whole video and the final fdatasync finds little left to do.
constexpr qint64 WritebackStep = 32 * 1024 * 1024;

QString Describe(int error) {
    switch (error) {
    case ENOSPC:
        return u"no space left on the device"_qs;
    case EDQUOT:
        return u"the disk quota is used up"_qs;
    case EFBIG:
        return u"the file is too large for the file system"_qs;
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// Splits "dir/name" at its last separator; no separator: the current folder.
std::pair<QByteArray, QByteArray> SplitPath(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    const qsizetype slash = encoded.lastIndexOf('/');
    if (slash < 0)
        return {".", encoded};
    return {slash == 0 ? QByteArray("/") : encoded.first(slash), encoded.sliced(slash + 1)};
}

// What stands at a final name. Links are not followed: a link is Other, whatever it points at.
enum class Existing { Nothing, RegularFile, Other };

Existing ExistingAt(int folder, const QByteArray& name) {
    struct stat info {};
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Existing::Nothing;
    return S_ISREG(info.st_mode) ? Existing::RegularFile : Existing::Other;
}

QString NotAFile(const QString& path) {
    return u"%1 is a link or not a regular file; it is left as it is"_qs.arg(path);
}

} // namespace

PartFile::PartFile(const QString& path, WriteFunction write, FileOwner owner)
    : m_path(path), m_owner(std::move(owner)), m_write(std::move(write)) {
    auto [folder, name] = SplitPath(path);
    m_name = name;
    if (m_name.isEmpty() || m_name == "." || m_name == "..") {
        m_error = u"%1 names no file"_qs.arg(path);
        return;
    }
    QString why;
    m_folderHandle = OutputFolder::Open(QFile::decodeName(folder), &why);
    if (!m_folderHandle) {
        m_error = why;
        return;
    }
    Open(QFile::decodeName(folder));
}

PartFile::PartFile(std::shared_ptr<const OutputFolder> folder, const QString& name, WriteFunction write,
                   FileOwner owner)
    : m_name(QFile::encodeName(name)), m_folderHandle(std::move(folder)), m_owner(std::move(owner)),
      m_write(std::move(write)) {
    m_path = m_folderHandle ? m_folderHandle->CurrentPath() + name : name;
    m_pathFromFolder = m_folderHandle != nullptr;
    if (!m_folderHandle || m_name.isEmpty() || m_name == "." || m_name == ".." || m_name.contains('/')) {
        m_error = u"%1 names no file"_qs.arg(name);
        return;
    }
    Open(m_folderHandle->CurrentPath());
}

bool PartFile::SetFinalName(const QString& name) {
    const QByteArray encoded = QFile::encodeName(name);
    if (encoded.isEmpty() || encoded == "." || encoded == ".." || encoded.contains('/')) {
        m_error = u"%1 names no file"_qs.arg(name);
        m_badFinalName = true;
        return false;
    }
    // The path as reported: the folder part it had, then the new name.
    m_path.chop(QFile::decodeName(m_name).size());
    m_path += name;
    m_name = encoded;
    m_badFinalName = false;
    return true;
}

void PartFile::Open(const QString& folderPath) {
    m_folder = m_folderHandle->Fd();
    if (ExistingAt(m_folder, m_name) == Existing::Other) {
        m_error = NotAFile(m_path);
        return;
    }
    // One part per final name: a later run finds it and goes on with it.
    m_partFile = QFile::decodeName(m_name);
    const QByteArray partName = PartNameOf(m_partFile);
    for (int attempt = 0; attempt < 4 && m_file < 0; ++attempt) {
        // Non-blocking only so that a FIFO planted at the name cannot hold the open.
        const int fd = ::openat(m_folder, partName.constData(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0) {
            Fail(u"cannot create a file in %1"_qs.arg(folderPath), errno);
            return;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            m_error = NotAFile(QFile::decodeName(partName));
            return;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            m_error = u"%1 is being downloaded by another process"_qs.arg(m_path);
            return;
        }
        // Removed meanwhile by the run that held it (its commit, a clean-up): this one is nobody's.
        struct stat there {};
        if (::fstatat(m_folder, partName.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
            there.st_ino != opened.st_ino || there.st_dev != opened.st_dev) {
            ::close(fd);
            continue;
        }
        m_file = fd;
        m_tempName = partName;
        m_size = opened.st_size;
    }
    if (m_file < 0) {
        m_error = u"cannot hold the part file of %1"_qs.arg(m_path);
        return;
    }
    const std::optional<PartRecord> found = PartRecord::Read(m_file);
    if (!m_owner.itemId.isEmpty()) {
        // Another item's part, or bytes nobody recorded, are somebody's download: never this item's to
        // empty. Let go before anything is written; the part stays as it was.
        const bool ours = found ? m_owner.OwnsPart(*found, m_partFile) : m_size == 0;
        if (!ours) {
            ::close(m_file);
            m_file = -1;
            m_tempName.clear();
            m_error = u"the part file %1 belongs to another item's download; it is left as it is"_qs.arg(
                QFile::decodeName(partName));
            return;
        }
    }
    if (found && found->Resumable() && m_size > 0)
        m_found = found;
    // Bytes nobody can go on with are no start for this run.
    if (!m_found && m_size > 0)
        Truncate(0);
    else if (!m_found && !m_owner.itemId.isEmpty())
        WriteRecord(std::nullopt);
    if (::lseek(m_file, m_size, SEEK_SET) != m_size)
        Fail(u"cannot write %1"_qs.arg(m_path), errno);
}

PartFile::~PartFile() {
    RemoveTemp();
}

void PartFile::RemoveTemp() {
    if (m_file < 0)
        return;
    // A part with this run's record stays for a later run; any other goes, before its lock is let go,
    // so no other run can take it on its way out.
    const bool keep = m_recorded && !m_discard && m_size > 0 && !m_tempName.isEmpty();
    if (!keep && !m_tempName.isEmpty())
        ::unlinkat(m_folder, m_tempName.constData(), 0);
    m_tempName.clear();
    ::close(m_file);
    m_file = -1;
}

bool PartFile::WriteRecord(const std::optional<PartRecord>& record) {
    if (!record && m_owner.itemId.isEmpty()) {
        ::fremovexattr(m_file, PartRecord::Attribute);
        return false;
    }
    PartRecord written = record.value_or(PartRecord{});
    if (written.itemId.isEmpty())
        written.itemId = m_owner.itemId;
    written.file = m_partFile;
    const QByteArray encoded = written.Encode();
    return ::fsetxattr(m_file, PartRecord::Attribute, encoded.constData(),
                       static_cast<size_t>(encoded.size()), 0) == 0;
}

bool PartFile::Record(const PartRecord& record) {
    if (!IsOpen())
        return false;
    m_recorded = WriteRecord(record) && record.Resumable();
    m_record = m_recorded ? std::optional<PartRecord>(record) : std::nullopt;
    return m_recorded;
}

qint64 PartFile::ReadAt(qint64 offset, char* data, qint64 size) const {
    return IsOpen() ? ReadFullyAt(m_file, data, size, offset) : -1;
}

bool PartFile::Fail(const QString& what, int error) {
    m_error = what + u": "_qs + Describe(error);
    return false;
}

bool PartFile::Truncate(qint64 size) {
    if (!IsOpen())
        return false;
    if (size > m_size) {
        m_error = u"cannot go on at byte %1 of a file that holds %2"_qs.arg(size).arg(m_size);
        return false;
    }
    // Nothing to drop is no truncate: ext4 takes a truncate to zero for a file being rewritten and then
    // flushes it on close, which costs a large download a pause it does not need.
    if (size < m_size && (::ftruncate(m_file, size) != 0 || ::lseek(m_file, size, SEEK_SET) != size))
        return Fail(u"cannot cut %1"_qs.arg(m_path), errno);
    if (size == 0 && (!m_owner.itemId.isEmpty() || m_found || m_recorded)) {
        // Nothing left to go on with: the record names the owner and the file alone, or goes.
        WriteRecord(std::nullopt);
        m_found.reset();
        m_recorded = false;
        m_record.reset();
    }
    m_size = size;
    m_writtenBack = std::min(m_writtenBack, size);
    m_synced = false;
    return true;
}

bool PartFile::Write(QByteArrayView bytes) {
    if (!IsOpen())
        return false;
    const WriteOutcome outcome = WriteFully(m_file, bytes.data(), bytes.size(), m_write);
    m_size += outcome.written;
    if (outcome.written < bytes.size())
        return Fail(u"cannot write %1"_qs.arg(m_path), outcome.error != 0 ? outcome.error : EIO);
    m_synced = false;
#ifdef __linux__
    if (m_size - m_writtenBack >= WritebackStep) {
        // Only starts the writeback; a failure here shows again, and counts, at the final sync.
        ::sync_file_range(m_file, m_writtenBack, m_size - m_writtenBack, SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_size;
    }
#endif
    return true;
}

bool PartFile::Sync() {
    if (!IsOpen())
        return false;
    if (m_synced)
        return true;
    if (::fdatasync(m_file) != 0)
        return Fail(u"cannot write %1"_qs.arg(m_path), errno);
    m_synced = true;
    return true;
}

int PartFile::RenameIntoPlace(bool replace) {
    if (replace)
        return ::renameat(m_folder, m_tempName.constData(), m_folder, m_name.constData());
    // Atomic against a file that appeared since the last look: the rename fails with EEXIST.
    int renamed =
        ::renameat2(m_folder, m_tempName.constData(), m_folder, m_name.constData(), RENAME_NOREPLACE);
    if (renamed != 0 && errno == EINVAL) {
        // A file system without the flag: a hard link fails the same way when the name is taken.
        renamed = ::linkat(m_folder, m_tempName.constData(), m_folder, m_name.constData(), 0);
        if (renamed == 0)
            ::unlinkat(m_folder, m_tempName.constData(), 0);
    }
    return renamed;
}

SaveResult PartFile::Commit(bool replaceExisting, std::optional<MediaFamily> wholeAs) {
    SaveResult result;
    result.path = m_path;
    if (m_badFinalName) {
        result.error = m_error;
        return result;
    }
    if (!Sync()) {
        result.error = m_error;
        return result;
    }
    if (m_pathFromFolder)
        result.path = m_folderHandle->CurrentPath() + QFile::decodeName(m_name);
    // Looked at again: something may have been put at the name while the file came. A file that appears
    // between the look and the rename is met by the rename itself (RENAME_NOREPLACE), and looked at anew.
    constexpr int Looks = 3;
    for (int look = 0; look < Looks; ++look) {
        const Standing standing = StandingAt(m_folder, m_name, m_owner);
        if (standing == Standing::NotAFile) {
            m_error = result.error = NotAFile(m_path);
            return result;
        }
        if (standing == Standing::Another) {
            // Never reported as this item's, never replaced: the file stays, and so does the name.
            Discard();
            m_error = result.error =
                u"%1 appeared while the download ran and is another item's file; it is left as it is"_qs.arg(
                    result.path);
            return result;
        }
        const bool ours = standing == Standing::Ours || standing == Standing::OursUnmarked;
        if (ours && !replaceExisting) {
            // This item's own file, put there meanwhile (by another run of it): kept when whole, replaced
            // by this one when not.
            if (const std::optional<qint64> size = KeepableSize(m_folder, m_name, m_owner, wholeAs)) {
                Discard();
                RemoveTemp();
                result.status = SaveResult::Status::Kept;
                result.bytes = *size;
                return result;
            }
        }
        // The record belongs to the part, not to the file it becomes.
        ::fremovexattr(m_file, PartRecord::Attribute);
        if (RenameIntoPlace(ours) == 0) {
            m_tempName.clear(); // it is the final file now
            ::close(m_file);
            m_file = -1;
            // The rename itself must reach the disk too, or a crash could leave the folder without the name.
            ::fsync(m_folder);
            result.status = SaveResult::Status::Saved;
            result.bytes = m_size;
            return result;
        }
        const int why = errno;
        WriteRecord(m_record);
        if (why != EEXIST) {
            Fail(u"cannot put %1 in place"_qs.arg(m_path), why);
            result.error = m_error;
            return result;
        }
    }
    m_error = result.error = u"cannot put %1 in place: files keep appearing at its name"_qs.arg(m_path);
    return result;
}

} // namespace mirelo
