/*
 * Keeps a set of ids in memory in step with a text file that holds one id per line. Load fills the
 * set and remembers the path, so it has to come before Append, which writes to that path. Append
 * puts an id into the set only after its line is written and synced.
 */
#include "cli/DownloadArchive.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mirelo {

namespace {

// An archive is a list of short ids; anything far larger is the wrong file.
constexpr qint64 MaxArchiveBytes = 64 * 1024 * 1024;

// Reads errno, so it has to run before another system call, such as the close in Append, can
// change it.
QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool DownloadArchive::Load(const QString& path, QString* error) {
    // Set before any return: with no file yet, Append still knows where to create one.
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
        *error = u"the archive %1 is larger than %2 bytes"_qs.arg(path).arg(MaxArchiveBytes);
        return false;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        // Trimming also takes the \r of a CRLF line; the empty piece after the last line end is
        // skipped.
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
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = u"cannot write the archive %1: %2"_qs.arg(m_path, SystemError());
        return false;
    }
    // One write per line: appends of whole lines never interleave.
    const QByteArray line = id.toUtf8() + '\n';
    const bool written = ::write(fd, line.constData(), static_cast<size_t>(line.size())) == line.size();
    const bool synced = written && ::fsync(fd) == 0;
    if (!synced)
        *error = u"cannot write the archive %1: %2"_qs.arg(m_path, SystemError());
    ::close(fd);
    if (synced)
        m_ids.insert(id);
    return synced;
}

} // namespace mirelo
