/*
 * Judges an open file by its structure. IsWholeFile takes the size once from fstat and passes it
 * to one of two loops, which read at explicit offsets and feed a walker up to that size. A refused
 * Feed ends the check early; otherwise the walker's Finish decides.
 */
#include "save/WholeFile.h"

#include "media/BoxWalk.h"
#include "media/MediaWalk.h"
#include "save/FileWrite.h"
#include "text/ErrorOut.h"

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace mirelo {

namespace {

// The most a box header takes (a 64-bit size), and the piece an image or music is read in.
constexpr qint64 BoxHeaderRead = 16;
constexpr qint64 ReadPiece = 64 * 1024;

bool WholeVideo(int fd, qint64 size, QString* error) {
    BoxWalk walk(size);
    char header[BoxHeaderRead];
    while (walk.Position() < size) {
        // Cut to what the file has left, so a box claiming more than that is passed over only to
        // the end, where the loop stops and Finish decides.
        const qint64 skip = std::min(walk.InBox(), size - walk.Position());
        if (skip > 0) {
            walk.Skip(skip);
            continue;
        }
        const qint64 got =
            ReadFullyAt(fd, header, std::min(BoxHeaderRead, size - walk.Position()), walk.Position());
        // Without bytes the position would not move and the loop would not end.
        if (got <= 0)
            return Fail(error, u"the file cannot be read"_qs);
        if (!walk.Feed(QByteArrayView(header, got), error))
            return false;
    }
    return walk.Finish(error);
}

bool WholeWalked(int fd, qint64 size, MediaFamily family, QString* error) {
    MediaWalk walk(family, size);
    QByteArray piece(static_cast<qsizetype>(std::min(ReadPiece, size)), '\0');
    for (qint64 at = 0; at < size;) {
        // The last piece is shorter: 150,000 bytes are asked for as 65,536, 65,536 and 18,928.
        const qint64 got = ReadFullyAt(fd, piece.data(), std::min<qint64>(piece.size(), size - at), at);
        if (got <= 0)
            return Fail(error, u"the file cannot be read"_qs);
        if (!walk.Feed(QByteArrayView(piece.constData(), got), error))
            return false;
        at += got;
    }
    return walk.Finish(error);
}

} // namespace

bool IsWholeFile(int fd, MediaFamily family, QString* error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return Fail(error, u"not a regular file"_qs);
    // At size 0 neither loop would run, so emptiness gets its own reason here.
    if (info.st_size <= 0)
        return Fail(error, u"the file is empty"_qs);
    return family == MediaFamily::Video ? WholeVideo(fd, info.st_size, error)
                                        : WholeWalked(fd, info.st_size, family, error);
}

} // namespace mirelo
