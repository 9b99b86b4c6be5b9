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
    if (!m_file.Truncate(offset))
        return Fail(error, m_file.Error());
    m_start.truncate(offset);
    return true;
}

bool VideoTarget::Write(QByteArrayView bytes, QString* error) {
    if (m_file.Size() + bytes.size() > m_maxBytes)
        return Fail(error, u"the video is larger than the limit of %1 bytes"_qs.arg(m_maxBytes));
    if (m_start.size() < BoxHeaderBytes) {
        // Judged as soon as a box header's worth has come: a page is not written out to the end.
        m_start.append(bytes.first(std::min(bytes.size(), BoxHeaderBytes - m_start.size())));
        if (m_start.size() == BoxHeaderBytes && !CheckVideoStart(m_start, error))
            return false;
    }
    if (!m_file.Write(bytes))
        return Fail(error, m_file.Error());
    return true;
}

bool VideoTarget::Verify(QString* error) const {
    return CheckVideoStart(m_start, error);
}

} // namespace mirelo
