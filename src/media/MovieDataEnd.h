#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

// Where the media data of a progressive MP4 (or M4A) file ends, by its movie box alone: a file whose
// length nobody announced is whole only when every byte its tables name came. A cut between two
// top-level boxes leaves a well-formed file; only the tables tell it.
namespace mirelo {

// The end (as a byte offset in the file) of the furthest chunk that the sample tables of the movie
// box's tracks name (ISO/IEC 14496-12 §8.7: "stco"/"co64" place the chunks, "stsc" counts their
// samples, "stsz"/"stz2" size them). `movieBody` is the movie box without its header. No value, with why
// in `error`, when the movie is fragmented ("mvex": its samples are in the fragments that follow, which
// no table counts), when no track has samples, or when a track's tables are damaged or disagree.
std::optional<qint64> MovieDataEnd(QByteArrayView movieBody, QString* error = nullptr);

} // namespace mirelo
