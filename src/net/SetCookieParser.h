#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <optional>

namespace mirelo {

// One Set-Cookie header value taken apart by RFC 6265 §5.2. Attributes that occur more than once
// keep their last valid occurrence, as the storage model reads "the last attribute" of each kind.
struct SetCookieFields {
    QByteArray name;
    QByteArray value;
    std::optional<qint64> maxAge;     // seconds; <= 0 means "expire now"
    std::optional<QDateTime> expires; // UTC
    std::optional<QByteArray> domain; // leading dot removed, lower case; never empty
    std::optional<QByteArray> path;   // starts with "/"; absent means the default path
    bool secure = false;
    bool httpOnly = false;
};

// No value when the header sets no cookie (no "=" in the name-value pair, or an empty name).
std::optional<SetCookieFields> ParseSetCookie(QByteArrayView headerValue);

} // namespace mirelo
