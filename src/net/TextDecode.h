#pragma once

#include <QByteArray>
#include <QString>

namespace mirelo {

// Turns an answer's body into text: the charset of Content-Type, else one the HTML/XML document
// declares, else ISO-8859-1 for text/*, else byte for byte (U+0000..U+00FF). An unsupported charset
// is read byte for byte too.
QString DecodeBody(const QByteArray& body, const QByteArray& contentType);

} // namespace mirelo
