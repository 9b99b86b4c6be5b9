#include "media/MediaCheck.h"

#include "text/ErrorOut.h"

#include <QByteArray>
#include <QtEndian>
#include <array>

namespace mirelo {

namespace {

QString Noun(MediaFamily family) {
    switch (family) {
    case MediaFamily::Image:
        return u"an image"_qs;
    case MediaFamily::Audio:
        return u"an audio file"_qs;
    case MediaFamily::Video:
        break;
    }
    return u"a video"_qs;
}

QString AnsweredWith(const QString& what, MediaFamily family = MediaFamily::Video) {
    return u"the file host answered with %1, not %2"_qs.arg(what, Noun(family));
}

QString FormatName(MediaFormat format) {
    switch (format) {
    case MediaFormat::Mp4:
        return u"an MP4 video"_qs;
    case MediaFormat::Jpeg:
        return u"a JPEG image"_qs;
    case MediaFormat::Png:
        return u"a PNG image"_qs;
    case MediaFormat::Webp:
        return u"a WebP image"_qs;
    case MediaFormat::Heic:
        return u"a HEIC image"_qs;
    case MediaFormat::Mp3:
        return u"an MP3 file"_qs;
    case MediaFormat::M4a:
        return u"an MP4 file"_qs; // audio or not: its brands are too loose to tell
    case MediaFormat::Unknown:
        break;
    }
    return {};
}

// Box types that can stand first in an MP4 file: the file type (or a segment's), the movie or its
// data, padding, progressive download information, a segment index or fragment, a vendor's own box.
constexpr std::array<const char*, 12> FirstBoxTypes = {"ftyp", "styp", "moov", "mdat", "free", "skip",
                                                       "wide", "pdin", "sidx", "moof", "uuid", "meta"};

} // namespace

QString DescribeNonMedia(QByteArrayView bytes, MediaFamily family) {
    qsizetype i = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    if (i < bytes.size() && bytes[i] == '<')
        return AnsweredWith(u"an HTML page"_qs, family);
    if (i < bytes.size() && (bytes[i] == '{' || bytes[i] == '['))
        return AnsweredWith(u"a JSON document"_qs, family);
    // An image where music was due is a mix-up of addresses worth naming. A video's start is too loose
    // a sign (any box header) to name for the other families.
    for (const MediaFamily other : {MediaFamily::Image, MediaFamily::Audio}) {
        const MediaFormat format = other == family ? MediaFormat::Unknown : SniffFormat(bytes, other);
        if (format != MediaFormat::Unknown)
            return AnsweredWith(FormatName(format), family);
    }
    const QString noun = Noun(family);
    return u"the file host sent no %1 (it starts with %2)"_qs.arg(
        noun.mid(noun.indexOf(u' ') + 1),
        QString::fromLatin1(
            bytes.first(std::min<qsizetype>(bytes.size(), BoxHeaderBytes)).toByteArray().toHex(' ')));
}

bool CheckVideoType(QByteArrayView contentType, QString* error) {
    return CheckMediaType(contentType, MediaFamily::Video, error);
}

bool CheckMediaType(QByteArrayView contentType, MediaFamily family, QString* error) {
    const QByteArray type =
        contentType.first(contentType.indexOf(';') < 0 ? contentType.size() : contentType.indexOf(';'))
            .trimmed()
            .toByteArray()
            .toLower();
    if (type == "text/html" || type == "application/xhtml+xml")
        return Fail(error, AnsweredWith(u"an HTML page"_qs, family));
    if (type == "application/json" || type.endsWith("+json"))
        return Fail(error, AnsweredWith(u"a JSON document"_qs, family));
    if (type == "application/xml" || type.endsWith("+xml"))
        return Fail(error, AnsweredWith(u"an XML document"_qs, family));
    if (type.startsWith("text/"))
        return Fail(error, AnsweredWith(u"text (%1)"_qs.arg(QString::fromLatin1(type)), family));
    return true;
}

bool CheckVideoStart(QByteArrayView firstBytes, QString* error) {
    if (firstBytes.isEmpty())
        return Fail(error, u"the file host sent no bytes"_qs);
    if (firstBytes.size() < BoxHeaderBytes)
        return Fail(error, u"the file host sent only %1 bytes, no video"_qs.arg(firstBytes.size()));
    // Size 0 runs to the end of the file and 1 announces a 64-bit size; otherwise the header counts.
    const quint32 size = qFromBigEndian<quint32>(firstBytes.data());
    const QByteArrayView type = firstBytes.sliced(4, 4);
    bool known = false;
    for (const char* first : FirstBoxTypes)
        known = known || type == QByteArrayView(first);
    if (!known || (size > 1 && size < BoxHeaderBytes))
        return Fail(error, DescribeNonMedia(firstBytes, MediaFamily::Video));
    return true;
}

} // namespace mirelo
