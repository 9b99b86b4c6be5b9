/*
 * Reads and writes the records file, one JSON object whose "jobs" array holds the stored records.
 * Load treats trouble in two ways: a file that does not read as a whole is renamed out of the way,
 * while a single bad record is skipped and counted. Document builds the bytes and Write puts them
 * on disk, so the two steps can run apart.
 */
#include "server/RecordStore.h"

#include "text/ErrorOut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

namespace mirelo {

namespace {

// Far larger than 10,000 records ever take; a file past it is no records file.
constexpr qint64 MaxRecordsFileBytes = qint64{512} * 1024 * 1024;

} // namespace

RecordStore::Loaded RecordStore::Load(const QDateTime& now, QString* warning) const {
    Loaded loaded;
    // No path or no file yet is an ordinary start: no records and no warning.
    if (m_path.isEmpty() || !QFileInfo::exists(m_path))
        return loaded;
    QString why;
    QJsonDocument document;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
    } else if (file.size() > MaxRecordsFileBytes) {
        why = u"it is larger than any records file"_qs;
    } else {
        QJsonParseError error{};
        document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError)
            why = u"it is no JSON (%1 at byte %2)"_qs.arg(error.errorString()).arg(error.offset);
        else if (!document.isObject() || !document.object().value(u"jobs"_qs).isArray())
            why = u"it holds no list of jobs"_qs;
    }
    // Closed before the rename below, because Windows does not normally let an open file be
    // renamed.
    file.close();
    if (!why.isEmpty()) {
        const QString aside = m_path + u".bad-"_qs + now.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_qs);
        // QFile::rename does not replace an existing file, so a name already taken ends in the
        // second warning and the records file stays where it is.
        if (QFile::rename(m_path, aside)) {
            loaded.setAside = aside;
            Fail(warning, u"the records file %1 was set aside as %2: %3"_qs.arg(m_path, aside, why));
        } else {
            Fail(warning,
                 u"the records file %1 does not read (%2) and could not be set aside"_qs.arg(m_path, why));
        }
        return loaded;
    }
    QStringList problems;
    for (const QJsonValue& each : document.object().value(u"jobs"_qs).toArray()) {
        QString problem;
        if (std::optional<JobRecord> record = RecordFromStored(each.toObject(), &problem)) {
            loaded.records.append(std::move(*record));
        } else {
            ++loaded.skipped;
            problems.append(problem);
        }
    }
    if (loaded.skipped > 0)
        Fail(warning,
             u"%1 records of %2 were left out: %3"_qs.arg(loaded.skipped).arg(m_path, problems.first()));
    return loaded;
}

QByteArray RecordStore::Document(const QList<JobRecord>& records) {
    QJsonArray jobs;
    for (const JobRecord& record : records)
        jobs.append(StoredObject(record));
    return QJsonDocument(QJsonObject{{u"jobs"_qs, jobs}}).toJson(QJsonDocument::Compact);
}

bool RecordStore::Write(const QByteArray& document, QString* error) const {
    // Without a path nothing is kept on disk, and that counts as success.
    if (m_path.isEmpty())
        return true;
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        return Fail(error, u"the folder %1 could not be made"_qs.arg(folder));
    // QSaveFile writes to a temporary file that commit moves over the old one, so a write that
    // fails before then leaves the previous records in place.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(error, u"%1: %2"_qs.arg(m_path, file.errorString()));
    if (file.write(document) != document.size()) {
        file.cancelWriting();
        return Fail(error, u"%1: %2"_qs.arg(m_path, file.errorString()));
    }
    if (!file.commit())
        return Fail(error, u"%1: %2"_qs.arg(m_path, file.errorString()));
    return true;
}

} // namespace mirelo
