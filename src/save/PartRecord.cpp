#include "save/PartRecord.h"

#include "text/TextRules.h"

#include <QList>
#include <limits>
#include <sys/xattr.h>

namespace mirelo {

namespace {

constexpr QByteArrayView Magic = "mirelo-part 1";
// Validators are header values and ids are short; a record never comes near this.
constexpr qsizetype MaxRecordBytes = 4096;

} // namespace

QByteArray PartRecord::Encode() const {
    return Magic.toByteArray() + '\n' + itemId.toUtf8() + '\n' + QByteArray::number(total) + '\n' + validator;
}

std::optional<PartRecord> PartRecord::Decode(const QByteArray& bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() != 4 || lines[0] != Magic || lines[1].isEmpty() || lines[3].isEmpty())
        return std::nullopt;
    const std::optional<qint64> total = ParseDecimal(lines[2], std::numeric_limits<qint64>::max());
    if (!total || *total <= 0)
        return std::nullopt;
    return PartRecord{QString::fromUtf8(lines[1]), *total, lines[3]};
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
