#include "media/Mp3Walk.h"

#include "text/ErrorOut.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace mirelo {

namespace {

constexpr qsizetype Id3v1Bytes = 128;
// An APEv2 tag's header and footer (both 32 bytes): "APETAGEX", version, the tag's size without the
// header, the item count, flags (bit 29: this is the header), 8 reserved bytes.
constexpr qsizetype ApeHeaderBytes = 32;
constexpr quint32 ApeIsHeader = 1u << 29;
// What may stand after the last frame without being walked: an APE tag that has only its footer, which
// says its size at its end. Kept until the end to be read backwards; music tags seldom hold more.
constexpr qsizetype MaxTrailer = 256 * 1024;

bool PrefixOf(const QByteArray& head, const char* magic) {
    const qsizetype n = std::min<qsizetype>(head.size(), static_cast<qsizetype>(std::strlen(magic)));
    return QByteArrayView(head).first(n) == QByteArrayView(magic, n);
}

// Bytes of the next frame or tag needed to tell what it is.
qsizetype Wanted(const QByteArray& head) {
    if (head.isEmpty())
        return 1;
    if (PrefixOf(head, "ID3"))
        return head.size() < 3 ? 3 : Id3HeaderBytes;
    if (PrefixOf(head, "APETAGEX"))
        return head.size() < 8 ? 8 : ApeHeaderBytes;
    if (PrefixOf(head, "TAG"))
        return 3;
    return Mp3HeaderBytes;
}

// An APE tag's footer at the end of `trailer`, covering the whole of it.
bool EndsInApeFooter(QByteArrayView trailer) {
    if (trailer.size() < ApeHeaderBytes)
        return false;
    const QByteArrayView footer = trailer.last(ApeHeaderBytes);
    return footer.startsWith("APETAGEX") &&
           qFromLittleEndian<quint32>(footer.data() + 12) == trailer.size() &&
           !(qFromLittleEndian<quint32>(footer.data() + 20) & ApeIsHeader);
}

} // namespace

bool Mp3Walk::Enter(qint64 length, const QString& what, QString* error) {
    m_itemStart = m_position - m_head.size();
    const qint64 end = m_itemStart + length;
    if (m_total >= 0 && end > m_total)
        return Fail(
            error,
            u"the MP3 file's %1 at byte %2 ends at byte %3, past the end of the %4-byte file"_qs.arg(what)
                .arg(m_itemStart)
                .arg(end)
                .arg(m_total));
    m_left = length - m_head.size();
    m_head.clear();
    return true;
}

bool Mp3Walk::TakeHead(QString* error) {
    const qint64 at = m_position - m_head.size();
    if (m_head.size() == Id3HeaderBytes && m_next == Next::Any) {
        if (const std::optional<qint64> size = ReadId3Size(m_head))
            return Enter(*size, u"ID3v2 tag"_qs, error);
    }
    if (m_head == "TAG" && m_frames > 0) {
        m_next = Next::Nothing;
        return Enter(Id3v1Bytes, u"ID3v1 tag"_qs, error);
    }
    if (m_head.size() == ApeHeaderBytes && m_head.startsWith("APETAGEX") && m_frames > 0 &&
        m_next == Next::Any) {
        const quint32 size = qFromLittleEndian<quint32>(m_head.constData() + 12);
        const quint32 flags = qFromLittleEndian<quint32>(m_head.constData() + 20);
        // A header: the tag's size leaves it out. A footer here can only close an empty tag.
        const qint64 length = (flags & ApeIsHeader) ? ApeHeaderBytes + qint64{size} : qint64{size};
        if (length >= ApeHeaderBytes && (length == ApeHeaderBytes || (flags & ApeIsHeader))) {
            m_next = Next::TagsOnly;
            return Enter(length, u"APE tag"_qs, error);
        }
    }
    const std::optional<Mp3Frame> frame = m_next == Next::Any ? ReadMp3Frame(m_head) : std::nullopt;
    if (frame && (!m_first || m_first->SameStream(*frame))) {
        if (!m_first) {
            m_first = frame;
            // Its Xing or Info header, if any, is read at the end.
            m_firstFrame = m_head;
            m_firstWanted = std::min<qint64>(frame->length, XingReach);
        }
        ++m_frames;
        m_frameBytes += frame->length;
        return Enter(frame->length, u"frame"_qs, error);
    }
    if (m_frames == 0)
        return Fail(error, u"no MP3 frame at byte %1"_qs.arg(at));
    if (frame)
        return Fail(error, u"the MP3 frame at byte %1 belongs to another stream"_qs.arg(at));
    // Perhaps a tag that says its size only at its end: judged there.
    m_trailer = m_head;
    m_itemStart = at;
    m_head.clear();
    return true;
}

bool Mp3Walk::Feed(QByteArrayView bytes, QString* error) {
    while (!bytes.isEmpty()) {
        if (m_left > 0) {
            const qint64 take = std::min<qint64>(m_left, bytes.size());
            if (m_frames == 1 && m_firstFrame.size() < m_firstWanted)
                m_firstFrame.append(bytes.first(std::min<qint64>(take, m_firstWanted - m_firstFrame.size())));
            bytes = bytes.sliced(take);
            m_position += take;
            m_left -= take;
            continue;
        }
        if (!m_trailer.isEmpty()) {
            if (m_trailer.size() + bytes.size() > MaxTrailer)
                return Fail(error, u"the MP3 file goes on with bytes that are no frame, from byte %1"_qs.arg(
                                       m_itemStart));
            m_trailer.append(bytes);
            m_position += bytes.size();
            return true;
        }
        if (m_next == Next::Nothing)
            return Fail(error, u"the MP3 file goes on after its ID3v1 tag, at byte %1"_qs.arg(m_position));
        // A head that stops looking like a tag's start may already hold more than a frame header needs.
        const qsizetype take = std::clamp<qsizetype>(Wanted(m_head) - m_head.size(), 0, bytes.size());
        m_head.append(bytes.first(take));
        bytes = bytes.sliced(take);
        m_position += take;
        if (m_head.size() >= Wanted(m_head) && !TakeHead(error))
            return false;
    }
    return true;
}

bool Mp3Walk::Finish(QString* error) const {
    if (m_frames == 0)
        return Fail(error, u"the MP3 file holds no audio frame"_qs);
    if (m_left > 0)
        return Fail(error, u"the MP3 file is cut short inside the frame or tag from byte %1, at byte %2"_qs
                               .arg(m_itemStart)
                               .arg(m_position));
    if (!m_head.isEmpty())
        return Fail(error, u"the MP3 file is cut short inside a frame header, at byte %1"_qs.arg(m_position));
    if (!m_trailer.isEmpty()) {
        QByteArrayView trailer(m_trailer);
        if (trailer.size() >= Id3v1Bytes && trailer.last(Id3v1Bytes).startsWith("TAG"))
            trailer.chop(Id3v1Bytes);
        if (!EndsInApeFooter(trailer))
            return Fail(error,
                        u"the MP3 file ends with %1 bytes that are neither frames nor a tag, from byte %2"_qs
                            .arg(m_trailer.size())
                            .arg(m_itemStart));
    }
    return true;
}

bool Mp3Walk::ShowsItsEnd(QString* error) const {
    if (m_total >= 0)
        return true;
    if (!Finish(error))
        return false;
    const std::optional<XingCounts> counts = ReadXingCounts(m_firstFrame);
    if (!counts)
        return Fail(error, u"an MP3 file without a Xing or Info header does not say where it ends"_qs);
    if (counts->frames < 0 || counts->bytes < 0)
        return Fail(error, u"its Xing header does not count both its frames and their bytes"_qs);
    // Encoders differ on whether the header's own frame counts; its bytes always do.
    const bool frames = counts->frames == m_frames - 1 || counts->frames == m_frames;
    if (!frames || counts->bytes != m_frameBytes)
        return Fail(error, u"its Xing header counts %1 frames of %2 bytes, %3 frames of %4 bytes came"_qs
                               .arg(counts->frames)
                               .arg(counts->bytes)
                               .arg(m_frames - 1)
                               .arg(m_frameBytes));
    return true;
}

} // namespace mirelo
