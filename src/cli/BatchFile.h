#pragma once

#include <QString>
#include <QStringList>

class QIODevice;

namespace mirelo {

// -a FILE: one link or share text per line; blank lines and lines starting with "#" are skipped, and
// white space around a line is dropped. "-" reads `standardInput`. False when the file cannot be read,
// with `error` saying why.
bool ReadBatchFile(const QString& path, QIODevice& standardInput, QStringList* entries, QString* error);

// The same rules over text already read.
QStringList BatchEntries(const QByteArray& text);

} // namespace mirelo
