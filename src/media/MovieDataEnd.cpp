/*
 * Walks the children of a movie box and carries one running end offset through its tracks, so the
 * result is the furthest chunk end in the whole movie. For each track, the sample sizes are loaded
 * and checked first, then the chunk offsets and the samples-per-chunk runs are stepped through
 * together, with a sample cursor linking the two. Table lengths are checked against their counts
 * up front, because the later reads dereference their results unchecked. A damaged track or a
 * fragmented movie gives up the whole answer, while a track without samples is merely passed over.
 */
#include "media/MovieDataEnd.h"

#include "media/ChildBoxes.h"
#include "text/ErrorOut.h"

#include <limits>

namespace mirelo {

namespace {

// A full box's version and flags (ISO/IEC 14496-12 §4.2) come before its fields.
constexpr qsizetype FullBoxHeader = 4;

enum class TrackReach { NoSamples, Reaches, Damaged };

// The sizes of a track's samples, one after another: "stsz" (one size for all, or a table of 32-bit
// sizes) or "stz2" (a table of 4-, 8- or 16-bit sizes).
class SampleSizes {
public:
    // True only when the table holds an entry for each counted sample; Size depends on that and
    // does no range check of its own. "stsz" wins when both boxes are present.
    bool Read(QByteArrayView stbl) {
        if (const std::optional<QByteArrayView> stsz = ChildBoxes::Find(stbl, "stsz")) {
            const std::optional<quint64> uniform = ReadBig(*stsz, FullBoxHeader, 4);
            const std::optional<quint64> count = ReadBig(*stsz, FullBoxHeader + 4, 4);
            if (!uniform || !count)
                return false;
            m_uniform = static_cast<qint64>(*uniform);
            m_count = static_cast<qint64>(*count);
            m_table = stsz->sliced(FullBoxHeader + 8);
            m_bits = 32;
            // With one size for all samples no table is needed, so the count stands unchecked
            // here. Otherwise whole entries are compared: 10 table bytes hold 2 sizes, too few for
            // a count of 3.
            return m_uniform != 0 || m_table.size() / 4 >= m_count;
        }
        if (const std::optional<QByteArrayView> stz2 = ChildBoxes::Find(stbl, "stz2")) {
            // The field width is the last byte of its 32-bit word, after three reserved bytes.
            const std::optional<quint64> field = ReadBig(*stz2, FullBoxHeader + 3, 1);
            const std::optional<quint64> count = ReadBig(*stz2, FullBoxHeader + 4, 4);
            if (!field || !count || (*field != 4 && *field != 8 && *field != 16))
                return false;
            m_bits = static_cast<int>(*field);
            m_count = static_cast<qint64>(*count);
            m_table = stz2->sliced(FullBoxHeader + 8);
            // Counted in bits because 4-bit sizes share bytes: 2 bytes hold 4 sizes, enough for a
            // count of 3, while 1 byte holds only 2.
            return m_table.size() * 8 / m_bits >= m_count;
        }
        return false;
    }

    qint64 Count() const { return m_count; }

    // The size of sample `index` (from 0), which Read made sure the table holds.
    qint64 Size(qint64 index) const {
        if (m_uniform != 0)
            return m_uniform;
        if (m_bits == 4) {
            // The earlier sample sits in the high half: byte 0x5a gives 5 for sample 0 and 10 for
            // sample 1.
            const auto byte = static_cast<quint8>(m_table[index / 2]);
            return index % 2 == 0 ? byte >> 4 : byte & 0x0f;
        }
        return static_cast<qint64>(*ReadBig(m_table, index * (m_bits / 8), m_bits / 8));
    }

    // The sum of `count` samples from `first` on; -1 past what 63 bits hold.
    qint64 Sum(qint64 first, qint64 count) const {
        // Dividing first keeps the product from overflowing: a size and a count near 2^32 each
        // would multiply to almost 2^64.
        if (m_uniform != 0)
            return count > std::numeric_limits<qint64>::max() / m_uniform ? -1 : m_uniform * count;
        qint64 sum = 0;
        for (qint64 i = first; i < first + count; ++i)
            sum += Size(i);
        return sum;
    }

private:
    qint64 m_uniform = 0;
    qint64 m_count = 0;
    QByteArrayView m_table;
    int m_bits = 32;
};

// How far one track's chunks reach; `end` grows to the furthest chunk's end.
TrackReach ReachOf(QByteArrayView trak, qint64& end) {
    const std::optional<QByteArrayView> mdia = ChildBoxes::Find(trak, "mdia");
    const std::optional<QByteArrayView> minf = mdia ? ChildBoxes::Find(*mdia, "minf") : std::nullopt;
    const std::optional<QByteArrayView> stbl = minf ? ChildBoxes::Find(*minf, "stbl") : std::nullopt;
    if (!stbl)
        return TrackReach::Damaged;
    SampleSizes sizes;
    if (!sizes.Read(*stbl))
        return TrackReach::Damaged;
    // Decided before the chunk tables are looked up, so a track without samples passes even if it
    // has none.
    if (sizes.Count() == 0)
        return TrackReach::NoSamples;

    const std::optional<QByteArrayView> stco = ChildBoxes::Find(*stbl, "stco");
    const std::optional<QByteArrayView> co64 = stco ? std::nullopt : ChildBoxes::Find(*stbl, "co64");
    const std::optional<QByteArrayView> stsc = ChildBoxes::Find(*stbl, "stsc");
    if ((!stco && !co64) || !stsc)
        return TrackReach::Damaged;
    const QByteArrayView offsets = stco ? *stco : *co64;
    const int offsetBytes = stco ? 4 : 8;
    const std::optional<quint64> chunks = ReadBig(offsets, FullBoxHeader, 4);
    const std::optional<quint64> runs = ReadBig(*stsc, FullBoxHeader, 4);
    // These bounds make the unchecked reads in the loop below valid. A run is 12 bytes, and at
    // least one must exist because the first is read unconditionally. Zero chunks are let through
    // here and fail at the final sample count.
    if (!chunks || !runs ||
        (offsets.size() - FullBoxHeader - 4) / offsetBytes < static_cast<qsizetype>(*chunks) ||
        (stsc->size() - FullBoxHeader - 4) / 12 < static_cast<qsizetype>(*runs) || *runs == 0)
        return TrackReach::Damaged;

    // Each run of "stsc" gives the samples per chunk from its first chunk (counted from 1) up to the
    // next run's first chunk.
    qint64 sample = 0;
    qsizetype run = 0;
    const auto runField = [&](qsizetype index, int field) {
        return static_cast<qint64>(*ReadBig(*stsc, FullBoxHeader + 4 + index * 12 + field * 4, 4));
    };
    // A later start would leave the leading chunks without a sample count.
    if (runField(0, 0) != 1)
        return TrackReach::Damaged;
    for (qint64 chunk = 1; chunk <= static_cast<qint64>(*chunks); ++chunk) {
        // The run index only moves forward. With runs starting at chunks 1 and 3, chunks 1 and 2
        // use the first run and all later ones the second.
        while (run + 1 < static_cast<qsizetype>(*runs) && runField(run + 1, 0) <= chunk)
            ++run;
        const qint64 perChunk = runField(run, 1);
        // Must come before Sum, which would otherwise read sizes past the end of the table.
        if (perChunk > sizes.Count() - sample)
            return TrackReach::Damaged; // the chunks name more samples than the sizes hold
        const qint64 offset = static_cast<qint64>(
            *ReadBig(offsets, FullBoxHeader + 4 + (chunk - 1) * offsetBytes, offsetBytes));
        const qint64 bytes = sizes.Sum(sample, perChunk);
        // A 64-bit offset with its top bit set has turned negative by now. The last test is
        // written as a subtraction so that offset + bytes cannot overflow.
        if (offset < 0 || bytes < 0 || bytes > std::numeric_limits<qint64>::max() - offset)
            return TrackReach::Damaged;
        sample += perChunk;
        // An empty chunk holds no data, so its offset must not push the end outward.
        if (perChunk > 0)
            end = std::max(end, offset + bytes);
    }
    // Leftover samples mean the tables disagree: 3 chunks of 3 samples leave one of 10 unplaced.
    return sample == sizes.Count() ? TrackReach::Reaches : TrackReach::Damaged;
}

} // namespace

std::optional<qint64> MovieDataEnd(QByteArrayView movieBody, QString* error) {
    ChildBoxes children(movieBody);
    // Shared by all tracks: if one reaches byte 5000 and another 8000, the result is 8000.
    qint64 end = 0;
    int tracks = 0;
    bool samples = false;
    while (const std::optional<ChildBox> child = children.Next()) {
        if (child->type == "mvex") {
            Fail(error, u"it is a fragmented MP4 file, whose fragments do not say where the file ends"_qs);
            return std::nullopt;
        }
        if (child->type != "trak")
            continue;
        ++tracks;
        switch (ReachOf(child->body, end)) {
        case TrackReach::Damaged:
            Fail(error, u"the sample tables of its track %1 are damaged"_qs.arg(tracks));
            return std::nullopt;
        case TrackReach::Reaches:
            samples = true;
            break;
        case TrackReach::NoSamples:
            break;
        }
    }
    // Asked only after the loop, since running out of children and meeting a malformed one both
    // end it.
    if (children.Broken()) {
        Fail(error, u"its movie box is damaged"_qs);
        return std::nullopt;
    }
    // Without this, a movie with nothing to place would report 0 as a real end.
    if (!samples) {
        Fail(error, u"no track of its movie has samples"_qs);
        return std::nullopt;
    }
    return end;
}

} // namespace mirelo
