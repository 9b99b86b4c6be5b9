#include "job/VideoCheck.h"

#include "text/ErrorOut.h"

#include <QByteArray>
#include <QtEndian>
#include <array>

namespace mirelo {

namespace {

QString AnsweredWith(const QString& what) {
    return u"the file host answered with %1, not a video"_qs.arg(what);
}

// Box types that can stand first in an MP4 file: the file type (or a segment's), the movie or its
// data, padding, progressive download information, a segment index or fragment, a vendor's own box.
constexpr std::array<const char*, 12> FirstBoxTypes = {"ftyp", "styp", "moov", "mdat", "free", "skip",
                                                       "wide", "pdin", "sidx", "moof", "uuid", "meta"};

// What the first bytes look like when they are no video.
QString DescribeStart(QByteArrayView bytes) {
    qsizetype i = 0;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    if (i < bytes.size() && bytes[i] == '<')
        return AnsweredWith(u"an HTML page"_qs);
    if (i < bytes.size() && (bytes[i] == '{' || bytes[i] == '['))
        return AnsweredWith(u"a JSON document"_qs);
    return u"the file host sent no video (it starts with %1)"_qs.arg(QString::fromLatin1(
        bytes.first(std::min<qsizetype>(bytes.size(), BoxHeaderBytes)).toByteArray().toHex(' ')));
}

} // namespace

bool CheckVideoType(QByteArrayView contentType, QString* error) {
    const QByteArray type =
        contentType.first(contentType.indexOf(';') < 0 ? contentType.size() : contentType.indexOf(';'))
            .trimmed()
            .toByteArray()
            .toLower();
    if (type == "text/html" || type == "application/xhtml+xml")
        return Fail(error, AnsweredWith(u"an HTML page"_qs));
    if (type == "application/json" || type.endsWith("+json"))
        return Fail(error, AnsweredWith(u"a JSON document"_qs));
    if (type == "application/xml" || type.endsWith("+xml"))
        return Fail(error, AnsweredWith(u"an XML document"_qs));
    if (type.startsWith("text/"))
        return Fail(error, AnsweredWith(u"text (%1)"_qs.arg(QString::fromLatin1(type))));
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
        return Fail(error, DescribeStart(firstBytes));
    return true;
}

} // namespace mirelo
