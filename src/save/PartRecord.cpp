#include "save/PartRecord.h"

#include "text/TextRules.h"

#include <QList>
#include <limits>
#include <sys/xattr.h>

namespace mirelo {

namespace {

// Release 1.2 wrote the item, the total and the validator; this one adds the file, and keeps a record on
// parts that cannot be gone on with (no total, no validator).
constexpr QByteArrayView MagicWithoutFile = "mirelo-part 1";
constexpr QByteArrayView Magic = "mirelo-part 2";
// Validators are header values and ids are short; a record never comes near this.
constexpr qsizetype MaxRecordBytes = 4096;

std::optional<qint64> Total(const QByteArray& line) {
    return ParseDecimal(line, std::numeric_limits<qint64>::max());
}

} // namespace

QByteArray PartRecord::Encode() const {
    // The file name may hold any character but "/": percent-encoded, a line end in it cannot split the
    // record.
    return Magic.toByteArray() + '\n' + itemId.toUtf8() + '\n' + file.toUtf8().toPercentEncoding() + '\n' +
           (total > 0 ? QByteArray::number(total) : QByteArray()) + '\n' + validator;
}

std::optional<PartRecord> PartRecord::Decode(const QByteArray& bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() == 4 && lines[0] == MagicWithoutFile) {
        const std::optional<qint64> total = Total(lines[2]);
        if (lines[1].isEmpty() || lines[3].isEmpty() || !total || *total <= 0)
            return std::nullopt;
        return PartRecord{QString::fromUtf8(lines[1]), *total, lines[3], QString()};
    }
    if (lines.size() != 5 || lines[0] != Magic || lines[1].isEmpty() || lines[2].isEmpty())
        return std::nullopt;
    PartRecord record{QString::fromUtf8(lines[1]), -1, lines[4],
                      QString::fromUtf8(QByteArray::fromPercentEncoding(lines[2]))};
    if (!lines[3].isEmpty()) {
        const std::optional<qint64> total = Total(lines[3]);
        if (!total || *total <= 0)
            return std::nullopt;
        record.total = *total;
    }
    return record;
}

std::optional<PartRecord> PartRecord::Read(int fd) {
    QByteArray bytes(MaxRecordBytes, '\0');
    const ssize_t size = ::fgetxattr(fd, Attribute, bytes.data(), static_cast<size_t>(bytes.size()));
    if (size <= 0)
        return std::nullopt;
    bytes.truncate(size);
    return Decode(bytes);
}

} // namespace mirelo
