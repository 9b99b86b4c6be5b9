#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <random>

// Videos for tests and benchmarks, and reading back what a job saved.
namespace mirelo::test {

// The 8-byte header of a box of ISO base media (ISO/IEC 14496-12 §4.2): a 32-bit size, then the type.
inline QByteArray Mp4BoxHeader(const char* type, quint32 size) {
    QByteArray header;
    for (int shift = 24; shift >= 0; shift -= 8)
        header.append(static_cast<char>((size >> shift) & 0xff));
    header.append(type, 4);
    return header;
}

// A whole box of `size` bytes, `payload` repeated or cut to fill it.
inline QByteArray Mp4Box(const char* type, quint32 size, const QByteArray& payload = QByteArray(1, '\0')) {
    QByteArray box = Mp4BoxHeader(type, size);
    box.reserve(size);
    while (box.size() < static_cast<qsizetype>(size))
        box.append(payload.first(std::min(payload.size(), static_cast<qsizetype>(size) - box.size())));
    return box;
}

// A well-formed MP4 file of exactly `size` bytes (at least 104): a file-type box, a small movie box and a
// media-data box holding the rest. The bytes after the headers never repeat, so a shifted, spliced or
// truncated copy never compares equal.
inline QByteArray MakeVideo(qsizetype size, unsigned seed) {
    QByteArray video("\x00\x00\x00\x20"
                     "ftypisom\x00\x00\x02\x00isomiso2avc1mp41",
                     32);
    std::mt19937 random(seed);
    const auto randomBytes = [&random](qsizetype count) {
        QByteArray bytes;
        bytes.reserve(count);
        while (bytes.size() < count)
            bytes.append(static_cast<char>(random() & 0xff));
        return bytes;
    };
    video.reserve(size);
    video.append(Mp4Box("moov", 64, randomBytes(56)));
    const qsizetype mdat = std::max<qsizetype>(size - video.size(), 8);
    video.append(Mp4BoxHeader("mdat", static_cast<quint32>(mdat)));
    video.append(randomBytes(mdat - 8));
    video.truncate(size);
    return video;
}

// The hidden part file a download of `id` into "<id>.mp4" leaves while it is under way or interrupted.
inline QString PartNameOf(const QByteArray& id) {
    return u'.' + QString::fromLatin1(id) + u".mp4.part"_qs;
}

// The file's bytes, or "<no file>".
inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

} // namespace mirelo::test
