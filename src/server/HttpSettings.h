#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mirelo {

class BoardApi;
class OutputFolder;

// Everything the HTTP side of mirelo-server is started with. The bounds are fields, with the product's
// values as defaults, so that tests can shorten them.
struct HttpSettings {
    explicit HttpSettings(BoardApi& jobs) : board(jobs) {}

    QString address = u"127.0.0.1"_qs; // numeric, IPv4 or IPv6 without brackets
    quint16 port = 8765;               // 0: any free port (HttpServer::Port tells which)
    bool ipv6 = false;                 // `address` is an IPv6 address
    bool loopback = true;              // `address` is a loopback address
    std::optional<QByteArray> token;   // the secret every /api/ and /files/ request must show
    QByteArray tlsCertificate;         // PEM; with tlsKey, the server speaks HTTPS only
    QByteArray tlsKey;                 // PEM
    bool insecureHttp = false;         // plain HTTP off loopback was asked for
    QList<QString> serverNames;        // names the Host header may give, with any port
    bool anyHost = false;              // any Host header is taken

    int maxConnections = 64;              // at once, in all and from one address
    int maxSessions = 256;                // cookies handed out; the oldest goes first
    std::chrono::seconds idleTimeout{30}; // a connection silent this long (or a request this slow) ends
    qsizetype maxHeaderBytes = 16 * 1024; // request line and headers
    qsizetype maxBodyBytes = 64 * 1024;
    std::chrono::milliseconds keepAliveInterval{15000}; // an event stream quiet this long gets a comment
    std::chrono::milliseconds stopCheckInterval{200};   // how often a waiting event stream looks for Stop

    std::shared_ptr<const OutputFolder> folder; // where the served files are; none: /files/ is 404
    // One line per answered request and per library complaint (for -v); called from the server's
    // threads, so it must be safe to call from several at once.
    std::function<void(const QString&)> log;
    BoardApi& board;
};

} // namespace mirelo
