#include "media/MediaWalk.h"

#include "media/MediaCheck.h"
#include "text/ErrorOut.h"

#include <type_traits>

namespace mirelo {

MediaWalk::MediaWalk(MediaFamily family, qint64 total) : m_family(family), m_total(total) {}

MediaWalk::Walk MediaWalk::WalkOf(MediaFormat format, qint64 total) {
    switch (format) {
    case MediaFormat::Mp4:
    case MediaFormat::M4a:
        return BoxWalk(total);
    case MediaFormat::Heic:
        return BoxWalk(total, BoxWalk::Needs::Metadata);
    case MediaFormat::Jpeg:
        return JpegWalk();
    case MediaFormat::Png:
        return PngWalk(total);
    case MediaFormat::Webp:
        return WebpWalk(total);
    case MediaFormat::Mp3:
        return Mp3Walk(total);
    case MediaFormat::Unknown:
        break;
    }
    return std::monostate();
}

bool MediaWalk::Refuse(const QString& why, QString* error) {
    m_refusal = why;
    return Fail(error, why);
}

namespace {

bool FeedWalk(MediaWalk::Walk& walk, QByteArrayView bytes, QString* why) {
    return std::visit(
        [&](auto& format) {
            if constexpr (std::is_same_v<std::decay_t<decltype(format)>, std::monostate>)
                return Fail(why, u"the file's format is not known"_qs);
            else
                return format.Feed(bytes, why);
        },
        walk);
}

// `total` is the file's length when one is known (-1 otherwise): only within it may a JPEG file go on
// after its image.
bool FinishWalk(const MediaWalk::Walk& walk, qint64 total, QString* why) {
    return std::visit(
        [&](const auto& format) {
            using Format = std::decay_t<decltype(format)>;
            if constexpr (std::is_same_v<Format, std::monostate>) {
                return Fail(why, u"the file's format is not known"_qs);
            } else {
                if (!format.Finish(why))
                    return false;
                if constexpr (std::is_same_v<Format, JpegWalk>) {
                    if (format.Trailing() > 0 && total < 0)
                        return Fail(
                            why, u"the JPEG file goes on after its end-of-image marker, at byte %1, "
                                 u"and no length says those bytes are the file's"_qs.arg(format.ImageEnd()));
                }
                return true;
            }
        },
        walk);
}

// What the format's own structure says of the file's end, after FinishWalk: only boxes and MP3 frames
// need more than their walk's end.
bool WalkShowsItsEnd(const MediaWalk::Walk& walk, QString* why) {
    return std::visit(
        [&](const auto& format) {
            using Format = std::decay_t<decltype(format)>;
            if constexpr (std::is_same_v<Format, BoxWalk> || std::is_same_v<Format, Mp3Walk>)
                return format.ShowsItsEnd(why);
            else
                return true;
        },
        walk);
}

} // namespace

bool MediaWalk::Feed(QByteArrayView bytes, QString* error) {
    if (!m_refusal.isEmpty())
        return Fail(error, m_refusal);
    if (m_total >= 0 && bytes.size() > m_total - m_position) {
        // What fits is walked first: a part of it that claims to end past the end says more.
        if (!Feed(bytes.first(m_total - m_position), error))
            return false;
        return Refuse(u"the file goes on past its announced %1 bytes"_qs.arg(m_total), error);
    }
    m_position += bytes.size();
    QString why;
    if (m_format == MediaFormat::Unknown) {
        // The format is told once, from as many first bytes as any format needs.
        const qsizetype take = std::min(SniffBytes - m_start.size(), bytes.size());
        m_start.append(bytes.first(take));
        bytes = bytes.sliced(take);
        if (m_start.size() < SniffBytes && m_start.size() != m_total)
            return true;
        m_format = SniffFormat(m_start, m_family);
        if (m_format == MediaFormat::Unknown)
            return Refuse(DescribeNonMedia(m_start, m_family), error);
        m_walk = WalkOf(m_format, m_total);
        if (!FeedWalk(m_walk, m_start, &why))
            return Refuse(why, error);
        m_start.clear();
    }
    if (!bytes.isEmpty() && !FeedWalk(m_walk, bytes, &why))
        return Refuse(why, error);
    return true;
}

MediaFormat MediaWalk::Format() const {
    if (m_format != MediaFormat::Unknown || !m_refusal.isEmpty())
        return m_format;
    // Fewer bytes than a sniff takes: a file that short is told at its end from what there is.
    return SniffFormat(m_start, m_family);
}

bool MediaWalk::Finish(QString* error) const {
    return FinishAs(m_total, error);
}

bool MediaWalk::CouldEndHere() const {
    return FinishAs(m_position, nullptr);
}

bool MediaWalk::FinishAs(qint64 total, QString* error) const {
    if (!m_refusal.isEmpty())
        return Fail(error, m_refusal);
    if (m_position == 0)
        return Fail(error, u"the file host sent no bytes"_qs);
    if (total >= 0 && m_position != total)
        return Fail(error, u"the file host sent %1 of %2 bytes"_qs.arg(m_position).arg(total));
    if (m_format != MediaFormat::Unknown)
        return FinishWalk(m_walk, total, error);
    // A file shorter than the bytes that tell a format: told from what there is.
    const MediaFormat format = SniffFormat(m_start, m_family);
    if (format == MediaFormat::Unknown)
        return Fail(error, DescribeNonMedia(m_start, m_family));
    Walk walk = WalkOf(format, total);
    return FeedWalk(walk, m_start, error) && FinishWalk(walk, total, error);
}

bool MediaWalk::ShowsItsEnd(QString* error) const {
    if (!Finish(error))
        return false;
    if (m_total >= 0)
        return true;
    if (m_format != MediaFormat::Unknown)
        return WalkShowsItsEnd(m_walk, error);
    // Shorter than a sniff: walked again from what there is.
    Walk walk = WalkOf(SniffFormat(m_start, m_family), m_total);
    return FeedWalk(walk, m_start, error) && FinishWalk(walk, m_total, error) && WalkShowsItsEnd(walk, error);
}

bool MediaWalk::LearnTotal(qint64 total) {
    if (m_total >= 0)
        return total == m_total;
    if (total < m_position || !m_refusal.isEmpty())
        return false;
    if (auto* boxes = std::get_if<BoxWalk>(&m_walk); boxes && !boxes->LearnTotal(total))
        return false;
    m_total = total;
    return true;
}

} // namespace mirelo
