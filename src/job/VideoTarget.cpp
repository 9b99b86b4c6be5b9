/*
 * Streams a download into a file and judges it on the way, so a body that is no video is refused
 * early. Begin() settles where the bytes go on, Write() takes them in file order, and Verify()
 * decides once the download is over. The box walk, the kept first bytes and the file carry over
 * between Begin() calls, which lets a download resume.
 */
#include "job/VideoTarget.h"

#include "job/VideoCheck.h"
#include "job/VideoFile.h"
#include "text/ErrorOut.h"

namespace mirelo {

VideoTarget::VideoTarget(VideoFile& file, qint64 maxBytes) : m_file(file), m_maxBytes(maxBytes) {}

bool VideoTarget::Begin(const AnswerHead& head, qint64 offset, qint64 total, QString* error) {
    if (!CheckVideoType(head.contentType, error))
        return false;
    if (total > m_maxBytes)
        return Fail(error, u"the file host announces %1 bytes, more than the limit of %2"_qs.arg(total).arg(
                               m_maxBytes));
    if (offset == 0) {
        m_walk = BoxWalk(total);
    } else if (offset != m_walk.Position() || total != m_walk.Total()) {
        // The fetcher appends only what continues the bytes walked so far, to the same end.
        return Fail(error, u"cannot go on at byte %1 of %2 after %3 of %4"_qs.arg(offset)
                               .arg(total)
                               .arg(m_walk.Position())
                               .arg(m_walk.Total()));
    }
    if (!m_file.Truncate(offset))
        return Fail(error, m_file.Error());
    // Offset 0 empties this, so a restarted body is judged afresh; from 8 on nothing is cut.
    m_start.truncate(offset);
    m_total = total;
    return true;
}

bool VideoTarget::Write(QByteArrayView bytes, QString* error) {
    // Checked here too, since a negative total passes Begin(); exactly the limit is allowed.
    if (m_file.Size() + bytes.size() > m_maxBytes)
        return Fail(error, u"the video is larger than the limit of %1 bytes"_qs.arg(m_maxBytes));
    if (m_start.size() < BoxHeaderBytes) {
        // Judged as soon as a box header's worth has come: a page is not written out to the end.
        m_start.append(bytes.first(std::min(bytes.size(), BoxHeaderBytes - m_start.size())));
        if (m_start.size() == BoxHeaderBytes && !CheckVideoStart(m_start, error))
            return false;
    }
    if (!m_walk.Feed(bytes, error))
        return false;
    if (!m_file.Write(bytes))
        return Fail(error, m_file.Error());
    return true;
}

bool VideoTarget::Verify(QString* error) const {
    // Repeated for bodies under 8 bytes, which Write() never judged.
    if (!CheckVideoStart(m_start, error))
        return false;
    if (m_total >= 0 && m_file.Size() != m_total)
        return Fail(error, u"the file host sent %1 of %2 bytes"_qs.arg(m_file.Size()).arg(m_total));
    return m_walk.Finish(error);
}

} // namespace mirelo
