#pragma once

#include "job/BoxWalk.h"
#include "net/TMyQQ.h"

#include <QByteArray>

namespace mirelo {

class VideoFile;

// Where the fetcher streams a video: into a VideoFile, as long as what comes looks like a video and
// stays within the size limit. A refusal stops the download at once, so an HTML page or an endless body
// costs little. The file's top-level boxes are walked as they come, so a body cut short is told from a
// whole one whatever the answer announced.
class VideoTarget : public BodyTarget {
public:
    VideoTarget(VideoFile& file, qint64 maxBytes);

    bool Begin(const AnswerHead& head, qint64 offset, qint64 total, QString* error) override;
    bool Write(QByteArrayView bytes, QString* error) override;

    // After the download: true when the file is proven whole: as long as the answer announced, and a
    // well-formed MP4 file from its file-type box to a box that ends at its last byte. Otherwise `error`
    // says what came.
    bool Verify(QString* error = nullptr) const;

private:
    VideoFile& m_file;
    qint64 m_maxBytes;
    qint64 m_total = -1; // the whole file's announced size
    BoxWalk m_walk;
    QByteArray m_start; // the file's first bytes, up to a box header
};

} // namespace mirelo
