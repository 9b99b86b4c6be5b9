#include "save/SourceCache.h"

#include "text/ErrorOut.h"
#include "text/TextRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace mirelo {

namespace {

constexpr QByteArrayView Header = "mirelo-sources 1";
// Far more than the sources a run has; a file beyond it is none this program wrote.
constexpr qint64 MaxCacheBytes = 64 * 1024;
constexpr qsizetype MaxMarks = 256;
constexpr qint64 LifeSeconds = std::chrono::duration_cast<std::chrono::seconds>(SourceStandingLife).count();

bool Counts(const QDateTime& since, const QDateTime& nowUtc) {
    // A time after now was written by a clock set wrong; it says nothing that can be trusted.
    const qint64 age = since.secsTo(nowUtc);
    return age >= 0 && age < LifeSeconds;
}

// Every mark in the file, counting or not; none when the file is damaged.
QList<SourceStanding::Mark> ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(MaxCacheBytes + 1);
    if (bytes.size() > MaxCacheBytes)
        return {};
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    if (lines.isEmpty() || lines.front() != Header)
        return {};
    QList<SourceStanding::Mark> marks;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype space = line.indexOf(' ');
        const std::optional<qint64> seconds =
            space > 0 ? ParseDecimal(QByteArrayView(line).first(space), qint64{1} << 40) : std::nullopt;
        const QString key = QString::fromUtf8(line.mid(space + 1));
        if (!seconds || key.isEmpty() || HasControlCharacter(key) || marks.size() >= MaxMarks)
            return {};
        marks.append({key, QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC)});
    }
    return marks;
}

// Makes `folder` and its missing parents, the last one for the user alone.
bool MakeFolder(const QString& folder, QString* error) {
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).path();
    if (!QDir().mkpath(parent))
        return Fail(error, u"cannot make the folder %1"_qs.arg(QDir::toNativeSeparators(parent)));
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return Fail(error,
                    u"cannot make the folder %1: %2"_qs.arg(QDir::toNativeSeparators(folder),
                                                            QString::fromLocal8Bit(std::strerror(errno))));
    return true;
}

} // namespace

QString SourceCachePath(const std::function<QString(const QString& name)>& variable) {
    QString base = variable(u"XDG_CACHE_HOME"_qs);
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const QString home = variable(u"HOME"_qs);
        if (home.isEmpty() || !QDir::isAbsolutePath(home))
            return {};
        base = home + u"/.cache"_qs;
    }
    return QDir::cleanPath(base + u"/mirelo/sources"_qs);
}

QList<SourceStanding::Mark> ReadSourceCache(const QString& path, const QDateTime& nowUtc) {
    QList<SourceStanding::Mark> counting;
    for (const SourceStanding::Mark& mark : ReadAll(path)) {
        if (Counts(mark.since, nowUtc))
            counting.append(mark);
    }
    return counting;
}

bool WriteSourceCache(const QString& path, const SourceStanding::Learned& learned, const QDateTime& nowUtc,
                      QString* error) {
    QHash<QString, QDateTime> marks;
    for (const SourceStanding::Mark& mark : ReadSourceCache(path, nowUtc))
        marks.insert(mark.key, mark.since);
    // A run that only confirms what the file says leaves it alone.
    bool changed = !learned.back.isEmpty();
    for (const QString& key : learned.answered)
        changed = marks.remove(key) > 0 || changed;
    if (!changed)
        return true;
    for (const SourceStanding::Mark& mark : learned.back)
        marks.insert(mark.key, mark.since);

    QByteArray text = Header.toByteArray() + '\n';
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        // A key is written on one line; one that could not be read back is left out.
        if (!Counts(it.value(), nowUtc) || it.key().isEmpty() || HasControlCharacter(it.key()))
            continue;
        text += QByteArray::number(it.value().toSecsSinceEpoch()) + ' ' + it.key().toUtf8() + '\n';
    }
    if (!MakeFolder(QFileInfo(path).path(), error))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return Fail(error, u"cannot write %1: %2"_qs.arg(QDir::toNativeSeparators(path), file.errorString()));
    return true;
}

bool RemoveSourceCache(const QString& path, QString* error) {
    QFile file(path);
    if (file.exists() && !file.remove())
        return Fail(error,
                    u"cannot remove %1: %2"_qs.arg(QDir::toNativeSeparators(path), file.errorString()));
    // The folder goes only when it is empty: rmdir(2) refuses any other.
    QDir().rmdir(QFileInfo(path).path());
    return true;
}

} // namespace mirelo
