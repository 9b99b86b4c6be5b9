/*
 * Decodes three fixed layouts from the start of a byte view: an MPEG audio frame header, an ID3v2
 * tag header and the Xing or Info counts inside a first frame. Each reader checks the length
 * before it indexes and returns no value when the bytes do not fit, so a caller can try one after
 * another on the same bytes. The Xing reader builds on the frame reader, whose version and channel
 * mode tell it where to look. No state is kept between calls.
 */
#include "media/Mp3Frame.h"

#include <array>

namespace mirelo {

namespace {

// Bit rates in kbit/s by bit-rate index 1–14 (0 is the free rate, 15 is forbidden).
constexpr std::array<int, 15> Mpeg1Layer1 = {0,   32,  64,  96,  128, 160, 192, 224,
                                             256, 288, 320, 352, 384, 416, 448};
constexpr std::array<int, 15> Mpeg1Layer2 = {0,   32,  48,  56,  64,  80,  96, 112,
                                             128, 160, 192, 224, 256, 320, 384};
constexpr std::array<int, 15> Mpeg1Layer3 = {0,   32,  40,  48,  56,  64,  80, 96,
                                             112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 15> Mpeg2Layer1 = {0,   32,  48,  56,  64,  80,  96, 112,
                                             128, 144, 160, 176, 192, 224, 256};
// Layers II and III share this table for MPEG 2 and 2.5.
constexpr std::array<int, 15> Mpeg2Layer23 = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// Also the base for the other versions: MPEG 2 halves these rates and 2.5 quarters them, so 44100
// becomes 22050 or 11025.
constexpr std::array<int, 3> Mpeg1Rates = {44100, 48000, 32000};

} // namespace

std::optional<Mp3Frame> ReadMp3Frame(QByteArrayView bytes) {
    if (bytes.size() < Mp3HeaderBytes)
        return std::nullopt;
    const auto b = [&bytes](int i) { return static_cast<quint8>(bytes[i]); };
    // 11 bits of frame sync.
    if (b(0) != 0xff || (b(1) & 0xe0) != 0xe0)
        return std::nullopt;
    const int versionBits = (b(1) >> 3) & 3; // 0: 2.5, 1: reserved, 2: 2, 3: 1
    const int layerBits = (b(1) >> 1) & 3;   // 0: reserved, 1: III, 2: II, 3: I
    const int rateIndex = b(2) >> 4;
    const int sampleIndex = (b(2) >> 2) & 3;
    const int padding = (b(2) >> 1) & 1;
    const int emphasis = b(3) & 3;
    // Besides rejecting reserved values, this keeps the lookups below in range: rate index 15 and
    // sample index 3 lie past the ends of their tables. Refusing more patterns also makes it less
    // likely that stray bytes pass for a header.
    if (versionBits == 1 || layerBits == 0 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3 ||
        emphasis == 2)
        return std::nullopt;
    Mp3Frame frame;
    frame.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    frame.layer = 4 - layerBits;
    frame.mono = (b(3) >> 6) == 3;
    frame.sampleRate = Mpeg1Rates[sampleIndex] / (frame.version == 1 ? 1 : frame.version == 2 ? 2 : 4);
    const std::array<int, 15>& rates = frame.version == 1 ? (frame.layer == 1   ? Mpeg1Layer1
                                                             : frame.layer == 2 ? Mpeg1Layer2
                                                                                : Mpeg1Layer3)
                                                          : (frame.layer == 1 ? Mpeg2Layer1 : Mpeg2Layer23);
    const qint64 bitRate = qint64{rates[rateIndex]} * 1000;
    if (frame.layer == 1)
        frame.length = (12 * bitRate / frame.sampleRate + padding) * 4;
    else if (frame.layer == 3 && frame.version != 1)
        frame.length = 72 * bitRate / frame.sampleRate + padding;
    else
        frame.length = 144 * bitRate / frame.sampleRate + padding;
    return frame;
}

std::optional<qint64> ReadId3Size(QByteArrayView bytes) {
    if (bytes.size() < Id3HeaderBytes || !bytes.startsWith("ID3"))
        return std::nullopt;
    const auto b = [&bytes](int i) { return static_cast<quint8>(bytes[i]); };
    // Versions 2.2 to 2.4; the size is four 7-bit bytes ("syncsafe"), so a set high bit is no tag.
    if (b(3) < 2 || b(3) > 4 || b(4) == 0xff)
        return std::nullopt;
    qint64 size = 0;
    // Seven bits per byte, highest first: 00 00 02 01 is 2 * 128 + 1 = 257, which makes a tag of
    // 267 bytes with its header.
    for (int i = 6; i < 10; ++i) {
        if (b(i) & 0x80)
            return std::nullopt;
        size = (size << 7) | b(i);
    }
    // The flag counts as a footer only in version 2.4; the stored size leaves out both header and
    // footer.
    const bool footer = b(3) == 4 && (b(5) & 0x10);
    return Id3HeaderBytes + size + (footer ? Id3HeaderBytes : 0);
}

std::optional<XingCounts> ReadXingCounts(QByteArrayView bytes) {
    const std::optional<Mp3Frame> frame = ReadMp3Frame(bytes);
    if (!frame || frame->layer != 3)
        return std::nullopt;
    // The header stands after the side information, whose size the version and channels give.
    const qsizetype side = frame->version == 1 ? (frame->mono ? 17 : 32) : (frame->mono ? 9 : 17);
    // MPEG 1 stereo puts the tag at byte 36, MPEG 1 mono and MPEG 2 stereo at 21, MPEG 2 mono at
    // 13.
    const qsizetype at = Mp3HeaderBytes + side;
    if (bytes.size() < at + 8)
        return std::nullopt;
    const QByteArrayView tag = bytes.sliced(at, 4);
    if (tag != "Xing" && tag != "Info")
        return std::nullopt;
    const auto big = [&](qsizetype i) {
        return (quint32{static_cast<quint8>(bytes[i])} << 24) |
               (quint32{static_cast<quint8>(bytes[i + 1])} << 16) |
               (quint32{static_cast<quint8>(bytes[i + 2])} << 8) | quint32{static_cast<quint8>(bytes[i + 3])};
    };
    const quint32 flags = big(at + 4);
    XingCounts counts;
    // The optional fields are packed: without a frame count, the byte count takes its place at
    // this position.
    qsizetype next = at + 8;
    if (flags & 1) {
        if (bytes.size() < next + 4)
            return std::nullopt;
        counts.frames = big(next);
        next += 4;
    }
    // A count that is flagged but cut off voids the whole result, whereas one that is not flagged
    // stays -1 for the caller to judge.
    if (flags & 2) {
        if (bytes.size() < next + 4)
            return std::nullopt;
        counts.bytes = big(next);
    }
    return counts;
}

} // namespace mirelo
