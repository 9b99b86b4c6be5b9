#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// Which requests the server answers at all. A page elsewhere on the web can make a browser send requests
// here: a name that resolves to this machine (DNS rebinding) is stopped by the Host check, a form or script
// that posts across sites by the Origin and Content-Type checks, and anyone off loopback by the token.
namespace mirelo {

class SessionStore;

// What the server stands for, as the guard compares it.
struct GuardPolicy {
    QByteArray listenHost;              // the listen address, as NormalHost gives it ("127.0.0.1", "::1")
    quint16 port = 0;                   // the bound port
    bool tls = false;                   // the page's origin is https://, else http://
    bool anyHost = false;               // every Host is taken
    QList<QByteArray> serverNames;      // lowercase; with any port
    QList<QByteArray> machineAddresses; // as NormalHost gives them; taken (with any port) when a token is set
};

// A request as far as the guard looks: its method, its path as sent (no query), its headers as sent.
struct RequestHead {
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// The answer to give instead of serving: a status and its reason in words; `askToken` marks a 401 the page
// answers by asking for the token.
struct GuardRefusal {
    int status = 403;
    QString reason;
    bool askToken = false;
};

// No value when `request` may be served; otherwise the answer to give. `sessions` is null when no token
// is set (loopback only): then nothing needs authorisation. With one, every request but the page's own
// three files and POST /api/session needs `Authorization: Bearer <token>` or a session cookie.
std::optional<GuardRefusal> CheckRequest(const RequestHead& request, const GuardPolicy& policy,
                                         const SessionStore* sessions);

// Whether `path` is one of the files of the page, which are served to anyone who passed the Host check so
// that the page can ask for the token.
bool IsPagePath(const QByteArray& path);

// A host as the guard compares them: a name in lowercase, an IPv4 address in dotted decimal, an IPv6
// address in its shortest form without brackets; no value for a text that is none of these.
std::optional<QByteArray> NormalHost(QByteArrayView host);

// The addresses of this machine's interfaces, as NormalHost gives them.
QList<QByteArray> MachineAddresses();

// The session cookie's name.
inline constexpr char SessionCookieName[] = "mirelo_session";

} // namespace mirelo
