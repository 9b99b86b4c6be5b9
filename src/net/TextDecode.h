#pragma once

#include <QByteArray>
#include <QString>

namespace mirelo {

// Turns an answer's body into text. In order:
//  1. the charset parameter of Content-Type, when the conversion supports it;
//  2. for HTML and XML answers without a usable charset in the header: a byte order mark, else a
//     charset the document declares in its first 1024 bytes (<?xml ... encoding="..."?>, <meta charset>,
//     <meta http-equiv content="...charset=">);
//  3. ISO-8859-1 for any text/* answer;
//  4. byte for byte (U+0000..U+00FF) for everything else, an unsupported charset included.
// "us-ascii" is read as ISO-8859-1 so that stray 8-bit bytes survive. A UTF-8 or UTF-16 byte order mark
// is dropped; malformed UTF-8 becomes U+FFFD.
QString DecodeBody(const QByteArray& body, const QByteArray& contentType);

} // namespace mirelo
