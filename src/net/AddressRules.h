#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// How the fetcher reads an address against the address of its previous request. Nothing is
// percent-encoded or decoded; host, path, document and query keep their letters as written.
namespace mirelo {

struct Address {
    QString scheme;   // as written ("http", "HTTPS"); compared ignoring case
    QString host;     // as written; a bracketed IPv6 literal keeps its brackets
    int port = -1;    // -1: none known (only on the empty address of a new fetcher)
    QString path;     // up to and including the last "/"
    QString document; // what follows the path
    QString query;    // what follows the first "?", without it; may be empty

    bool IsEmpty() const { return port < 0 && host.isEmpty(); }
    bool IsHttps() const;
    // Default port of the scheme: 80 for http, 443 for https, -1 for anything else.
    int DefaultPort() const;
    // What Request.URL becomes: path + document, then "?" + query when the query is not empty.
    QString RequestUrl() const;
    // What Request.Host becomes: host, then ":" + port unless it is the scheme's default.
    QString RequestHost() const;
    // scheme://RequestHost() + RequestUrl(): the address as a request to it reads back, for handing to the
    // transport and for logs. The port shows only when it is not the scheme's default.
    QString AbsoluteUrl() const;
};

// Reads `text` (absolute, scheme-relative "//host/path", relative or empty) against `current`; a
// scheme-relative text takes the current scheme, and that scheme's default port unless it names one.
// The fragment is dropped; "." and ".." segments are removed from the resulting path (".." never climbs
// above "/"); user information before an "@" in the host part is dropped. No value when no port can be
// had (a relative or empty address on a fetcher that has made no request) and when the text is no
// usable address: a scheme that is not RFC 3986 syntax, an empty host, a port that is not a number from
// 1 to 65535, a scheme other than http/https without a port, control characters. `error`, when given,
// receives a short explanation.
std::optional<Address> ResolveAddress(const Address& current, const QString& text, QString* error = nullptr);

// Whether `host` is one of `hosts`: letters compared ignoring case, trailing dots and the brackets of an
// IPv6 literal left out on both sides. Only the whole name counts: no name under a listed one.
bool HostIsOneOf(QStringView host, const QStringList& hosts);

} // namespace mirelo
