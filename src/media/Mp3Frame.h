#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

// The 4-byte header of an MPEG-1/2/2.5 audio frame (ISO/IEC 11172-3 §2.4.2.3, ISO/IEC 13818-3, and
// MPEG 2.5's lower rates), as MP3 files are cut into. A file holds no index of its frames: each header is
// the only thing that says where the next frame starts.
namespace mirelo {

inline constexpr qsizetype Mp3HeaderBytes = 4;
// An ID3v2 tag's header (id3.org, ID3v2.4 §3.1): "ID3", version, revision, flags, a syncsafe size.
inline constexpr qsizetype Id3HeaderBytes = 10;

struct Mp3Frame {
    int version = 0;    // 1, 2, or 25 for MPEG 2.5
    int layer = 0;      // 1, 2 or 3
    int sampleRate = 0; // Hz
    qint64 length = 0;  // of the whole frame, header included
    bool mono = false;  // channel mode 3: one channel, so less side information

    // Frames of one stream share version, layer and sample rate.
    bool SameStream(const Mp3Frame& other) const {
        return version == other.version && layer == other.layer && sampleRate == other.sampleRate;
    }
};

// The frame whose header the first Mp3HeaderBytes of `bytes` are; no value when they are none, or one
// whose length cannot be told (the free bit rate), or fewer than 4.
std::optional<Mp3Frame> ReadMp3Frame(QByteArrayView bytes);

// The whole size of the ID3v2 tag the first Id3HeaderBytes of `bytes` start (header, body and footer);
// no value when they start none.
std::optional<qint64> ReadId3Size(QByteArrayView bytes);

// What a Xing or Info header in a file's first frame counts (LAME's and ffmpeg's way: the frames after
// the header's own, and the bytes of all frames, its own included); a count the header leaves out is -1.
struct XingCounts {
    qint64 frames = -1;
    qint64 bytes = -1;
};

// Bytes of a first frame that hold its Xing or Info header's counts, at most.
inline constexpr qsizetype XingReach = 4 + 32 + 16;

// The counts of the Xing or Info header in `frame` (the first bytes of a Layer III frame, up to
// XingReach); none when it holds none.
std::optional<XingCounts> ReadXingCounts(QByteArrayView frame);

} // namespace mirelo
