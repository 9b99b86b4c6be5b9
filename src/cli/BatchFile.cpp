#include "cli/BatchFile.h"

#include "text/ByteSize.h"

#include <QFile>

namespace mirelo {

namespace {

// A list of links, however long, is far smaller; more is the wrong file.
constexpr qint64 MaxBatchBytes = 64 * 1024 * 1024;

} // namespace

QStringList BatchEntries(const QByteArray& text) {
    QStringList entries;
    for (const QByteArray& line : text.split('\n')) {
        const QString entry = QString::fromUtf8(line).trimmed();
        if (!entry.isEmpty() && !entry.startsWith(u'#'))
            entries.append(entry);
    }
    return entries;
}

bool ReadBatchFile(const QString& path, QIODevice& standardInput, QStringList* entries, QString* error) {
    QFile file(path);
    QIODevice* device = &standardInput;
    if (path != u"-") {
        if (!file.open(QIODevice::ReadOnly)) {
            *error = u"cannot read the batch file %1: %2"_qs.arg(path, file.errorString());
            return false;
        }
        device = &file;
    }
    const QByteArray text = device->read(MaxBatchBytes + 1);
    if (text.size() > MaxBatchBytes) {
        *error = u"the batch file %1 is larger than %2"_qs.arg(path, SizeText(MaxBatchBytes));
        return false;
    }
    // A UTF-8 byte order mark would become part of the first link.
    *entries += BatchEntries(text.startsWith("\xEF\xBB\xBF") ? text.sliced(3) : text);
    return true;
}

} // namespace mirelo
