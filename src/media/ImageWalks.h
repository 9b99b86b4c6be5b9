#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Walks of the still-image formats a file host sends, fed as the bytes arrive. Each walks the structure
// its format gives (segments, chunks) by the lengths written in it, without keeping the file, and says
// whether the bytes end exactly where the format says the file ends. A walk refused once takes nothing
// more: MediaWalk, their one user, stops feeding it.
namespace mirelo {

// JPEG (ITU-T T.81 Annex B): SOI, marker segments walked by their lengths, then after each SOS the
// entropy-coded data, in which 0xFF is followed by a stuffed 0x00 or a restart marker, up to the next
// marker; the image ends at EOI. Bytes after EOI are counted, not walked: phones store a second picture
// there (Multi-Picture Format, an HDR photo's gain map). Whether they belong to the file only an announced
// length can say, so MediaWalk takes them only within one.
class JpegWalk {
public:
    bool Feed(QByteArrayView bytes, QString* error);
    bool Finish(QString* error) const;
    // Bytes after the end-of-image marker, and where that marker ended.
    qint64 Trailing() const { return m_trailing; }
    qint64 ImageEnd() const { return m_position - m_trailing; }

private:
    enum class State { Marker, MarkerCode, Length, Segment, Entropy, EntropyMarker, End };
    bool TakeMarker(quint8 code, QString* error);

    State m_state = State::Marker;
    qint64 m_position = 0;
    qint64 m_left = 0; // bytes of the current segment still to come
    quint8 m_code = 0; // the current segment's marker
    int m_lengthBytes = 0;
    int m_length = 0;
    bool m_sawStart = false;
    bool m_sawScan = false;
    qint64 m_trailing = 0;
};

// PNG (ISO/IEC 15948 §5): the signature, then chunks of a length, a type, the data and a CRC-32 over type
// and data; IHDR first, at least one IDAT, and the file ends right after IEND's CRC.
class PngWalk {
public:
    // `total`: the file's announced size, -1 when not announced; a chunk that would end past it is
    // refused as soon as its header is in.
    explicit PngWalk(qint64 total = -1) : m_total(total) {}
    bool Feed(QByteArrayView bytes, QString* error);
    bool Finish(QString* error) const;

private:
    enum class State { Signature, Header, Data, Crc, End };
    bool TakeHeader(QString* error);
    bool TakeCrc(QString* error);

    qint64 m_total;
    State m_state = State::Signature;
    qint64 m_position = 0;
    qint64 m_chunkStart = 0;
    qint64 m_left = 0;
    QByteArray m_gathered; // signature, chunk header or CRC being gathered
    QByteArray m_type;
    quint32 m_crc = 0;
    int m_chunks = 0;
    bool m_sawData = false;
};

// WebP (RFC 9649 §2): a RIFF header whose size says where the file ends, then chunks of a FourCC, a
// little-endian size and the data padded to an even length, each within the RIFF size, the first one
// "VP8 ", "VP8L" or "VP8X".
class WebpWalk {
public:
    explicit WebpWalk(qint64 total = -1) : m_total(total) {}
    bool Feed(QByteArrayView bytes, QString* error);
    bool Finish(QString* error) const;

private:
    bool TakeHeader(QString* error);

    qint64 m_total;
    qint64 m_position = 0;
    qint64 m_end = -1; // where the RIFF size says the file ends, once its header is in
    qint64 m_chunkEnd = 0;
    QByteArray m_gathered;
    int m_chunks = 0;
};

} // namespace mirelo
