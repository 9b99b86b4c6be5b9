#pragma once

#include "support/VideoBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <initializer_list>
#include <random>

// Small, well-formed image and audio files for tests: every structure a reader walks is right (markers,
// chunk lengths and CRCs, RIFF and box sizes, frame lengths), while the pixels and samples are noise drawn
// from a seed, so two files of different seeds never compare equal. Nothing here is meant to decode to a
// picture or a sound.
namespace mirelo::test {

namespace media_bytes {

inline QByteArray RandomBytes(std::mt19937& random, qsizetype count) {
    QByteArray bytes;
    bytes.reserve(count);
    while (bytes.size() < count)
        bytes.append(static_cast<char>(random() & 0xff));
    return bytes;
}

// The given bytes, each the low 8 bits of its value.
inline QByteArray Bytes(std::initializer_list<quint32> values) {
    QByteArray bytes;
    for (const quint32 value : values)
        bytes.append(static_cast<char>(value & 0xff));
    return bytes;
}

inline QByteArray BigEndian16(quint32 value) {
    return Bytes({value >> 8, value});
}

inline QByteArray BigEndian32(quint32 value) {
    return BigEndian16(value >> 16) + BigEndian16(value & 0xffff);
}

inline QByteArray LittleEndian16(quint32 value) {
    return Bytes({value, value >> 8});
}

inline QByteArray LittleEndian32(quint32 value) {
    return LittleEndian16(value & 0xffff) + LittleEndian16(value >> 16);
}

} // namespace media_bytes

// CRC-32 as PNG (ISO/IEC 15948 annex D) and zlib compute it: reflected polynomial 0xEDB88320.
inline quint32 Crc32(QByteArrayView bytes) {
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// A baseline JPEG (ITU T.81) of exactly `size` bytes (at least 200): SOI, a JFIF APP0, one quantisation
// table, a 3-component SOF0, DC and AC Huffman tables, SOS, entropy-coded noise in which every FF byte is
// followed by a stuffed 00 (so no marker hides in it), and EOI: FF D9 is the last two bytes and nowhere
// else after SOS.
inline QByteArray MakeJpeg(unsigned seed, qsizetype size = 2048) {
    using namespace media_bytes;
    std::mt19937 random(seed);
    const auto segment = [](quint8 marker, const QByteArray& payload) {
        return Bytes({0xff, marker}) + BigEndian16(static_cast<quint32>(payload.size() + 2)) + payload;
    };
    QByteArray jpeg("\xff\xd8", 2);
    jpeg += segment(0xe0, QByteArray("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
    QByteArray quantisation(1, '\0'); // 8-bit precision, table 0
    for (int i = 0; i < 64; ++i)
        quantisation.append(static_cast<char>(1 + random() % 255));
    jpeg += segment(0xdb, quantisation);
    // 8-bit samples, height, width, three components sampled 1×1, all using quantisation table 0.
    jpeg += segment(0xc0, QByteArray(1, '\x08') + BigEndian16(48 + seed % 64) + BigEndian16(64 + seed % 64) +
                              QByteArray("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10));
    // The standard luminance DC table (T.81 K.3.1) and a three-code AC table: 2 codes of 2 bits, 1 of 3.
    jpeg +=
        segment(0xc4, QByteArray("\x00\x00\x01\x05\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00"
                                 "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b",
                                 29) +
                          QByteArray("\x10\x00\x02\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                     "\x01\x02\x00",
                                     20));
    // Every component takes DC table 0 and AC table 0; spectral selection 0–63, no approximation.
    jpeg += segment(0xda, QByteArray("\x03\x01\x00\x02\x00\x03\x00\x00\x3f\x00", 10));
    const qsizetype entropyEnd = std::max<qsizetype>(size, 200) - 2;
    while (jpeg.size() < entropyEnd) {
        const char byte = static_cast<char>(random() & 0xff);
        if (byte != '\xff') {
            jpeg.append(byte);
        } else if (jpeg.size() + 2 <= entropyEnd) {
            jpeg.append("\xff\x00", 2);
        } else {
            jpeg.append('\xfe');
        }
    }
    return jpeg + QByteArray("\xff\xd9", 2);
}

// One PNG chunk: length, type, data and the CRC of type and data.
inline QByteArray PngChunk(const char* type, const QByteArray& data) {
    const QByteArray typed = QByteArray(type, 4) + data;
    return media_bytes::BigEndian32(static_cast<quint32>(data.size())) + typed +
           media_bytes::BigEndian32(Crc32(typed));
}

// A PNG file (ISO/IEC 15948) of exactly `size` bytes (at least 72): the signature, IHDR (8-bit RGB), one
// IDAT holding a zlib header and noise, and IEND, every chunk with its right CRC.
inline QByteArray MakePng(unsigned seed, qsizetype size = 2048) {
    using namespace media_bytes;
    std::mt19937 random(seed);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += PngChunk("IHDR", BigEndian32(64 + seed % 64) + BigEndian32(48 + seed % 64) +
                                QByteArray("\x08\x02\x00\x00\x00", 5));
    // signature 8, IHDR 25, IDAT's own 12, IEND 12
    const qsizetype data = std::max<qsizetype>(size - 57, 15);
    png += PngChunk("IDAT", QByteArray("\x78\x9c", 2) + RandomBytes(random, data - 2));
    return png + PngChunk("IEND", {});
}

// A lossy WebP file (RIFF container, one "VP8 " chunk) of `size` bytes, rounded up to an even number as
// every RIFF file is (at least 64). The RIFF size is the file's size − 8. An odd seed gives the VP8 chunk
// an odd length and the pad byte RIFF then asks for; an even seed an even length without one.
inline QByteArray MakeWebp(unsigned seed, qsizetype size = 2048) {
    using namespace media_bytes;
    std::mt19937 random(seed);
    const qsizetype total = std::max<qsizetype>(size + (size & 1), 64);
    const qsizetype chunk = total - 20 - (seed & 1); // RIFF header 12, chunk header 8, maybe a pad byte
    // A key frame (VP8, RFC 6386 §9.1): frame tag with show_frame set and the first partition's size, the
    // start code, then 14-bit width and height without scaling.
    const quint32 partition = static_cast<quint32>(chunk - 10);
    const quint32 tag = 0x10u | (partition << 5);
    QByteArray frame = Bytes({tag, tag >> 8, tag >> 16}) + QByteArray("\x9d\x01\x2a", 3) +
                       LittleEndian16(64 + seed % 64) + LittleEndian16(48 + seed % 64);
    frame += RandomBytes(random, chunk - frame.size());
    QByteArray webp = "RIFF" + LittleEndian32(static_cast<quint32>(total - 8)) + "WEBP";
    webp += "VP8 " + LittleEndian32(static_cast<quint32>(chunk)) + frame;
    if (chunk & 1)
        webp.append('\0');
    return webp;
}

// A HEIC file (ISO/IEC 23008-12) of exactly `size` bytes (at least 128): an "ftyp" box of major brand
// "heic", a "meta" box with its "pict" handler and primary item, and an "mdat" box holding the rest. The
// top-level boxes end exactly at the last byte.
inline QByteArray MakeHeic(unsigned seed, qsizetype size = 2048) {
    using namespace media_bytes;
    std::mt19937 random(seed);
    QByteArray heic = Mp4BoxHeader("ftyp", 24) + "heic" + BigEndian32(0) + "mif1heic";
    // hdlr: version and flags, pre_defined, handler "pict", three reserved words, an empty name.
    const QByteArray handler = Mp4BoxHeader("hdlr", 33) + BigEndian32(0) + BigEndian32(0) + "pict" +
                               QByteArray(12, '\0') + QByteArray(1, '\0');
    const QByteArray primary = Mp4BoxHeader("pitm", 14) + BigEndian32(0) + BigEndian16(1);
    heic += Mp4BoxHeader("meta", static_cast<quint32>(12 + handler.size() + primary.size())) +
            BigEndian32(0) + handler + primary;
    const qsizetype mdat = std::max<qsizetype>(size - heic.size(), 16);
    heic += Mp4BoxHeader("mdat", static_cast<quint32>(mdat)) + RandomBytes(random, mdat - 8);
    return heic;
}

// The length of an MPEG-1 Layer III frame at 128 kbit/s and 44.1 kHz (ISO/IEC 11172-3): 144 × bit rate ÷
// sample rate bytes, 417, and one more when its padding bit is set.
inline constexpr int Mp3FrameBytes = 144 * 128000 / 44100;

// Whether frame `index` of a 128 kbit/s, 44.1 kHz stream is padded: as an encoder does, so that the
// frames' lengths add up to the true average of 417.96 bytes.
inline bool Mp3FramePadded(int index) {
    const auto end = [](qint64 frames) { return frames * 144 * 128000 / 44100; };
    return end(index + 1) - end(index) > Mp3FrameBytes;
}

// An MP3 file: an ID3v2.3 tag holding a title, then `frames` MPEG-1 Layer III frames at 128 kbit/s,
// 44.1 kHz, joint stereo, without CRC, each as long as its header says (Mp3FrameBytes, + 1 when padded).
inline QByteArray MakeMp3(unsigned seed, int frames = 6) {
    using namespace media_bytes;
    std::mt19937 random(seed);
    const QByteArray title = QByteArray(1, '\0') + "sound " + QByteArray::number(seed); // ISO-8859-1
    const QByteArray frame =
        "TIT2" + BigEndian32(static_cast<quint32>(title.size())) + QByteArray(2, '\0') + title;
    // The tag's size is synchsafe: 7 bits a byte. It is far below 128 here.
    QByteArray mp3 = QByteArray("ID3\x03\x00\x00\x00\x00\x00", 9) + static_cast<char>(frame.size()) + frame;
    for (int i = 0; i < frames; ++i) {
        const bool padded = Mp3FramePadded(i);
        // FF FB: sync, MPEG-1, Layer III, no CRC; 9x: 128 kbit/s, 44.1 kHz, padding bit; 44: joint stereo,
        // original.
        QByteArray header("\xff\xfb", 2);
        header.append(static_cast<char>(0x90 | (padded ? 0x02 : 0x00)));
        header.append('\x44');
        mp3 += header + RandomBytes(random, Mp3FrameBytes + (padded ? 1 : 0) - 4);
    }
    return mp3;
}

// An M4A file (MPEG-4 audio in ISO base media) of exactly `size` bytes (at least 128): an "ftyp" box of major
// brand "M4A ", a small movie box and a media-data box holding the rest.
inline QByteArray MakeM4a(unsigned seed, qsizetype size = 2048) {
    using namespace media_bytes;
    std::mt19937 random(seed);
    QByteArray m4a = Mp4BoxHeader("ftyp", 28) + "M4A " + BigEndian32(0) + "M4A mp42isom";
    m4a += Mp4Box("moov", 64, RandomBytes(random, 56));
    const qsizetype mdat = std::max<qsizetype>(size - m4a.size(), 16);
    m4a += Mp4BoxHeader("mdat", static_cast<quint32>(mdat)) + RandomBytes(random, mdat - 8);
    return m4a;
}

} // namespace mirelo::test
