#include "media/MediaFormat.h"

#include "media/MediaCheck.h"
#include "media/Mp3Frame.h"

#include <QtEndian>
#include <array>

namespace mirelo {

namespace {

constexpr char PngSignature[] = "\x89PNG\r\n\x1a\n";

// Brands of the file-type box (ISO/IEC 14496-12 §4.3) that make a file a HEIF still image or image
// sequence (ISO/IEC 23008-12 Annex B), and those that make it a movie first.
constexpr std::array<const char*, 8> HeifBrands = {"heic", "heix", "heim", "heis",
                                                   "hevc", "hevx", "mif1", "msf1"};
constexpr std::array<const char*, 12> MovieBrands = {"isom", "iso2", "iso4", "iso5", "iso6", "mp41",
                                                     "mp42", "avc1", "M4V ", "qt  ", "dash", "3gp4"};

bool OneOf(QByteArrayView brand, const auto& brands) {
    for (const char* known : brands) {
        if (brand == QByteArrayView(known, 4))
            return true;
    }
    return false;
}

// What a file-type box at the start says, as far as the bytes go.
enum class FileType { None, Heif, Other };

FileType ReadFileType(QByteArrayView bytes) {
    // Size, "ftyp", the major brand, its minor version, then compatible brands to the end of the box.
    if (bytes.size() < 12 || bytes.sliced(4, 4) != "ftyp")
        return FileType::None;
    const quint32 size = qFromBigEndian<quint32>(bytes.data());
    if (size < 16)
        return FileType::None;
    const QByteArrayView major = bytes.sliced(8, 4);
    bool heif = OneOf(major, HeifBrands);
    const qsizetype end = std::min<qsizetype>(bytes.size(), size);
    for (qsizetype at = 16; at + 4 <= end; at += 4)
        heif = heif || OneOf(bytes.sliced(at, 4), HeifBrands);
    return heif && !OneOf(major, MovieBrands) ? FileType::Heif : FileType::Other;
}

MediaFormat SniffImage(QByteArrayView bytes) {
    if (bytes.startsWith("\xff\xd8\xff"))
        return MediaFormat::Jpeg;
    if (bytes.startsWith(QByteArrayView(PngSignature, 8)))
        return MediaFormat::Png;
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == "WEBP")
        return MediaFormat::Webp;
    if (ReadFileType(bytes) == FileType::Heif)
        return MediaFormat::Heic;
    return MediaFormat::Unknown;
}

MediaFormat SniffAudio(QByteArrayView bytes) {
    if (ReadId3Size(bytes) || ReadMp3Frame(bytes))
        return MediaFormat::Mp3;
    // Audio in an MP4 container goes by many brands ("M4A ", "M4B ", "mp42", "isom", "dash"); only a
    // still image's brands rule one out.
    if (ReadFileType(bytes) == FileType::Other)
        return MediaFormat::M4a;
    return MediaFormat::Unknown;
}

} // namespace

MediaFormat SniffFormat(QByteArrayView firstBytes, MediaFamily family) {
    switch (family) {
    case MediaFamily::Video:
        return CheckVideoStart(firstBytes) ? MediaFormat::Mp4 : MediaFormat::Unknown;
    case MediaFamily::Image:
        return SniffImage(firstBytes);
    case MediaFamily::Audio:
        return SniffAudio(firstBytes);
    }
    return MediaFormat::Unknown;
}

QString ExtensionOf(MediaFormat format) {
    switch (format) {
    case MediaFormat::Mp4:
        return u"mp4"_qs;
    case MediaFormat::Jpeg:
        return u"jpg"_qs;
    case MediaFormat::Png:
        return u"png"_qs;
    case MediaFormat::Webp:
        return u"webp"_qs;
    case MediaFormat::Heic:
        return u"heic"_qs;
    case MediaFormat::Mp3:
        return u"mp3"_qs;
    case MediaFormat::M4a:
        return u"m4a"_qs;
    case MediaFormat::Unknown:
        break;
    }
    return {};
}

QStringList ExtensionsOf(MediaFamily family) {
    switch (family) {
    case MediaFamily::Video:
        return {u"mp4"_qs};
    case MediaFamily::Image:
        return {u"jpg"_qs, u"png"_qs, u"webp"_qs, u"heic"_qs};
    case MediaFamily::Audio:
        return {u"mp3"_qs, u"m4a"_qs};
    }
    return {};
}

} // namespace mirelo
