/*
 * Streams a download into a part file while a structural walk follows the same bytes, so that a
 * wrong, oversized or cut body is told from a whole one. A video goes through the box walk and a
 * check of its first bytes, the other families through the media walk. Begin brings file and walk
 * to the same offset before an answer's bytes reach Write; Continue does so earlier for a part
 * left by another run. Verify then judges the result by the walk, the file's size and the
 * announced total, which TotalConfirmed may supply late.
 */
#include "job/MediaTarget.h"

#include "media/MediaCheck.h"
#include "net/RangeValidator.h"
#include "save/PartFile.h"
#include "text/ByteSize.h"
#include "text/ErrorOut.h"

namespace mirelo {

namespace {

QString LargerThan(MediaFamily family, qint64 limit) {
    const QString what = family == MediaFamily::Image   ? u"image"_qs
                         : family == MediaFamily::Audio ? u"audio file"_qs
                                                        : u"video"_qs;
    return u"the %1 is larger than the limit of %2"_qs.arg(what, SizeText(limit));
}

bool NoLength(const QString& why, QString* error) {
    return Fail(error, u"the file host sent no length and the file cannot be shown whole: "_qs + why);
}

} // namespace

MediaTarget::MediaTarget(PartFile& file, qint64 maxBytes, QString itemId, MediaFamily family)
    : m_file(file), m_maxBytes(maxBytes), m_itemId(std::move(itemId)), m_family(family), m_media(family) {}

MediaFormat MediaTarget::Format() const {
    if (m_family != MediaFamily::Video)
        return m_media.Format();
    return m_start.size() == BoxHeaderBytes && CheckVideoStart(m_start) ? MediaFormat::Mp4
                                                                        : MediaFormat::Unknown;
}

std::optional<ResumePoint> MediaTarget::Continue(QString* error) {
    const std::optional<PartRecord>& found = m_file.Found();
    const qint64 size = m_file.Size();
    // Empties the file and resets the walk and the start together, so that a following Begin at
    // offset 0 meets nothing of the old part. m_total needs no reset, as it is set below only
    // after the checks have passed.
    const auto giveUp = [&](const QString& why) {
        Fail(error, why);
        m_file.Truncate(0);
        m_walk = BoxWalk();
        m_start.clear();
        return std::optional<ResumePoint>();
    };
    if (!found || size <= 0 || m_family != MediaFamily::Video)
        return giveUp(u"no part to go on with"_qs);
    if (found->itemId != m_itemId)
        return giveUp(u"the part belongs to item %1"_qs.arg(found->itemId));
    // A part that has reached its total is given up too: 1000 of 1000 bytes starts over, 999 of
    // 1000 may go on.
    if (size >= found->total || found->total > m_maxBytes)
        return giveUp(u"the part holds %1 of %2 bytes"_qs.arg(size).arg(found->total));
    // Only the box headers are read back: the bytes between them were walked as they came.
    BoxWalk walk(found->total);
    QByteArray start(BoxHeaderBytes, '\0');
    start.truncate(std::max<qint64>(0, m_file.ReadAt(0, start.data(), BoxHeaderBytes)));
    // A part shorter than a box header cannot be judged yet, so a failed check counts only from
    // BoxHeaderBytes on. Write fills up the start and checks it then.
    if (!CheckVideoStart(start.first(std::min<qsizetype>(start.size(), size)), error) &&
        size >= BoxHeaderBytes)
        return giveUp(error ? *error : QString());
    QString why;
    while (walk.Position() < size) {
        // Capped at what the part holds: at position 16 of a 1000-byte part, with 5000 bytes left
        // in the box, 984 are skipped and the loop ends inside the box.
        const qint64 skip = std::min(walk.InBox(), size - walk.Position());
        if (skip > 0) {
            walk.Skip(skip);
            continue;
        }
        // Room for an MP4 box header with a 64-bit size. Near the end of the part fewer bytes are
        // read, so a header cut there is fed as far as it goes.
        char header[16];
        const qint64 got =
            m_file.ReadAt(walk.Position(), header, std::min<qint64>(16, size - walk.Position()));
        if (got <= 0)
            return giveUp(u"cannot read the part back"_qs);
        if (!walk.Feed(QByteArrayView(header, got), &why))
            return giveUp(why);
    }
    // Taken over only once the whole part has walked through. The position now equals the part's
    // size, which is the offset Begin will demand.
    m_walk = walk;
    m_start = start;
    m_total = found->total;
    m_file.Record(*found); // this run's part now
    return ResumePoint{size, found->total, found->validator};
}

bool MediaTarget::Begin(const AnswerHead& head, qint64 offset, qint64 total, QString* error) {
    m_refused = true; // until the answer is taken
    if (!CheckMediaType(head.contentType, m_family, error))
        return false;
    // An unknown total of -1 passes here; Write then holds the limit by the bytes that really
    // come.
    if (total > m_maxBytes)
        return Fail(error, u"the file host announces %1, more than the limit of %2"_qs.arg(
                               SizeText(total), SizeText(m_maxBytes)));
    if (m_family != MediaFamily::Video) {
        // A retry within the run goes on where the walk stands; a new answer starts it over.
        if (offset == 0)
            m_media = MediaWalk(m_family, total);
        else if (offset != m_media.Position() || (total != m_media.Total() && !m_media.LearnTotal(total)))
            return Fail(error, u"cannot go on at byte %1 of %2 after %3 of %4"_qs.arg(offset)
                                   .arg(total)
                                   .arg(m_media.Position())
                                   .arg(m_media.Total()));
        if (!m_file.Truncate(offset))
            return Fail(error, m_file.Error());
        m_total = total;
        m_refused = false;
        return true;
    }
    // LearnTotal is asked only when the position fits and the totals differ: with the walk at 500
    // and no total known, an answer at 500 of 2000 lets the walk decide, while one at 400 is
    // refused outright.
    if (offset == 0) {
        m_walk = BoxWalk(total);
    } else if (offset != m_walk.Position() || (total != m_walk.Total() && !m_walk.LearnTotal(total))) {
        // The fetcher appends only what continues the bytes walked so far, to the same end.
        return Fail(error, u"cannot go on at byte %1 of %2 after %3 of %4"_qs.arg(offset)
                               .arg(total)
                               .arg(m_walk.Position())
                               .arg(m_walk.Total()));
    }
    if (!m_file.Truncate(offset))
        return Fail(error, m_file.Error());
    // Offset 0 clears the start so that Write collects it afresh; an offset beyond its length
    // leaves it as it is.
    m_start.truncate(offset);
    m_total = total;
    if (offset == 0) {
        // What a later run needs to go on with this file; without a validator there is no going on.
        const QByteArray validator = head.acceptsByteRanges ? RangeValidatorOf(head) : QByteArray();
        if (total > 0 && !validator.isEmpty() && !m_itemId.isEmpty())
            m_file.Record(PartRecord{m_itemId, total, validator});
    }
    m_refused = false;
    return true;
}

bool MediaTarget::Write(QByteArrayView bytes, QString* error) {
    m_refused = true;
    // The incoming bytes count in full: with a limit of 100 and 90 in the file, 10 more pass and
    // 11 are refused without a part of them being written.
    if (m_file.Size() + bytes.size() > m_maxBytes)
        return Fail(error, LargerThan(m_family, m_maxBytes));
    if (m_family != MediaFamily::Video) {
        // Judged as soon as the first bytes tell the format: a page is not written out to the end.
        if (!m_media.Feed(bytes, error))
            return false;
    } else if (m_start.size() < BoxHeaderBytes) {
        // Judged as soon as a box header's worth has come: a page is not written out to the end.
        m_start.append(bytes.first(std::min(bytes.size(), BoxHeaderBytes - m_start.size())));
        // Small pieces may take several calls to fill the start. The check runs in the call that
        // completes it, and later calls skip this branch.
        if (m_start.size() == BoxHeaderBytes && !CheckVideoStart(m_start, error))
            return false;
    }
    if (m_family == MediaFamily::Video && !m_walk.Feed(bytes, error))
        return false;
    // The file comes last, so bytes that the walk refuses never reach the part.
    if (!m_file.Write(bytes)) {
        m_refused = false; // the disk's failure, not the file's
        return Fail(error, m_file.Error());
    }
    m_refused = false;
    return true;
}

bool MediaTarget::CouldBeWhole() const {
    if (m_family != MediaFamily::Video)
        return m_media.CouldEndHere();
    // Goes by structure alone; the file's size is compared with m_total only in Verify.
    return CheckVideoStart(m_start) && m_walk.Finish();
}

void MediaTarget::TotalConfirmed(qint64 total) {
    // An announced total is never replaced, and one that differs from the bytes in hand is
    // ignored: 2000 confirmed with 1500 written leaves m_total at -1.
    if (m_total >= 0 || total != m_file.Size())
        return;
    const bool learnt = m_family != MediaFamily::Video ? m_media.LearnTotal(total) : m_walk.LearnTotal(total);
    if (learnt)
        m_total = total;
}

bool MediaTarget::Verify(QString* error) const {
    if (m_family != MediaFamily::Video) {
        if (m_total >= 0 && m_file.Size() != m_total)
            return Fail(error, u"the file host sent %1 of %2 bytes"_qs.arg(m_file.Size()).arg(m_total));
        if (!m_media.Finish(error))
            return false;
        QString why;
        return m_total >= 0 || m_media.ShowsItsEnd(&why) || NoLength(why, error);
    }
    // Judged before the length, so that a body that is no video is reported as that and not as a
    // short one.
    if (!CheckVideoStart(m_start, error))
        return false;
    if (m_total >= 0 && m_file.Size() != m_total)
        return Fail(error, u"the file host sent %1 of %2 bytes"_qs.arg(m_file.Size()).arg(m_total));
    if (!m_walk.Finish(error))
        return false;
    QString why;
    // A known total settles it, as the size was compared above. Without one the boxes must show
    // the end, or NoLength reports why they do not.
    return m_total >= 0 || m_walk.ShowsItsEnd(&why) || NoLength(why, error);
}

} // namespace mirelo
