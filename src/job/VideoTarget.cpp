#include "job/VideoTarget.h"

#include "job/VideoCheck.h"
#include "job/VideoFile.h"

namespace mirelo {

namespace {

QString OverLimit(qint64 maxBytes) {
    return u"the video is larger than the limit of %1 bytes"_qs.arg(maxBytes);
}

} // namespace

VideoTarget::VideoTarget(VideoFile& file, qint64 maxBytes) : m_file(file), m_maxBytes(maxBytes) {}

QString VideoTarget::Begin(const AnswerHead& head, qint64 offset, qint64 total) {
    QString refusal;
    if (!CheckVideoType(head.contentType, &refusal))
        return refusal;
    if (total > m_maxBytes)
        return u"the file host announces %1 bytes, more than the limit of %2"_qs.arg(total).arg(m_maxBytes);
    if (!m_file.Truncate(offset))
        return m_file.Error();
    m_start.truncate(offset);
    return {};
}

QString VideoTarget::Write(QByteArrayView bytes) {
    if (m_file.Size() + bytes.size() > m_maxBytes)
        return OverLimit(m_maxBytes);
    if (m_start.size() < BoxHeaderBytes) {
        // Judged as soon as a box header's worth has come: a page is not written out to the end.
        m_start.append(bytes.first(std::min(bytes.size(), BoxHeaderBytes - m_start.size())));
        QString refusal;
        if (m_start.size() == BoxHeaderBytes && !CheckVideoStart(m_start, &refusal))
            return refusal;
    }
    if (!m_file.Write(bytes))
        return m_file.Error();
    return {};
}

bool VideoTarget::Verify(QString* error) const {
    return CheckVideoStart(m_start, error);
}

} // namespace mirelo
