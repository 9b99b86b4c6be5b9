#pragma once

#include "net/TMyQQ.h"

#include <QByteArray>

namespace mirelo {

class VideoFile;

// Where the fetcher streams a video: into a VideoFile, as long as what comes looks like a video and
// stays within the size limit. A refusal stops the download at once, so an HTML page or an endless body
// costs little.
class VideoTarget : public BodyTarget {
public:
    VideoTarget(VideoFile& file, qint64 maxBytes);

    bool Begin(const AnswerHead& head, qint64 offset, qint64 total, QString* error) override;
    bool Write(QByteArrayView bytes, QString* error) override;

    // After the download: true when the file starts as a video does; otherwise `error` says what came.
    bool Verify(QString* error = nullptr) const;

private:
    VideoFile& m_file;
    qint64 m_maxBytes;
    QByteArray m_start; // the file's first bytes, up to a box header
};

} // namespace mirelo
