/*
 * Cuts a box body into its children, one for each call of Next, which shortens m_bytes from the
 * front as it goes. The results are views into the caller's bytes, so those must outlive them. A
 * malformed header ends the walk for good.
 */
#include "media/ChildBoxes.h"

namespace mirelo {

std::optional<ChildBox> ChildBoxes::Next() {
    if (m_broken || m_bytes.isEmpty())
        return std::nullopt;
    const std::optional<quint64> size32 = ReadBig(m_bytes, 0, 4);
    // Reading the size proves only 4 bytes are there; the type needs the next 4.
    if (!size32 || m_bytes.size() < 8) {
        m_broken = true;
        return std::nullopt;
    }
    qsizetype header = 8;
    quint64 size = *size32;
    if (size == 1) {
        const std::optional<quint64> large = ReadBig(m_bytes, 8, 8);
        if (!large) {
            m_broken = true;
            return std::nullopt;
        }
        header = 16;
        size = *large;
    } else if (size == 0) {
        size = static_cast<quint64>(m_bytes.size()); // to the end of its parent
    }
    // Both bounds are tested unsigned, before the cast, so the slices below stay inside m_bytes
    // and each box moves the walk forward by at least 8 bytes.
    if (size < static_cast<quint64>(header) || size > static_cast<quint64>(m_bytes.size())) {
        m_broken = true;
        return std::nullopt;
    }
    const auto length = static_cast<qsizetype>(size);
    const ChildBox box{m_bytes.sliced(4, 4), m_bytes.sliced(header, length - header)};
    m_bytes = m_bytes.sliced(length);
    return box;
}

std::optional<QByteArrayView> ChildBoxes::Find(QByteArrayView bytes, QByteArrayView type) {
    ChildBoxes children(bytes);
    while (const std::optional<ChildBox> child = children.Next()) {
        if (child->type == type)
            return child->body;
    }
    return std::nullopt;
}

} // namespace mirelo
