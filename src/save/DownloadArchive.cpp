#include "save/DownloadArchive.h"

#include "text/ByteSize.h"
#include "text/ErrorOut.h"

#include <QFile>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo {

namespace {

// An archive is a list of short ids; anything far larger is the wrong file.
constexpr qint64 MaxArchiveBytes = 64 * 1024 * 1024;

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

DownloadArchive::DownloadArchive(WriteFunction write) : m_write(std::move(write)) {}

bool DownloadArchive::Load(const QString& path, QString* error) {
    m_path = path;
    m_ids.clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot read the archive %1: %2"_qs.arg(path, file.errorString());
        return false;
    }
    if (file.size() > MaxArchiveBytes) {
        *error = u"the archive %1 is larger than %2"_qs.arg(path, SizeText(MaxArchiveBytes));
        return false;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QByteArray id = line.trimmed();
        if (!id.isEmpty())
            m_ids.insert(QString::fromUtf8(id));
    }
    return true;
}

bool DownloadArchive::Append(const QString& id, QString* error) {
    if (m_ids.contains(id))
        return true;
    const QByteArray name = QFile::encodeName(m_path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return Fail(error, u"cannot write the archive %1: %2"_qs.arg(m_path, SystemError()));
    const auto closing = qScopeGuard([fd] { ::close(fd); }); // which also lets the lock go
    // Every run that shares the archive appends under this lock, so none can cut into another's line or
    // cut it back.
    int locked;
    do
        locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    struct stat info {};
    if (locked != 0 || ::fstat(fd, &info) != 0)
        return Fail(error, u"cannot write the archive %1: %2"_qs.arg(m_path, SystemError()));
    QByteArray line = id.toUtf8() + '\n';
    // A last line without its line end (written by hand, or by a program that was cut off) would run
    // into this id and lose both.
    char last = '\n';
    if (info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
        line.prepend('\n');
    if (const WriteOutcome outcome = WriteFully(fd, line.constData(), line.size(), m_write);
        outcome.written < line.size()) {
        const QString why = outcome.error != 0 ? QString::fromLocal8Bit(std::strerror(outcome.error))
                                               : u"nothing was written"_qs;
        // Half an id at the end would read as an id of its own: the file goes back to what it held.
        if (::ftruncate(fd, info.st_size) != 0)
            return Fail(error, u"cannot write the archive %1: %2; and cannot cut it back to its last "
                               u"whole line: %3"_qs.arg(m_path, why, SystemError()));
        return Fail(error, u"cannot write the archive %1: %2"_qs.arg(m_path, why));
    }
    if (::fsync(fd) != 0)
        return Fail(error, u"cannot write the archive %1: %2"_qs.arg(m_path, SystemError()));
    m_ids.insert(id);
    return true;
}

} // namespace mirelo
