/*
 * Tracks box boundaries over a file that arrives in pieces of arbitrary size. Feed alternates
 * between passing over a box's body and gathering the next header, which TakeHeader judges to set
 * where the new box ends. A refusal in either is remembered, and later calls to Feed and Finish
 * then fail. Once the bytes are in, Finish checks that they stop on a box boundary, and
 * ShowsItsEnd adds the check that needs the kept box when no total is known.
 */
#include "media/BoxWalk.h"

#include "media/ItemDataEnd.h"
#include "media/MovieDataEnd.h"
#include "text/ErrorOut.h"

#include <QtEndian>
#include <algorithm>
#include <limits>

namespace mirelo {

namespace {

// A box header: a 32-bit size and a four-letter type; size 1 adds a 64-bit size, size 0 means "to the
// end of the file" (ISO/IEC 14496-12 §4.2).
constexpr qsizetype ShortHeader = 8;
constexpr qsizetype LongHeader = 16;

QString TypeText(const QByteArray& type) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned they fail the second. Either way they are shown in hexadecimal.
    for (const char c : type) {
        if (c < 0x20 || c > 0x7e)
            return u"0x"_qs + QString::fromLatin1(type.toHex());
    }
    return u"\""_qs + QString::fromLatin1(type) + u"\""_qs;
}

} // namespace

QString BoxWalk::Broken() const {
    return m_needs == Needs::Movie ? u"the file is no well-formed MP4 file"_qs
                                   : u"the file is no well-formed HEIF file"_qs;
}

bool BoxWalk::Refuse(const QString& why, QString* error) {
    m_broken = true;
    return Fail(error, why);
}

bool BoxWalk::TakeHeader(QString* error) {
    // Feed calls this once at least 8 bytes are gathered, so the size and type can be read without
    // a length check.
    const quint32 size32 = qFromBigEndian<quint32>(m_header.constData());
    if (size32 == 1 && m_header.size() < LongHeader)
        return true; // the 64-bit size is still to come
    const QByteArray type = m_header.sliced(4, 4);
    // m_position already counts the gathered header, so the box began that many bytes earlier.
    m_boxStart = m_position - m_header.size();
    m_lastType = type;
    if (m_boxes == 0 && type != "ftyp")
        return Refuse(
            u"the file does not start with a file-type box (\"ftyp\") but with %1"_qs.arg(TypeText(type)),
            error);
    ++m_boxes;
    const bool needed = type == (m_needs == Needs::Movie ? "moov" : "meta");
    // Has to be worked out before m_sawNeeded is updated, or it would never be true. Only the
    // first needed box is a candidate for keeping.
    const bool firstNeeded = needed && !m_sawNeeded;
    m_sawNeeded = m_sawNeeded || needed;
    m_fragments = m_fragments || type == "moof";
    if (size32 == 0) {
        m_header.clear();
        // Runs to the end of the file: only the last box may, and only a known total says where that is.
        if (m_total < 0)
            return Refuse(
                u"the box %1 runs to the end of a file whose size was not announced"_qs.arg(TypeText(type)),
                error);
        m_toEnd = true;
        m_boxEnd = m_total;
        return true;
    }
    const quint64 size = size32 == 1 ? qFromBigEndian<quint64>(m_header.constData() + ShortHeader) : size32;
    const qsizetype headerBytes = m_header.size();
    m_header.clear();
    // A smaller size would put the box's end before m_position, inside the header just read.
    if (size < static_cast<quint64>(headerBytes))
        return Refuse(
            u"the box %1 at byte %2 claims %3 bytes, less than its own header"_qs.arg(TypeText(type))
                .arg(m_boxStart)
                .arg(size),
            error);
    // Checked before the cast and the sum below, since a 64-bit size can exceed what a signed
    // offset holds. Subtracting from the maximum keeps the test itself from overflowing.
    if (size > static_cast<quint64>(std::numeric_limits<qint64>::max() - m_boxStart))
        return Refuse(
            u"the box %1 at byte %2 claims an impossible size"_qs.arg(TypeText(type)).arg(m_boxStart), error);
    m_boxEnd = m_boxStart + static_cast<qint64>(size);
    if (firstNeeded && m_total < 0) {
        // Without a total only this box can show where the file ends; it is kept as it comes.
        const qint64 body = m_boxEnd - m_position;
        // The body is measured from m_position, past the header, because only the body is kept. A
        // box over the limit is still walked; it just leaves nothing for ShowsItsEnd to read.
        m_tooLarge = body > MaxKeptBoxBytes;
        m_keeping = !m_tooLarge;
        m_keepLeft = m_keeping ? body : 0;
        if (m_keeping)
            m_kept.reserve(body);
    }
    if (m_total >= 0 && m_boxEnd > m_total)
        return Refuse(
            u"the box %1 at byte %2 ends at byte %3, past the end of the %4-byte file"_qs.arg(TypeText(type))
                .arg(m_boxStart)
                .arg(m_boxEnd)
                .arg(m_total),
            error);
    return true;
}

bool BoxWalk::Feed(QByteArrayView bytes, QString* error) {
    if (m_broken)
        return Fail(error, Broken());
    while (!bytes.isEmpty()) {
        // A box of size 0 stays current whatever the position, so no header is looked for after
        // it.
        if (m_toEnd || m_position < m_boxEnd) {
            // Inside a box: its body is none of the walk's business.
            const qint64 inBox =
                m_toEnd ? bytes.size() : std::min<qint64>(bytes.size(), m_boxEnd - m_position);
            if (m_keepLeft > 0) {
                // One piece may hold the end of the kept box and the start of the next, or just
                // part of the kept box, so the copy is bounded by both.
                const qint64 keep = std::min(inBox, m_keepLeft);
                m_kept.append(bytes.first(keep));
                m_keepLeft -= keep;
            }
            m_position += inBox;
            bytes = bytes.sliced(inBox);
            // Other boxes are checked against the total when their header comes; this one has no
            // size of its own, so the bytes are counted as they pass.
            if (m_toEnd && m_position > m_total)
                return Refuse(u"the file goes on past its announced %1 bytes"_qs.arg(m_total), error);
            continue;
        }
        // At a box boundary: gather the next header, then judge it.
        const qsizetype wanted =
            (m_header.size() >= ShortHeader && qFromBigEndian<quint32>(m_header.constData()) == 1
                 ? LongHeader
                 : ShortHeader) -
            m_header.size();
        const qsizetype take = std::min(wanted, bytes.size());
        m_header.append(bytes.first(take));
        m_position += take;
        bytes = bytes.sliced(take);
        if (m_header.size() >= ShortHeader && !TakeHeader(error))
            return false;
    }
    return true;
}

qint64 BoxWalk::InBox() const {
    // While a header is partly gathered there is no current box to pass over.
    if (m_broken || !m_header.isEmpty())
        return 0;
    return std::max<qint64>(0, (m_toEnd ? m_total : m_boxEnd) - m_position);
}

bool BoxWalk::Skip(qint64 count) {
    if (count < 0 || count > InBox())
        return false;
    m_position += count;
    return true;
}

bool BoxWalk::Finish(QString* error) const {
    if (m_broken)
        return Fail(error, Broken());
    // The tests go from the least that came to the most, so the message names the first thing
    // lacking.
    if (m_position == 0)
        return Fail(error, u"the file host sent no bytes"_qs);
    if (m_boxes == 0 || !m_header.isEmpty())
        return Fail(error, u"the file ends inside a box header at byte %1"_qs.arg(m_position));
    // This also covers a box that runs to the end of the file, as its m_boxEnd was set to the
    // total.
    if (m_position != m_boxEnd)
        return Fail(error,
                    u"the file is cut short: its box %1 from byte %2 ends at byte %3, the file at %4"_qs
                        .arg(TypeText(m_lastType))
                        .arg(m_boxStart)
                        .arg(m_boxEnd)
                        .arg(m_position));
    if (!m_sawNeeded && m_needs == Needs::Metadata)
        return Fail(error, u"the file has no metadata box (\"meta\"): no image"_qs);
    if (!m_sawNeeded)
        return Fail(error, u"the file has no movie box (\"moov\"): no playable video"_qs);
    return true;
}

bool BoxWalk::ShowsItsEnd(QString* error) const {
    if (m_total >= 0)
        return true;
    // The kept body is complete only if the walk ended on a box boundary with the needed box seen,
    // so this comes before it is read.
    if (!Finish(error))
        return false;
    const bool movie = m_needs == Needs::Movie;
    if (movie && m_fragments)
        return Fail(error, u"it is a fragmented MP4 file, whose fragments do not say where the file ends"_qs);
    if (m_tooLarge || !m_keeping)
        return Fail(error, u"its %1 box is larger than the %2 bytes kept to check it"_qs
                               .arg(movie ? u"movie"_qs : u"metadata"_qs)
                               .arg(MaxKeptBoxBytes));
    const std::optional<qint64> end = movie ? MovieDataEnd(m_kept, error) : ItemDataEnd(m_kept, error);
    if (!end)
        return false;
    // An end before m_position is accepted, since other boxes may follow the last data named.
    if (*end > m_position)
        return Fail(error, u"its %1 name bytes up to byte %2, past the %3 that came"_qs
                               .arg(movie ? u"sample tables"_qs : u"item locations"_qs)
                               .arg(*end)
                               .arg(m_position));
    return true;
}

bool BoxWalk::LearnTotal(qint64 total) {
    if (m_total >= 0)
        return total == m_total;
    // At position 500 in a box ending at 900, a total of 800 is refused and 900 is accepted. While
    // a header is being gathered, the box before it has already been passed, so the position alone
    // decides.
    if (total < m_position || (m_header.isEmpty() && m_boxEnd > total))
        return false;
    m_total = total;
    // The total shows the end now; the kept box is of no more use.
    m_kept = QByteArray();
    // Stops Feed from appending the rest of the box to the array just emptied.
    m_keepLeft = 0;
    return true;
}

} // namespace mirelo
