#pragma once

#include "support/VideoBytes.h"

#include <QByteArray>
#include <QtEndian>

// Tiny hand-built files of each format, as small as their structure allows, for the format and walk
// tables. Each builder lays the structure out byte by byte from the format's own documents, not with
// the code under test.
namespace mirelo::test::media {

inline QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

inline QByteArray BigEndian32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray LittleEndian32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// JPEG: SOI, an APP0 segment, a start of scan whose coded data holds a stuffed 0xFF and a restart
// marker, EOI.
inline QByteArray JpegStart() {
    return Bytes({0xff, 0xd8}) + Bytes({0xff, 0xe0, 0x00, 0x10}) + QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14);
}
inline QByteArray JpegScan() {
    return Bytes({0xff, 0xda, 0x00, 0x08, 1, 1, 0, 0, 0x3f, 0}) +
           Bytes({0x12, 0xff, 0x00, 0x34, 0xff, 0xd0, 0x56, 0x78});
}
inline QByteArray JpegEnd() {
    return Bytes({0xff, 0xd9});
}
inline QByteArray Jpeg() {
    return JpegStart() + JpegScan() + JpegEnd();
}

// CRC-32 of PNG, bit by bit (ISO 3309).
inline quint32 Crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return crc ^ 0xffffffffu;
}

inline QByteArray PngChunk(const char* type, const QByteArray& data) {
    const QByteArray typed = QByteArray(type, 4) + data;
    return BigEndian32(static_cast<quint32>(data.size())) + typed + BigEndian32(Crc32(typed));
}
inline QByteArray PngSignature() {
    return QByteArray("\x89PNG\r\n\x1a\n", 8);
}
inline QByteArray PngHeader() {
    return PngChunk("IHDR", BigEndian32(1) + BigEndian32(1) + Bytes({8, 0, 0, 0, 0}));
}
inline QByteArray PngData() {
    return PngChunk("IDAT", Bytes({0x78, 0x9c, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01}));
}
inline QByteArray PngEnd() {
    return PngChunk("IEND", {});
}
inline QByteArray Png() {
    return PngSignature() + PngHeader() + PngData() + PngEnd();
}

// WebP: RIFF header, an odd-sized "VP8L" chunk with its pad byte, an "EXIF" chunk.
inline QByteArray WebpChunk(const char* type, const QByteArray& data) {
    return QByteArray(type, 4) + LittleEndian32(static_cast<quint32>(data.size())) + data +
           (data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}
inline QByteArray WebpChunks() {
    return WebpChunk("VP8L", QByteArray("\x2f\0\0\0\0\x07\0", 7)) + WebpChunk("EXIF", "II*\0");
}
inline QByteArray Webp(const QByteArray& chunks = WebpChunks(), qint64 extraSize = 0) {
    return "RIFF" + LittleEndian32(static_cast<quint32>(4 + chunks.size() + extraSize)) + "WEBP" + chunks;
}

// ISO base media: a file-type box of a major brand and compatible brands.
inline QByteArray FileType(const QByteArray& brands) {
    return Mp4Box("ftyp", static_cast<quint32>(8 + brands.size()), brands);
}
inline QByteArray Heic() {
    return FileType(QByteArray("heic\0\0\0\0mif1heic", 16)) + Mp4Box("meta", 40, "hdlr") +
           Mp4Box("mdat", 60, "hevc");
}
inline QByteArray M4a() {
    return FileType(QByteArray("M4A \0\0\0\0M4A mp42isom", 20)) + Mp4Box("moov", 40, "mvhd") +
           Mp4Box("mdat", 60, "aac ");
}
inline QByteArray Mp4() {
    return FileType(QByteArray("isom\0\0\2\0isomiso2avc1mp41", 24)) + Mp4Box("moov", 40, "mvhd") +
           Mp4Box("mdat", 60, "avc ");
}

// MP3: MPEG-2 layer III at 8 kbit/s and 22050 Hz, 72 × 8000 / 22050 = 26 bytes a frame (27 padded).
inline QByteArray Mp3FrameBytes(bool padded = false) {
    return Bytes({0xff, 0xf3, padded ? 0x12 : 0x10, 0xc4}) + QByteArray(padded ? 23 : 22, 'a');
}
// An ID3v2.3 tag of `body` bytes (a syncsafe size).
inline QByteArray Id3v2(int body = 20) {
    return QByteArray("ID3\3\0\0", 6) + Bytes({0, 0, body >> 7, body & 0x7f}) + QByteArray(body, '\0');
}
inline QByteArray Id3v1() {
    return "TAG" + QByteArray(125, ' ');
}
// An APEv2 tag of one item; `withHeader`: header and footer, else the footer only.
inline QByteArray ApeTag(bool withHeader) {
    const QByteArray item = LittleEndian32(3) + LittleEndian32(0) + QByteArray("Key\0abc", 7);
    const quint32 size = static_cast<quint32>(item.size() + 32); // items and footer
    const auto part = [&](quint32 flags) {
        return "APETAGEX" + LittleEndian32(2000) + LittleEndian32(size) + LittleEndian32(1) +
               LittleEndian32(flags) + QByteArray(8, '\0');
    };
    return (withHeader ? part(0xa0000000u) : QByteArray()) + item + part(withHeader ? 0x80000000u : 0u);
}
inline QByteArray Mp3(int frames = 3) {
    QByteArray file = Id3v2();
    for (int i = 0; i < frames; ++i)
        file += Mp3FrameBytes(i == 1);
    return file;
}

} // namespace mirelo::test::media
