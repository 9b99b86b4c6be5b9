#pragma once

#include "net/CookieStore.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// A Netscape cookies.txt, as browsers' export add-ons and curl write it: one cookie per line, seven fields
// separated by tabs (domain, include subdomains, path, secure, expiry, name, value), "#" comments, and a
// "#HttpOnly_" prefix on the domain of an HttpOnly cookie. Read only: the file is never written.
namespace mirelo {

// Files of cookies are a few kilobytes; this bounds what is read of a wrong file.
inline constexpr qint64 MaxCookiesFileBytes = 4 * 1024 * 1024;

// The cookies of `text`, in the file's order. An expiry of 0 marks a session cookie, which is kept; a cookie
// whose expiry is not after `now` is skipped, and so is a domain cookie for a public suffix (RFC 6265 §5.3
// step 5). No value when a line is malformed: `error` then names the line by its number, never by what it
// holds, since the line carries a cookie's value.
std::optional<QList<Cookie>> ParseCookiesFile(QByteArrayView text, const QDateTime& now,
                                              QString* error = nullptr);

// The same, read from the file at `path`.
std::optional<QList<Cookie>> ReadCookiesFile(const QString& path, const QDateTime& now,
                                             QString* error = nullptr);

} // namespace mirelo
