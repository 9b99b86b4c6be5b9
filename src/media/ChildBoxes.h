#pragma once

#include <QByteArrayView>
#include <optional>

// The boxes laid one after another inside a box body held in memory (ISO/IEC 14496-12 §4.2): a movie
// box's tracks and tables, a metadata box's item locations. Only what the walks that prove a file's end
// need; every read is bounded by the bytes there.
namespace mirelo {

struct ChildBox {
    QByteArrayView type;
    QByteArrayView body; // after the header
};

class ChildBoxes {
public:
    explicit ChildBoxes(QByteArrayView bytes) : m_bytes(bytes) {}

    // The next box; none at the end, or when a header does not fit what is left (Broken() then).
    std::optional<ChildBox> Next();
    // A header claimed more than its parent holds, or less than itself.
    bool Broken() const { return m_broken; }

    // The first child of `type` in `bytes`; none when there is none or the boxes before it are broken.
    static std::optional<QByteArrayView> Find(QByteArrayView bytes, QByteArrayView type);

private:
    QByteArrayView m_bytes;
    bool m_broken = false;
};

// Big-endian unsigned numbers of 1 to 8 bytes at `at` of `bytes`; none past the end.
inline std::optional<quint64> ReadBig(QByteArrayView bytes, qsizetype at, int size) {
    if (at < 0 || size < 0 || size > 8 || at > bytes.size() - size)
        return std::nullopt;
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    return value;
}

} // namespace mirelo
