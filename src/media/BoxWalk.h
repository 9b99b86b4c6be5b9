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
//
// Without a total, a cut between two boxes is caught by what the file says of itself: the walk then keeps
// the box that says it (the movie, or a HEIF image's metadata), up to MaxKeptBoxBytes, and ShowsItsEnd
// reads it at the end.
class BoxWalk {
public:
    // The box a whole file must hold besides "ftyp": a movie ("moov") for a video or its audio, the
    // metadata ("meta") that lists the items of a HEIF still image, which has no movie.
    enum class Needs { Movie, Metadata };

    // The movie box of a video of hours holds a few MiB of tables; one larger than this is not kept, and
    // a file that needs it to show its end is refused.
    static constexpr qint64 MaxKeptBoxBytes = 16 * 1024 * 1024;

    // `total` is the whole file's size when known, -1 otherwise: a box that would end past it is refused
    // as soon as its header is in, and a last box "to the end of the file" (size 0) needs it.
    explicit BoxWalk(qint64 total = -1, Needs needs = Needs::Movie) : m_total(total), m_needs(needs) {}

    // The next bytes of the file. False when they cannot belong to a well-formed file, with why in
    // `error`; the walk then takes nothing more.
    bool Feed(QByteArrayView bytes, QString* error = nullptr);
    // After the last byte: true when the walk ended exactly at the end of a box, with "ftyp" first and the
    // needed box ("moov" or "meta") seen.
    bool Finish(QString* error = nullptr) const;
    // After Finish, for a file whose total was never known: true when the kept box shows that the file
    // ends here: every chunk the movie's sample tables name (MovieDataEnd), or every extent the metadata's
    // item locations name (ItemDataEnd), ends within the bytes fed. A fragmented movie names no end and is
    // refused. Always true once a total is known.
    bool ShowsItsEnd(QString* error = nullptr) const;
    // The whole file's size, learnt after the walk began without it (the file host confirmed it, or
    // resumed the file): false when the bytes walked already claim to go past it.
    bool LearnTotal(qint64 total);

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
    bool m_fragments = false; // a movie fragment ("moof") came
    // Without a total: the first needed box's body, while m_keepLeft of it is still to come.
    QByteArray m_kept;
    qint64 m_keepLeft = 0;
    bool m_keeping = false;  // the needed box came and is kept
    bool m_tooLarge = false; // the needed box came but was larger than MaxKeptBoxBytes
};

} // namespace mirelo
