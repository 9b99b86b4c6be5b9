#pragma once

#include "save/FileWrite.h"

#include <QSet>
#include <QString>
#include <functional>

namespace mirelo {

// --archive: the ids of videos already fetched, one per line, so that a later run skips them even when
// their files have been moved away. Each id is appended and synced as soon as its video is in place,
// under an flock that every run sharing the file takes too; a write that fails part-way is cut back, so
// the file always ends in whole lines.
class DownloadArchive {
public:
    // How the line reaches the disk: ::write by default; tests put a full disk here.
    using WriteFunction = mirelo::WriteFunction;

    explicit DownloadArchive(WriteFunction write = {});

    // Reads the ids in `path`; a file that does not exist yet is an empty archive. False when the file
    // cannot be read, with `error` saying why.
    bool Load(const QString& path, QString* error);

    bool Contains(const QString& id) const { return m_ids.contains(id); }
    // False when the line could not be written and synced, with `error` saying why.
    bool Append(const QString& id, QString* error);

private:
    QString m_path;
    QSet<QString> m_ids;
    WriteFunction m_write;
};

} // namespace mirelo
