#pragma once

#include "server/JobRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace mirelo {

// The records file (jobs.json): every record as one JSON document, {"jobs": [records, oldest first]},
// replaced whole and atomically, so that a crash leaves the old file or the new one and never a mix.
class RecordStore {
public:
    // An empty path keeps nothing: Load finds no records and Save writes nothing.
    explicit RecordStore(QString path) : m_path(std::move(path)) {}

    struct Loaded {
        QList<JobRecord> records; // oldest first
        int skipped = 0;          // records in the file that were no records
        QString setAside;         // where a file that did not read went; empty: it read, or there was none
    };

    // The records in the file; none when there is no file. A file that does not read as records is renamed
    // to PATH.bad-<time> (from `now`), so the next save cannot lose what it held, and `warning` says so.
    Loaded Load(const QDateTime& now, QString* warning = nullptr) const;

    // The document for `records`, oldest first.
    static QByteArray Document(const QList<JobRecord>& records);
    // Replaces the file with `document`, making its folder when missing; false, with why in `error`, when
    // it could not be written (the old file then stays as it was).
    bool Write(const QByteArray& document, QString* error = nullptr) const;

    const QString& Path() const { return m_path; }

private:
    QString m_path;
};

} // namespace mirelo
