/*
 * Finds how far into the file the item data reaches by reading the "iloc" child of a metadata box
 * front to back in one pass. Fields is the cursor: it keeps the position and remembers a failed
 * read, so the loop checks once per group of reads. The running maximum over the extents placed in
 * the file itself becomes the result.
 */
#include "media/ItemDataEnd.h"

#include "media/ChildBoxes.h"
#include "text/ErrorOut.h"

#include <limits>

namespace mirelo {

namespace {

// The metadata box is a full box: version and flags, then its children (ISO/IEC 14496-12 §8.11.1).
constexpr qsizetype FullBoxHeader = 4;

// Reads the fields of "iloc" one after another; any read past its end marks it damaged.
class Fields {
public:
    // Keeps only a view, so the bytes must outlive this object.
    explicit Fields(QByteArrayView bytes) : m_bytes(bytes) {}
    quint64 Take(int size) {
        const std::optional<quint64> value = ReadBig(m_bytes, m_at, size);
        if (!value) {
            // Stays set for good. The 0 returned here looks like a real value, so callers must ask
            // Damaged() before relying on what they took.
            m_damaged = true;
            return 0;
        }
        m_at += size;
        return *value;
    }
    bool Damaged() const { return m_damaged; }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    bool m_damaged = false;
};

bool ValidSize(quint64 size) {
    return size == 0 || size == 4 || size == 8;
}

} // namespace

std::optional<qint64> ItemDataEnd(QByteArrayView metaBody, QString* error) {
    // A body under four bytes counts as having no "iloc", since sliced() must not start past the
    // end.
    const std::optional<QByteArrayView> iloc = metaBody.size() >= FullBoxHeader
                                                   ? ChildBoxes::Find(metaBody.sliced(FullBoxHeader), "iloc")
                                                   : std::nullopt;
    if (!iloc) {
        Fail(error, u"its metadata locates no item (no \"iloc\")"_qs);
        return std::nullopt;
    }
    const auto damaged = [&] {
        Fail(error, u"its item locations (\"iloc\") are damaged"_qs);
        return std::optional<qint64>();
    };
    Fields fields(*iloc);
    const quint64 version = fields.Take(1);
    fields.Take(3); // flags
    const quint64 sizes = fields.Take(2);
    // Four widths in bytes, one per nibble: 0x4480 means offset 4, length 4, base offset 8, index
    // 0.
    const int offsetSize = static_cast<int>(sizes >> 12);
    const int lengthSize = static_cast<int>((sizes >> 8) & 0xf);
    const int baseOffsetSize = static_cast<int>((sizes >> 4) & 0xf);
    const int indexSize = version >= 1 ? static_cast<int>(sizes & 0xf) : 0;
    if (version > 2 || !ValidSize(offsetSize) || !ValidSize(lengthSize) || !ValidSize(baseOffsetSize) ||
        !ValidSize(indexSize))
        return damaged();
    const quint64 items = fields.Take(version < 2 ? 2 : 4);
    if (fields.Damaged())
        return damaged();
    if (items == 0) {
        Fail(error, u"its item locations (\"iloc\") locate no item"_qs);
        return std::nullopt;
    }
    qint64 end = 0;
    // A count larger than the box can hold stops at the first read past its end.
    for (quint64 item = 0; item < items; ++item) {
        fields.Take(version < 2 ? 2 : 4); // item id
        // 0: in this file; 1: in the metadata's own item data; 2: in another item.
        const quint64 construction = version >= 1 ? fields.Take(2) & 0xf : 0;
        const quint64 reference = fields.Take(2); // 0: this file
        const quint64 base = fields.Take(baseOffsetSize);
        const quint64 extents = fields.Take(2);
        if (fields.Damaged())
            return damaged();
        for (quint64 extent = 0; extent < extents; ++extent) {
            fields.Take(indexSize);
            const quint64 offset = fields.Take(offsetSize);
            const quint64 length = fields.Take(lengthSize);
            if (fields.Damaged())
                return damaged();
            // Skipped only after its fields are taken, so the next extent is read from the right
            // place.
            if (construction != 0 || reference != 0)
                continue;
            if (length == 0) {
                Fail(error, u"an item runs to the end of the file, which only a length could mark"_qs);
                return std::nullopt;
            }
            constexpr quint64 Max = std::numeric_limits<qint64>::max();
            // Compared by subtraction because the plain sum of three 64-bit values could wrap
            // round.
            if (base > Max || offset > Max - base || length > Max - base - offset)
                return damaged();
            // Extents may come in any order: 400+20 followed by 100+50 leaves 420.
            end = std::max(end, static_cast<qint64>(base + offset + length));
        }
    }
    // Still 0 when no extent lies in the file itself.
    return end;
}

} // namespace mirelo
