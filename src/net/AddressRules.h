#pragma once

#include <QString>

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

    bool isEmpty() const { return port < 0 && host.isEmpty(); }
    bool isHttps() const;
    // Default port of the scheme: 80 for http, 443 for https, -1 for anything else.
    int defaultPort() const;
    // What Request.URL becomes: path + document, then "?" + query when the query is not empty.
    QString requestUrl() const;
    // What Request.Host becomes: host, then ":" + port unless it is the scheme's default.
    QString requestHost() const;
    // scheme://host:port + requestUrl(), for handing to the transport.
    QString absoluteUrl() const;
};

// Reads `text` (absolute, relative or empty) against `current`. The fragment is dropped, ".." segments
// of a merged path remove themselves and the segment before them. No value when no port can be had
// (a relative or empty address on a fetcher that has made no request).
std::optional<Address> ResolveAddress(const Address& current, const QString& text);

} // namespace mirelo
