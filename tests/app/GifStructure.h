#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace mirelo::test {

// What a GIF stream says about itself, block by block, with every frame's pixels decoded.
struct GifFrame {
    int disposal = 0;
    bool transparentFlag = false;
    int transparentIndex = -1;
    int delay = 0; // 1/100 s
    int left = 0, top = 0, width = 0, height = 0;
    bool localTable = false;
    bool interlaced = false;
    int lzwMinimumCodeSize = 0;
    QByteArray indices; // one colour index per pixel
};

struct GifStructure {
    QByteArray version; // "GIF89a"
    int width = 0, height = 0;
    int globalTableSize = 0;      // entries; 0 without a global table
    std::optional<int> loopCount; // from NETSCAPE2.0
    QList<GifFrame> frames;
};

// Nothing and a reason when the stream breaks the format.
std::optional<GifStructure> ReadGif(const QByteArray& data, QString* error);

} // namespace mirelo::test
