#include "job/VideoTarget.h"

#include "job/VideoCheck.h"
#include "job/VideoFile.h"

namespace mirelo {

namespace {

QString overLimit(qint64 maxBytes) {
    return u"the video is larger than the limit of %1 bytes"_qs.arg(maxBytes);
}

} // namespace

VideoTarget::VideoTarget(VideoFile& file, qint64 maxBytes) : m_file(file), m_maxBytes(maxBytes) {}

QString VideoTarget::Begin(const AnswerHead& head, qint64 offset, qint64 total) {
    QString refusal = CheckVideoType(head.contentType);
    if (!refusal.isEmpty())
        return refusal;
    if (total > m_maxBytes)
        return u"the file host announces %1 bytes, more than the limit of %2"_qs.arg(total).arg(m_maxBytes);
    if (!m_file.Truncate(offset))
        return m_file.error();
    m_start.truncate(offset);
    return {};
}

QString VideoTarget::Write(QByteArrayView bytes) {
    if (m_file.size() + bytes.size() > m_maxBytes)
        return overLimit(m_maxBytes);
    if (m_start.size() < kBoxHeaderBytes) {
        // Judged as soon as a box header's worth has come: a page is not written out to the end.
        m_start.append(bytes.first(std::min(bytes.size(), kBoxHeaderBytes - m_start.size())));
        if (m_start.size() == kBoxHeaderBytes) {
            const QString refusal = CheckVideoStart(m_start);
            if (!refusal.isEmpty())
                return refusal;
        }
    }
    if (!m_file.Write(bytes))
        return m_file.error();
    return {};
}

QString VideoTarget::Verify() const {
    return CheckVideoStart(m_start);
}

} // namespace mirelo
