// The media walks on arbitrary bytes, fed whole and in pieces: no crash, no hang, no memory that grows
// with what a header claims, and the same verdict however the bytes are split.
#include "media/MediaWalk.h"

#include <QByteArrayView>
#include <cstdint>
#include <cstdlib>

using namespace mirelo;

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

struct Verdict {
    bool fed = true;
    bool whole = false;
    bool showsEnd = false; // without a length: the file's own account of its end
    bool couldEnd = false;
    MediaFormat format = MediaFormat::Unknown;
};

Verdict Walk(MediaFamily family, qint64 total, QByteArrayView bytes, qsizetype piece) {
    MediaWalk walk(family, total);
    Verdict verdict;
    for (qsizetype at = 0; verdict.fed && at < bytes.size(); at += piece)
        verdict.fed = walk.Feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    verdict.whole = verdict.fed && walk.Finish();
    verdict.showsEnd = verdict.fed && walk.ShowsItsEnd();
    verdict.couldEnd = verdict.fed && walk.CouldEndHere();
    verdict.format = walk.Format();
    // Showing its end is more than being whole, and a whole file is whole at its own length.
    Check(!verdict.showsEnd || verdict.whole);
    Check(!verdict.whole || verdict.couldEnd);
    // A refused walk stays refused.
    if (!verdict.fed)
        Check(!walk.Feed(bytes) && !walk.Finish());
    return verdict;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte chooses the family, whether the length is announced and the piece size.
    const auto control = static_cast<quint8>(data[0]);
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const MediaFamily family = control % 3 == 0   ? MediaFamily::Image
                               : control % 3 == 1 ? MediaFamily::Audio
                                                  : MediaFamily::Video;
    const qint64 total = (control & 4) ? bytes.size() : -1;
    const qsizetype piece = 1 + (control >> 3);
    const Verdict whole = Walk(family, total, bytes, std::max<qsizetype>(bytes.size(), 1));
    const Verdict split = Walk(family, total, bytes, piece);
    Check(whole.fed == split.fed && whole.whole == split.whole && whole.format == split.format &&
          whole.showsEnd == split.showsEnd && whole.couldEnd == split.couldEnd);
    // A whole file is of the family, and one byte less of it is not whole once its length is announced.
    if (whole.whole) {
        Check(whole.format != MediaFormat::Unknown);
        if (total >= 0)
            Check(!Walk(family, total, bytes.first(bytes.size() - 1), piece).whole);
    }
    return 0;
}
