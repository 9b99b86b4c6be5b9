/*
 * Checks JPEG, PNG and WebP structure as the bytes arrive, without decoding any pixels. Each walk
 * is a small state machine that consumes from the front of the view it is fed and keeps what it
 * needs between calls, so a marker or header may be split at any byte. Gather and Pass do the
 * consuming and advance the position used in messages. Each Finish then tells a complete file from
 * one that stopped early.
 */
#include "media/ImageWalks.h"

#include "text/ErrorOut.h"

#include <QtEndian>
#include <array>
#include <cstring>

namespace mirelo {

namespace {

QString Hex(quint8 byte) {
    return u"0x%1"_qs.arg(byte, 2, 16, QChar(u'0'));
}

QString TypeText(QByteArrayView type) {
    for (const char c : type) {
        if (c < 0x20 || c > 0x7e)
            return u"0x"_qs + QString::fromLatin1(type.toByteArray().toHex());
    }
    return u"\""_qs + QString::fromLatin1(type) + u"\""_qs;
}

// Moves up to `wanted` - gathered.size() bytes from the front of `bytes` into `gathered`; true once it
// holds `wanted`.
bool Gather(QByteArray& gathered, qsizetype wanted, QByteArrayView& bytes, qint64& position) {
    // Meant to be called again with the same `wanted` until it is met: with 5 of 8 bytes gathered
    // it takes 3 at most. The caller clears `gathered` before the next use.
    const qsizetype take = std::min(wanted - gathered.size(), bytes.size());
    gathered.append(bytes.first(take));
    bytes = bytes.sliced(take);
    position += take;
    return gathered.size() == wanted;
}

// Passes over up to `left` bytes; gives how many.
qint64 Pass(qint64& left, QByteArrayView& bytes, qint64& position) {
    // `left` is 64-bit and may exceed what is at hand; the remainder stays in it for the next
    // call.
    const qint64 take = std::min<qint64>(left, bytes.size());
    bytes = bytes.sliced(take);
    position += take;
    left -= take;
    return take;
}

// CRC-32 as PNG and zlib compute it (ISO 3309, reflected polynomial 0xEDB88320).
constexpr std::array<quint32, 256> CrcTable = [] {
    // Entry n is the effect of shifting the byte n through eight CRC steps, so UpdateCrc handles a
    // byte with one lookup.
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

quint32 UpdateCrc(quint32 crc, QByteArrayView bytes) {
    // Carries the raw register, so a chunk can be summed piece by piece. The caller starts it at
    // 0xffffffff and inverts the result at the end.
    for (const char c : bytes)
        crc = CrcTable[(crc ^ static_cast<quint8>(c)) & 0xff] ^ (crc >> 8);
    return crc;
}

// The literal also has a terminating zero, which is why the comparison names 8 bytes.
constexpr char PngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype PngChunkHeader = 8;
constexpr qsizetype PngCrcBytes = 4;
// PNG caps a chunk's length at 2^31 - 1 (§5.3).
constexpr quint32 PngMaxChunk = 0x7fffffff;

constexpr qsizetype RiffHeader = 12;
constexpr qsizetype RiffChunkHeader = 8;

} // namespace

// --- JPEG ---

bool JpegWalk::TakeMarker(quint8 code, QString* error) {
    // Both the 0xFF and the code have been consumed, so the marker began 2 bytes back.
    const qint64 at = m_position - 2;
    // The state is left alone, so the next byte is again taken as the code. After coded data that
    // means a 0x00 or a restart marker still leads back into the scan.
    if (code == 0xff)
        return true; // a fill byte before the marker (T.81 §B.1.1.2)
    // The usual outcome; the branches below replace it for the end marker and for markers with a
    // segment.
    m_state = State::Marker;
    if (!m_sawStart) {
        if (code != 0xd8)
            return Fail(error, u"the JPEG file does not start with a start-of-image marker"_qs);
        m_sawStart = true;
        return true;
    }
    if (code == 0xd8)
        return Fail(error, u"a second start-of-image marker at byte %1"_qs.arg(at));
    if (code == 0xd9) {
        // Without a scan there is nothing to show, even if the markers are in order.
        if (!m_sawScan)
            return Fail(error, u"the JPEG file ends at byte %1 before any image data"_qs.arg(at));
        m_state = State::End;
        return true;
    }
    if (code == 0x00)
        return Fail(error, u"no marker at byte %1 of the JPEG file"_qs.arg(at));
    if ((code >= 0xd0 && code <= 0xd7) || code == 0x01)
        return true; // stands alone, without a length
    // The code is kept because what follows the segment depends on it: coded data after a start of
    // scan, another marker otherwise.
    m_code = code;
    m_lengthBytes = 0;
    m_length = 0;
    m_state = State::Length;
    return true;
}

bool JpegWalk::Feed(QByteArrayView bytes, QString* error) {
    while (!bytes.isEmpty()) {
        switch (m_state) {
        case State::Marker: {
            const auto byte = static_cast<quint8>(bytes[0]);
            if (byte != 0xff)
                return Fail(error, u"a marker was due at byte %1 of the JPEG file, not %2"_qs.arg(m_position)
                                       .arg(Hex(byte)));
            bytes = bytes.sliced(1);
            ++m_position;
            m_state = State::MarkerCode;
            break;
        }
        case State::MarkerCode:
        case State::EntropyMarker: {
            const auto code = static_cast<quint8>(bytes[0]);
            bytes = bytes.sliced(1);
            ++m_position;
            // Coded data writes a literal 0xFF as 0xFF 0x00, and restart markers divide one scan,
            // so neither ends it. Other codes are handled as ordinary markers.
            if (m_state == State::EntropyMarker && (code == 0x00 || (code >= 0xd0 && code <= 0xd7))) {
                m_state = State::Entropy; // a stuffed 0xFF or a restart marker, within the scan
                break;
            }
            if (!TakeMarker(code, error))
                return false;
            break;
        }
        case State::Length:
            // The length is big-endian and may be split between calls: 0x00 then 0x10 gives 16.
            m_length = (m_length << 8) | static_cast<quint8>(bytes[0]);
            bytes = bytes.sliced(1);
            ++m_position;
            if (++m_lengthBytes < 2)
                break;
            if (m_length < 2)
                return Fail(error, u"the JPEG segment %1 at byte %2 claims %3 bytes, less than its length"_qs
                                       .arg(Hex(m_code))
                                       .arg(m_position - 4)
                                       .arg(m_length));
            // The length counts its own two bytes, so 16 leaves 14 to pass. A length of 2 leaves
            // none, and falling through finishes that segment at once even when no more bytes are
            // at hand.
            m_left = m_length - 2;
            m_state = State::Segment;
            [[fallthrough]];
        case State::Segment:
            Pass(m_left, bytes, m_position);
            if (m_left == 0) {
                // Start of scan: its header is walked, then the coded data up to the next marker.
                m_sawScan = m_sawScan || m_code == 0xda;
                // A file may have several scans; each start-of-scan segment leads back into coded
                // data.
                m_state = m_code == 0xda ? State::Entropy : State::Marker;
            }
            break;
        case State::Entropy: {
            // Only a 0xFF can matter here, so the rest is skipped in one search. The 0xFF itself
            // is consumed too, and the state remembers it if its code comes with the next call.
            const void* found = std::memchr(bytes.data(), 0xff, static_cast<size_t>(bytes.size()));
            const qsizetype take = found ? static_cast<const char*>(found) - bytes.data() + 1 : bytes.size();
            bytes = bytes.sliced(take);
            m_position += take;
            if (found)
                m_state = State::EntropyMarker;
            break;
        }
        case State::End:
            // Bytes after the end marker are counted but do not make the file fail.
            m_trailing += bytes.size();
            m_position += bytes.size();
            return true;
        }
    }
    return true;
}

bool JpegWalk::Finish(QString* error) const {
    if (m_state == State::End)
        return true;
    return Fail(
        error,
        u"the JPEG file is cut short: it ends at byte %1 without an end-of-image marker"_qs.arg(m_position));
}

// --- PNG ---

bool PngWalk::TakeHeader(QString* error) {
    // A chunk header is a big-endian length of the data alone, then four type letters.
    const quint32 length = qFromBigEndian<quint32>(m_gathered.constData());
    m_type = m_gathered.sliced(4, 4);
    m_gathered.clear();
    m_chunkStart = m_position - PngChunkHeader;
    // Chunk types are ASCII letters only, so another byte here means the walk is not at a chunk.
    for (const char c : m_type) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return Fail(error,
                        u"no PNG chunk at byte %1 (type %2)"_qs.arg(m_chunkStart).arg(TypeText(m_type)));
    }
    if (length > PngMaxChunk)
        return Fail(error, u"the PNG chunk %1 at byte %2 claims an impossible length"_qs.arg(TypeText(m_type))
                               .arg(m_chunkStart));
    // IHDR has a fixed 13-byte body, so the length is tested along with the type.
    if (m_chunks == 0 && (m_type != "IHDR" || length != 13))
        return Fail(error, u"the PNG file does not start with its header chunk (IHDR) but with %1"_qs.arg(
                               TypeText(m_type)));
    if (m_type == "IEND" && length != 0)
        return Fail(error, u"the PNG end chunk (IEND) at byte %1 is not empty"_qs.arg(m_chunkStart));
    ++m_chunks;
    m_sawData = m_sawData || m_type == "IDAT";
    // The sum is 64-bit and cannot wrap. For the first chunk the header ends at byte 16, so the
    // chunk ends at 16 + 13 + 4 = 33.
    const qint64 end = m_position + length + PngCrcBytes;
    if (m_total >= 0 && end > m_total)
        return Fail(error, u"the PNG chunk %1 at byte %2 ends at byte %3, past the end of the %4-byte file"_qs
                               .arg(TypeText(m_type))
                               .arg(m_chunkStart)
                               .arg(end)
                               .arg(m_total));
    // The CRC covers the type and the data but not the length, so it starts with the type here and
    // Feed adds the data.
    m_crc = UpdateCrc(0xffffffffu, m_type);
    m_left = length;
    m_state = State::Data;
    return true;
}

bool PngWalk::TakeCrc(QString* error) {
    const quint32 written = qFromBigEndian<quint32>(m_gathered.constData());
    m_gathered.clear();
    // The stored CRC is the inverted register.
    if (written != (m_crc ^ 0xffffffffu))
        return Fail(error,
                    u"the PNG chunk %1 at byte %2 fails its CRC: damaged bytes"_qs.arg(TypeText(m_type))
                        .arg(m_chunkStart));
    // IEND is the only way to State::End, and it counts only if an IDAT came before it.
    if (m_type == "IEND") {
        if (!m_sawData)
            return Fail(error, u"the PNG file holds no image data (IDAT)"_qs);
        m_state = State::End;
    } else {
        m_state = State::Header;
    }
    return true;
}

bool PngWalk::Feed(QByteArrayView bytes, QString* error) {
    while (!bytes.isEmpty()) {
        switch (m_state) {
        case State::Signature:
            if (!Gather(m_gathered, 8, bytes, m_position))
                break;
            if (m_gathered != QByteArrayView(PngSignature, 8))
                return Fail(error, u"the PNG file's signature is damaged"_qs);
            m_gathered.clear();
            m_state = State::Header;
            break;
        case State::Header:
            if (Gather(m_gathered, PngChunkHeader, bytes, m_position) && !TakeHeader(error))
                return false;
            break;
        case State::Data: {
            // This view has to be taken before Pass moves `bytes` on, or the CRC would miss the
            // data. An empty chunk gives an empty view and goes straight on to its CRC without
            // consuming anything.
            const QByteArrayView data = bytes.first(std::min<qint64>(m_left, bytes.size()));
            m_crc = UpdateCrc(m_crc, data);
            Pass(m_left, bytes, m_position);
            if (m_left == 0)
                m_state = State::Crc;
            break;
        }
        case State::Crc:
            if (Gather(m_gathered, PngCrcBytes, bytes, m_position) && !TakeCrc(error))
                return false;
            break;
        // Reached only if a byte follows the end chunk; here, unlike in the JPEG walk, that is an
        // error.
        case State::End:
            return Fail(error,
                        u"the PNG file goes on after its end chunk (IEND), at byte %1"_qs.arg(m_position));
        }
    }
    return true;
}

bool PngWalk::Finish(QString* error) const {
    if (m_state == State::End)
        return true;
    // Only in these two states does m_type name a chunk still unfinished; between chunks it still
    // holds the previous one.
    if (m_state == State::Data || m_state == State::Crc)
        return Fail(error, u"the PNG file is cut short inside its chunk %1 from byte %2, at byte %3"_qs
                               .arg(TypeText(m_type))
                               .arg(m_chunkStart)
                               .arg(m_position));
    return Fail(error, u"the PNG file is cut short: it ends at byte %1 without its end chunk (IEND)"_qs.arg(
                           m_position));
}

// --- WebP ---

bool WebpWalk::TakeHeader(QString* error) {
    // A negative m_end means the file header has not been read, so the gathered bytes are that
    // header and not a chunk's.
    if (m_end < 0) {
        // "RIFF", the size of what follows it, "WEBP".
        const qint64 size = qFromLittleEndian<quint32>(m_gathered.constData() + 4);
        m_gathered.clear();
        // The RIFF size leaves out the first 8 bytes: a size of 36 means a file of 44 bytes.
        m_end = 8 + size;
        // The size covers the 4 bytes of "WEBP" and at least one 8-byte chunk header, so less than
        // 12 cannot hold an image.
        if (size < 4 + RiffChunkHeader)
            return Fail(error, u"the WebP file's RIFF size %1 leaves no room for an image"_qs.arg(size));
        if (m_total >= 0 && m_end != m_total)
            return Fail(
                error,
                u"the WebP file's RIFF size says %1 bytes, the file host announced %2"_qs.arg(m_end).arg(
                    m_total));
        // Puts the end of the current chunk at the present position, so Feed looks for a chunk
        // header next.
        m_chunkEnd = m_position;
        return true;
    }
    const QByteArrayView type = QByteArrayView(m_gathered).first(4);
    const qint64 size = qFromLittleEndian<quint32>(m_gathered.constData() + 4);
    const qint64 start = m_position - RiffChunkHeader;
    if (m_chunks == 0 && type != "VP8 " && type != "VP8L" && type != "VP8X")
        return Fail(error, u"the WebP file holds no image chunk but %1"_qs.arg(TypeText(type)));
    // A chunk's data is padded to an even length (RFC 9649 §2.3).
    m_chunkEnd = m_position + size + (size & 1);
    // A 7-byte chunk whose data starts at byte 20 ends at 28, the padding byte included. The
    // padding has to lie within the RIFF size as well.
    if (m_chunkEnd > m_end)
        return Fail(error, u"the WebP chunk %1 at byte %2 ends at byte %3, past the file's RIFF size of %4"_qs
                               .arg(TypeText(type))
                               .arg(start)
                               .arg(m_chunkEnd)
                               .arg(m_end));
    // Must wait until here: `type` is a view into m_gathered, and the messages above still use it.
    m_gathered.clear();
    ++m_chunks;
    return true;
}

bool WebpWalk::Feed(QByteArrayView bytes, QString* error) {
    while (!bytes.isEmpty()) {
        if (m_end < 0) {
            if (Gather(m_gathered, RiffHeader, bytes, m_position) && !TakeHeader(error))
                return false;
            continue;
        }
        // Data and padding are passed unread, as this format has no checksum to verify.
        if (m_position < m_chunkEnd) {
            qint64 left = m_chunkEnd - m_position;
            Pass(left, bytes, m_position);
            continue;
        }
        // All chunks have been walked by now, so one more byte lies outside the size the file gave
        // itself.
        if (m_position == m_end)
            return Fail(error, u"the WebP file goes on past its RIFF size of %1 bytes"_qs.arg(m_end));
        // Tested only before a header is begun, because each byte gathered shortens the distance
        // to m_end and would make a header that fits look too long.
        if (m_gathered.isEmpty() && m_end - m_position < RiffChunkHeader)
            return Fail(error, u"the WebP file's last %1 bytes within its RIFF size are no chunk"_qs.arg(
                                   m_end - m_position));
        if (Gather(m_gathered, RiffChunkHeader, bytes, m_position) && !TakeHeader(error))
            return false;
    }
    return true;
}

bool WebpWalk::Finish(QString* error) const {
    // Ending at m_end is not enough by itself; at least one chunk header must have been accepted
    // as well.
    if (m_end >= 0 && m_gathered.isEmpty() && m_position == m_end && m_chunks > 0)
        return true;
    // Until the RIFF header is in, m_end holds no size that the message below could quote.
    if (m_end < 0)
        return Fail(error, u"the WebP file ends inside its RIFF header, at byte %1"_qs.arg(m_position));
    return Fail(error, u"the WebP file is cut short: it ends at byte %1 of the %2 its RIFF size says"_qs
                           .arg(m_position)
                           .arg(m_end));
}

} // namespace mirelo
