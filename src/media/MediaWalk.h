#pragma once

#include "media/BoxWalk.h"
#include "media/ImageWalks.h"
#include "media/MediaFormat.h"
#include "media/Mp3Walk.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <variant>

namespace mirelo {

// A file of one family walked as its bytes arrive, so that what is saved is proven whole by its own
// structure and not only by a length the file host may leave out or get wrong. The first bytes say the
// format (SniffFormat); a start of no format of the family is refused as soon as it is in, so an HTML
// page is not written to its end. Then the format's own walk: segments or chunks or boxes or frames, by
// the lengths written in the file, with nothing kept but a few header bytes.
class MediaWalk {
public:
    // `total` is the whole file's announced size, -1 when not announced: a part that would end past it
    // is refused as soon as its header is in.
    explicit MediaWalk(MediaFamily family = MediaFamily::Video, qint64 total = -1);

    // The next bytes of the file. False when they cannot belong to a whole file of the family, with why
    // in `error`; the walk then takes nothing more.
    bool Feed(QByteArrayView bytes, QString* error = nullptr);
    // After the last byte: true when the bytes are a file of the family that ends exactly where its
    // format says, and as long as announced.
    bool Finish(QString* error = nullptr) const;
    // After the last byte of a file whose length was never announced: true when the file passes Finish
    // and its own structure says that it ends here. JPEG, PNG and WebP mark their end; an MP4 or M4A
    // file's sample tables, a HEIC file's item locations and an MP3 file's Xing or Info header name
    // every byte the file holds (BoxWalk::ShowsItsEnd, Mp3Walk::ShowsItsEnd). A fragmented MP4 file, and
    // an MP3 file without such a header, cannot show their end. Always Finish once a total is known.
    bool ShowsItsEnd(QString* error = nullptr) const;
    // Whether the bytes so far would pass Finish as a file of exactly their length: what a length the
    // file host confirms afterwards could prove.
    bool CouldEndHere() const;
    // The whole file's size, learnt after the walk began without it: false when the bytes walked
    // already claim to go past it.
    bool LearnTotal(qint64 total);

    // Unknown until the first bytes have told it (SniffBytes of them, or a whole file shorter than
    // that), and for bytes the walk refused at their start.
    MediaFormat Format() const;
    MediaFamily Family() const { return m_family; }
    qint64 Position() const { return m_position; }
    qint64 Total() const { return m_total; }

    // The format's own walk, once the format is told.
    using Walk = std::variant<std::monostate, BoxWalk, JpegWalk, PngWalk, WebpWalk, Mp3Walk>;

private:
    static Walk WalkOf(MediaFormat format, qint64 total);
    bool Refuse(const QString& why, QString* error);
    bool FinishAs(qint64 total, QString* error) const;

    MediaFamily m_family;
    qint64 m_total;
    qint64 m_position = 0;
    MediaFormat m_format = MediaFormat::Unknown;
    QByteArray m_start; // the first bytes, until they tell the format
    Walk m_walk;
    QString m_refusal; // set once the walk refused
};

} // namespace mirelo
