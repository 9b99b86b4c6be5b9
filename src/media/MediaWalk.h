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

    MediaFamily m_family;
    qint64 m_total;
    qint64 m_position = 0;
    MediaFormat m_format = MediaFormat::Unknown;
    QByteArray m_start; // the first bytes, until they tell the format
    Walk m_walk;
    QString m_refusal; // set once the walk refused
};

} // namespace mirelo
