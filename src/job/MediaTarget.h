#pragma once

#include "media/BoxWalk.h"
#include "media/MediaFormat.h"
#include "media/MediaWalk.h"
#include "net/TMyQQ.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace mirelo {

class PartFile;

// Where the fetcher streams a video (or an image, or music): into a PartFile, as long as what comes
// looks like a file of its family and stays within the size limit. A refusal stops the download at once,
// so an HTML page or an endless body costs little. The file's structure is walked as it comes (an MP4
// file's top-level boxes, an image's segments or chunks, an MP3 file's frames), so a body cut short is
// told from a whole one whatever the answer announced.
class MediaTarget : public BodyTarget {
public:
    // `itemId` goes into the part's record, so that a later run resumes the part for this item only.
    // Only a video's part is kept for a later run: the other families are small enough to fetch again.
    MediaTarget(PartFile& file, qint64 maxBytes, QString itemId = {},
                MediaFamily family = MediaFamily::Video);

    // Takes up the bytes an earlier run left in the part: they must be that item's and walk as the start
    // of an MP4 file of the recorded total. Gives where the download goes on; no value (and why in
    // `error`) when the part is no start: it is then emptied. Always no value for the other families.
    std::optional<ResumePoint> Continue(QString* error = nullptr);

    bool Begin(const AnswerHead& head, qint64 offset, qint64 total, QString* error) override;
    bool Write(QByteArrayView bytes, QString* error) override;
    void Superseded() override { m_refused = true; }
    bool CouldBeWhole() const override;
    void TotalConfirmed(qint64 total) override;

    // After the download: true when the file is proven whole: as long as the answer announced, and a
    // well-formed MP4 file from its file-type box to a box that ends at its last byte (for the other
    // families: a file of the family that ends where its format says). When no length was announced, nor
    // confirmed by the file host since, the file must also show its end by its own structure
    // (MediaWalk::ShowsItsEnd); otherwise "the file host sent no length and the file cannot be shown
    // whole". Otherwise `error` says what came.
    bool Verify(QString* error = nullptr) const;
    // What came, by its first bytes: Mp4 for a video, the image's or music's format otherwise; Unknown
    // until they are in.
    MediaFormat Format() const;
    // True when this target turned the answer or its bytes down, or the file host no longer serves what
    // it holds (and nothing came since): what the part holds is no use to a later run either.
    bool Refused() const { return m_refused; }

private:
    PartFile& m_file;
    qint64 m_maxBytes;
    QString m_itemId;
    MediaFamily m_family;
    bool m_refused = false;
    qint64 m_total = -1; // the whole file's announced size
    BoxWalk m_walk;      // a video's
    MediaWalk m_media;   // any other family's
    QByteArray m_start;  // a video's first bytes, up to a box header
};

} // namespace mirelo
