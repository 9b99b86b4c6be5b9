/*
 * Writes a file by filling a temporary one in the same folder and renaming it into place, and
 * reads it back only if it is a regular file of limited size. The folder is opened once, and
 * creating, renaming and unlinking go through that descriptor, so they act on the same folder even
 * if its path changes meanwhile.
 */
#include "app/GuideFile.h"

#include "save/FileWrite.h"
#include "text/ErrorOut.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo {

namespace {

// A guide is a picture of a few hundred KiB; anything far larger at the name is not one.
constexpr qint64 MaxGuideBytes = 16 * 1024 * 1024;

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString CannotCreate(const QString& path, int error) {
    return u"无法创建文件 \"%1\"：%2"_qs.arg(QDir::toNativeSeparators(path), SystemError(error));
}

} // namespace

bool WriteGuideFile(const QString& path, const QByteArray& bytes, QString* error) {
    const QByteArray encoded = QFile::encodeName(path);
    const qsizetype slash = encoded.lastIndexOf('/');
    // For "/LC.gif" the slash is at 0, so the folder is "/"; for a bare "LC.gif" it is at -1, so
    // the folder is "." and slash + 1 gives the whole name.
    const QByteArray folderName = slash < 0    ? QByteArray(".")
                                  : slash == 0 ? QByteArray("/")
                                               : encoded.first(slash);
    const QByteArray name = encoded.sliced(slash + 1);
    const int folder = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return Fail(error, CannotCreate(path, errno));
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });

    QByteArray temp;
    int fd = -1;
    // Only a name already taken is worth another random suffix; other errors end the loop, leaving
    // errno for the message below.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = '.' + name + '-' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        fd = ::openat(folder, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return Fail(error, CannotCreate(path, errno));
    const WriteOutcome outcome = WriteFully(fd, bytes.constData(), bytes.size());
    bool written = outcome.written == bytes.size();
    // A short write without an error code is reported as EIO.
    int why = outcome.error != 0 ? outcome.error : EIO;
    // close can report a write that failed late, so the rename waits for it; an earlier failure
    // keeps its own reason.
    if (::close(fd) != 0 && written) {
        written = false;
        why = errno;
    }
    // rename(2) replaces the name itself: a link there goes, the file it pointed at stays as it was.
    if (!written || ::renameat(folder, temp.constData(), folder, name.constData()) != 0) {
        // Saved before unlinkat, which may overwrite errno.
        if (written)
            why = errno;
        ::unlinkat(folder, temp.constData(), 0);
        return Fail(error, written ? CannotCreate(path, why)
                                   : u"无法写入文件 \"%1\"：%2"_qs.arg(QDir::toNativeSeparators(path),
                                                                       SystemError(why)));
    }
    return true;
}

std::optional<QByteArray> ReadGuideFile(const QString& path, QString* error) {
    const auto cannotOpen = [&path, error](int why) {
        Fail(error, u"无法打开文件 \"%1\"：%2"_qs.arg(QDir::toNativeSeparators(path), SystemError(why)));
        return std::nullopt;
    };
    // O_NOFOLLOW makes a link at the name fail, and O_NONBLOCK keeps a FIFO there from blocking
    // the open until a writer comes.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return cannotOpen(errno);
    QFile file;
    // QFile takes the descriptor and closes it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return cannotOpen(EIO);
    }
    struct stat info {};
    // Checked on the open descriptor, so the file tested is the file read. Exactly 16 MiB still
    // passes.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > MaxGuideBytes)
        return cannotOpen(EINVAL);
    return file.readAll();
}

} // namespace mirelo
