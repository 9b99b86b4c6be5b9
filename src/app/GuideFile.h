#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The usage guide passes through a file in the download folder, whose extension tells the picture loader
// the format. The folder is the user's, so whatever stands at the name (a link planted there, a stale
// file) is replaced, never written through or read through.
namespace mirelo {

// Puts `bytes` at `path` as a new file: written under a hidden name of its own made with
// O_EXCL|O_NOFOLLOW, then renamed over the name. False, with `error` saying why, when it cannot be.
bool WriteGuideFile(const QString& path, const QByteArray& bytes, QString* error);

// The file at `path` unless it is a link or no regular file.
std::optional<QByteArray> ReadGuideFile(const QString& path, QString* error);

} // namespace mirelo
