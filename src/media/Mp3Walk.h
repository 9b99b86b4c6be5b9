#pragma once

#include "media/Mp3Frame.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace mirelo {

// An MP3 file walked as its bytes arrive: an ID3v2 tag at the start passed over by its size, then MPEG
// audio frames, each found where the one before ends by the length its header gives, all of one stream;
// at the end an APEv2 tag and an ID3v1 tag ("TAG", 128 bytes) may follow. The file is whole when it ends
// exactly where a frame or a tag ends.
//
// A file cut exactly between two frames ends where a frame ends too: without an announced length that
// cut cannot be told from the end, which is why the announced length is checked besides the walk. Without
// one, only a Xing or Info header in the first frame, which counts the frames and their bytes, shows the
// end (ShowsItsEnd).
class Mp3Walk {
public:
    // `total`: the file's announced size, -1 when not announced; a frame or tag that would end past it is
    // refused as soon as its header is in.
    explicit Mp3Walk(qint64 total = -1) : m_total(total) {}
    bool Feed(QByteArrayView bytes, QString* error);
    bool Finish(QString* error) const;
    // After Finish, for a file whose length was never announced: true when the first frame's Xing or
    // Info header counts exactly the frames and bytes that came.
    bool ShowsItsEnd(QString* error) const;

private:
    enum class Next { Any, TagsOnly, Nothing };
    bool TakeHead(QString* error);
    bool Enter(qint64 length, const QString& what, QString* error);

    qint64 m_total;
    qint64 m_position = 0;
    qint64 m_left = 0; // bytes of the current frame or tag still to come
    qint64 m_itemStart = 0;
    QByteArray m_head;    // the start of the next frame or tag, being gathered
    QByteArray m_trailer; // bytes that may be an APE tag without its header, up to MaxTrailer
    std::optional<Mp3Frame> m_first;
    qint64 m_frames = 0;
    qint64 m_frameBytes = 0; // of all frames
    QByteArray m_firstFrame; // the first frame's first bytes, up to XingReach
    qsizetype m_firstWanted = 0;
    Next m_next = Next::Any;
};

} // namespace mirelo
