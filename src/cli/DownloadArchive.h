#pragma once

#include <QSet>
#include <QString>

namespace mirelo {

// --archive: the ids of videos already fetched, one per line, so that a later run skips them even when
// their files have been moved away. Each id is appended, flushed and synced as soon as its video is in
// place; O_APPEND keeps whole lines apart even when two programs share the file.
class DownloadArchive {
public:
    // Reads the ids in `path`; a file that does not exist yet is an empty archive. False when the file
    // cannot be read, with `error` saying why.
    bool Load(const QString& path, QString* error);

    bool Contains(const QString& id) const { return m_ids.contains(id); }
    // False when the line could not be written and synced, with `error` saying why.
    bool Append(const QString& id, QString* error);

private:
    QString m_path;
    QSet<QString> m_ids;
};

} // namespace mirelo
