#pragma once

#include "support/TestFiles.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

// The small files real encoders wrote (tests/data/media/, made by make_media.sh there), and the cuts a
// body without a length can end at without looking cut: after whole top-level boxes, after whole MP3
// frames.
namespace mirelo::test {

inline QByteArray RealMedia(const char* name) {
    return ReadBytes(QStringLiteral(MIRELO_TESTDATA "/media/") + QString::fromLatin1(name));
}

// The first `count` top-level boxes of an ISO base-media file (32-bit sizes, as the samples have).
inline QByteArray FirstBoxes(const QByteArray& file, int count) {
    qsizetype end = 0;
    for (int i = 0; i < count && end + 8 <= file.size(); ++i)
        end += qFromBigEndian<quint32>(file.constData() + end);
    return file.first(std::min(end, file.size()));
}

// An MP3 file up to the end of its `count`th frame after a leading ID3v2 tag: MPEG-1 Layer III at
// 44.1 kHz and MPEG-2 Layer III at 22.05 kHz, as the samples are.
inline QByteArray FirstFrames(const QByteArray& file, int count) {
    qsizetype at = 0;
    if (file.startsWith("ID3"))
        at =
            10 + ((file[6] & 0x7f) << 21 | (file[7] & 0x7f) << 14 | (file[8] & 0x7f) << 7 | (file[9] & 0x7f));
    static const int Mpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int Mpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    for (int i = 0; i < count && at + 4 <= file.size(); ++i) {
        const auto b1 = static_cast<quint8>(file[at + 1]);
        const auto b2 = static_cast<quint8>(file[at + 2]);
        const bool mpeg1 = ((b1 >> 3) & 3) == 3;
        const int rate = mpeg1 ? 44100 : 22050;
        const int bitRate = (mpeg1 ? Mpeg1 : Mpeg2)[b2 >> 4] * 1000;
        at += (mpeg1 ? 144 : 72) * bitRate / rate + ((b2 >> 1) & 1);
    }
    return file.first(std::min(at, file.size()));
}

} // namespace mirelo::test
