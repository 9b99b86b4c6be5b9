#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <random>

// Videos for tests and benchmarks, and reading back what a job saved.
namespace mirelo::test {

// Bytes that start like an MP4 (a file-type box) and then never repeat, so a shifted or truncated copy
// never compares equal.
inline QByteArray MakeVideo(qsizetype size, unsigned seed) {
    QByteArray video("\x00\x00\x00\x20"
                     "ftypisom\x00\x00\x02\x00isomiso2avc1mp41",
                     32);
    std::mt19937 random(seed);
    video.reserve(size);
    while (video.size() < size)
        video.append(static_cast<char>(random() & 0xff));
    video.truncate(size);
    return video;
}

// The file's bytes, or "<no file>".
inline QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

} // namespace mirelo::test
