#pragma once

#include <QString>
#include <QStringList>

// Whether this build of the program can make HTTPS requests, asked once at start-up so that a build
// without TLS says so instead of failing every job in silence.
namespace mirelo {

// True when the HTTP client has a TLS backend and, on builds that ship their TLS libraries beside the
// executable, those files are there. Otherwise false, and missingWhat (when given) names what is missing.
bool TlsAvailable(QString* missingWhat = nullptr);

// True when every file of `files` exists in `folder` (regular files or links to them, not folders).
// Otherwise false, with the missing names, comma-separated, in missingWhat (when given).
bool TlsFilesPresent(const QString& folder, const QStringList& files, QString* missingWhat = nullptr);

} // namespace mirelo
