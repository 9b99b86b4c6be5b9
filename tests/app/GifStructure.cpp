/*
 * Reads a GIF byte by byte into a GifStructure and unpacks the pixels of each frame to colour
 * indices, so that tests can look at the file's inner layout. ReadGif moves one Cursor forward
 * through signature, logical screen, optional global table and then block after block until the
 * trailer. A graphic control extension comes before its image, so its values wait in `pending`
 * until the image block takes them. Compressed data is first joined by SubBlocks and then expanded
 * by Decode. Failures return nullopt, with the reason written to `error`.
 */
#include "GifStructure.h"

#include <array>
#include <vector>

namespace mirelo::test {

namespace {

// Keeps a reference, not a copy, so the byte array must outlive the cursor.
class Cursor {
public:
    explicit Cursor(const QByteArray& data) : m_data(data) {}
    bool Has(qsizetype n) const { return m_pos + n <= m_data.size(); }
    // Gives 0 to 255, or -1 at the end of the data. The cast keeps a 0xFF byte at 255 so that it
    // cannot be taken for the end.
    int Byte() { return Has(1) ? static_cast<unsigned char>(m_data[m_pos++]) : -1; }
    // Low byte first: 0x18 0x01 gives 280. Two separate statements fix the order of the reads.
    int Word() {
        const int lo = Byte();
        const int hi = Byte();
        return lo < 0 || hi < 0 ? -1 : lo | (hi << 8);
    }
    QByteArray Bytes(qsizetype n) {
        const QByteArray out = m_data.mid(m_pos, n);
        // Moves on by the full `n` even if fewer bytes were left; after that Byte returns -1.
        m_pos += n;
        return out;
    }
    // The data sub-blocks up to their terminator, joined.
    std::optional<QByteArray> SubBlocks() {
        QByteArray out;
        for (;;) {
            const int size = Byte();
            // Data that ends inside a block, or before the zero length, gives nullopt and not the
            // part read so far.
            if (size < 0 || !Has(size)) {
                return std::nullopt;
            }
            if (size == 0) {
                return out;
            }
            out += Bytes(size);
        }
    }

private:
    const QByteArray& m_data;
    qsizetype m_pos = 0;
};

// GIF's LZW with variable code width, codes least significant bit first.
std::optional<QByteArray> Decode(const QByteArray& data, int minimumCodeSize, qsizetype pixels) {
    // With a minimum code size of 2, the colours are codes 0 to 3, clear is 4, end is 5 and codes
    // start 3 bits wide.
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    std::vector<QByteArray> table;
    auto reset = [&] {
        // Clear and end get empty placeholder entries, so that a code is also its index in the
        // table.
        table.assign(static_cast<size_t>(end + 1), QByteArray());
        for (int i = 0; i < clear; ++i) {
            table[static_cast<size_t>(i)] = QByteArray(1, static_cast<char>(i));
        }
    };
    reset();
    int width = minimumCodeSize + 1;
    QByteArray out;
    QByteArray previous;
    qsizetype bit = 0;
    const qsizetype bits = data.size() * 8;
    while (bit + width <= bits) {
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit) {
            // With 3-bit codes, the byte 0x8C yields 4 first and then 1.
            code |= ((static_cast<unsigned char>(data[bit / 8]) >> (bit % 8)) & 1) << i;
        }
        if (code == clear) {
            reset();
            width = minimumCodeSize + 1;
            // The first code after a clear has no predecessor and must not add a table entry.
            previous.clear();
            continue;
        }
        if (code == end) {
            return out.size() == pixels ? std::optional(out) : std::nullopt;
        }
        QByteArray entry;
        if (code < static_cast<int>(table.size())) {
            entry = table[static_cast<size_t>(code)];
        } else if (code == static_cast<int>(table.size()) && !previous.isEmpty()) {
            // The code names the entry that is only about to be added. It must be the previous
            // string plus its own first index: after "ab" it stands for "aba".
            entry = previous + previous.left(1);
        } else {
            return std::nullopt;
        }
        out += entry;
        if (!previous.isEmpty() && table.size() < 4096) {
            table.push_back(previous + entry.left(1));
        }
        // The width grows as soon as the table fills the current range, for example from 3 to 4
        // bits at 8 entries, and stays at 12.
        if (static_cast<int>(table.size()) == (1 << width) && width < 12) {
            ++width;
        }
        previous = entry;
    }
    return std::nullopt; // no end code
}

} // namespace

std::optional<GifStructure> ReadGif(const QByteArray& data, QString* error) {
    // `error` is written through unchecked, so callers must pass a valid pointer.
    auto fail = [error](const QString& why) {
        *error = why;
        return std::nullopt;
    };
    Cursor in(data);
    GifStructure gif;
    gif.version = in.Bytes(6);
    if (gif.version != "GIF89a" && gif.version != "GIF87a") {
        return fail(u"no GIF signature"_qs);
    }
    gif.width = in.Word();
    gif.height = in.Word();
    const int flags = in.Byte();
    in.Byte(); // background colour
    in.Byte(); // aspect ratio
    // Reads go in order, so if width or height ran out, this byte did too.
    if (flags < 0) {
        return fail(u"logical screen cut short"_qs);
    }
    if (flags & 0x80) {
        // The low three bits hold the exponent less one: 7 gives 256 colours, or 768 bytes.
        gif.globalTableSize = 1 << ((flags & 7) + 1);
        if (!in.Has(3 * gif.globalTableSize)) {
            return fail(u"global table cut short"_qs);
        }
        in.Bytes(3 * gif.globalTableSize);
    }
    GifFrame pending;
    bool control = false;
    for (;;) {
        const int introducer = in.Byte();
        if (introducer == 0x3B) {
            break;
        }
        if (introducer == 0x21) {
            const int label = in.Byte();
            if (label == 0xF9) {
                if (in.Byte() != 4) {
                    return fail(u"graphic control extension of the wrong size"_qs);
                }
                const int packed = in.Byte();
                // A packed byte of 0x05 means disposal 1 with the transparent flag set.
                pending.disposal = (packed >> 2) & 7;
                pending.transparentFlag = (packed & 1) != 0;
                pending.delay = in.Word();
                pending.transparentIndex = in.Byte();
                if (in.Byte() != 0) {
                    return fail(u"graphic control extension without terminator"_qs);
                }
                control = true;
                continue;
            }
            const std::optional<QByteArray> body = in.SubBlocks();
            if (!body) {
                return fail(u"extension cut short"_qs);
            }
            // SubBlocks has joined the 11-byte identifier and the 3-byte block after it, hence 14
            // bytes, with the loop count in the last two, low byte first.
            if (label == 0xFF && body->startsWith("NETSCAPE2.0") && body->size() == 14 && (*body)[11] == 1) {
                gif.loopCount =
                    static_cast<unsigned char>((*body)[12]) | (static_cast<unsigned char>((*body)[13]) << 8);
            }
            continue;
        }
        if (introducer != 0x2C) {
            return fail(u"unknown block 0x%1"_qs.arg(introducer, 2, 16, QLatin1Char('0')));
        }
        // Stricter than the format, where this extension is optional.
        if (!control) {
            return fail(u"frame %1 has no graphic control extension"_qs.arg(gif.frames.size()));
        }
        GifFrame frame = pending;
        frame.left = in.Word();
        frame.top = in.Word();
        frame.width = in.Word();
        frame.height = in.Word();
        const int packed = in.Byte();
        frame.localTable = (packed & 0x80) != 0;
        frame.interlaced = (packed & 0x40) != 0;
        if (frame.localTable) {
            in.Bytes(3 * (1 << ((packed & 7) + 1)));
        }
        frame.lzwMinimumCodeSize = in.Byte();
        const std::optional<QByteArray> compressed = in.SubBlocks();
        if (!compressed) {
            return fail(u"frame %1 cut short"_qs.arg(gif.frames.size()));
        }
        // Widened before multiplying, since two 16-bit sides can exceed an int.
        const std::optional<QByteArray> indices =
            Decode(*compressed, frame.lzwMinimumCodeSize, qsizetype(frame.width) * frame.height);
        if (!indices) {
            return fail(u"frame %1 does not decode to its size"_qs.arg(gif.frames.size()));
        }
        frame.indices = *indices;
        gif.frames.append(frame);
        // Cleared so that delay and transparency do not carry over to the next frame, which must
        // bring its own extension.
        pending = GifFrame();
        control = false;
    }
    return gif;
}

} // namespace mirelo::test
