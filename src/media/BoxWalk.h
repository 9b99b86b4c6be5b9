#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace mirelo {

// The top-level boxes of an ISO base-media file (ISO/IEC 14496-12 §4.2), walked as the bytes arrive.
// A file is whole when its first box is the file type ("ftyp"), a movie box ("moov") is among them and
// the last box ends exactly at the last byte. A file cut short between two boxes still looks whole to a
// length check of nothing; cut anywhere else, it ends inside a box. Either way a walk catches what a
// missing or lying Content-Length lets through.
class BoxWalk {
public:
    // The box a whole file must hold besides "ftyp": a movie ("moov") for a video or its audio, the
    // metadata ("meta") that lists the items of a HEIF still image, which has no movie.
    enum class Needs { Movie, Metadata };

    // `total` is the whole file's size when known, -1 otherwise: a box that would end past it is refused
    // as soon as its header is in, and a last box "to the end of the file" (size 0) needs it.
    explicit BoxWalk(qint64 total = -1, Needs needs = Needs::Movie) : m_total(total), m_needs(needs) {}

    // The next bytes of the file. False when they cannot belong to a well-formed file, with why in
    // `error`; the walk then takes nothing more.
    bool Feed(QByteArrayView bytes, QString* error = nullptr);
    // After the last byte: true when the walk ended exactly at the end of a box, with "ftyp" first and the
    // needed box ("moov" or "meta") seen.
    bool Finish(QString* error = nullptr) const;

    // Bytes from here to the end of the current box, which a walk over bytes already checked elsewhere
    // may Skip; 0 where a box header is due.
    qint64 InBox() const;
    // Passes over `count` bytes of the current box unread; false when that goes past its end.
    bool Skip(qint64 count);

    qint64 Position() const { return m_position; }
    qint64 Total() const { return m_total; }
    // True once the first box header has come and it is "ftyp".
    bool StartedAsVideo() const { return m_boxes > 0; }

private:
    bool TakeHeader(QString* error);
    bool Refuse(const QString& why, QString* error);
    QString Broken() const;

    qint64 m_total;
    Needs m_needs;
    qint64 m_position = 0; // bytes fed
    qint64 m_boxStart = 0; // where the current box began
    qint64 m_boxEnd = 0;   // where it ends; with m_header non-empty or at m_position: a header is due
    QByteArray m_header;   // a box header being gathered
    QByteArray m_lastType; // of the current box
    int m_boxes = 0;       // headers read
    bool m_toEnd = false;  // the current box runs to the end of the file
    bool m_sawNeeded = false;
    bool m_broken = false;
};

} // namespace mirelo
