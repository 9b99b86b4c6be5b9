/*
 * Decides from a request's head and a policy whether the request is served; no body is read and no
 * state is kept here. CheckRequest runs its checks in a fixed order and returns the first refusal:
 * a repeated header 400, Host 421, Origin 403, content type 415, token or session 401. Hosts from
 * the Host and Origin headers both pass through NormalHost, so a plain byte comparison is enough,
 * provided the policy's hosts are in that same form.
 */
#include "server/RequestGuard.h"

#include "server/SessionStore.h"
#include "text/TextRules.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <memory>
#include <netinet/in.h>

namespace mirelo {

namespace {

// A host and the port a Host header or an origin names.
struct Authority {
    QByteArray host;
    std::optional<quint16> port;
};

// Turns the text into address bytes and back, so that two spellings of one address compare equal:
// "0:0:0:0:0:0:0:1" comes out as "::1".
std::optional<QByteArray> NormalAddress(int family, QByteArrayView text) {
    if (text.size() > INET6_ADDRSTRLEN)
        return std::nullopt;
    // inet_pton reads up to a terminating NUL, which a view does not promise, hence the copy.
    const QByteArray terminated = text.toByteArray();
    unsigned char address[sizeof(in6_addr)];
    if (::inet_pton(family, terminated.constData(), address) != 1)
        return std::nullopt;
    char written[INET6_ADDRSTRLEN];
    if (!::inet_ntop(family, address, written, sizeof written))
        return std::nullopt;
    return QByteArray(written);
}

// Splits "[::1]:8765" into the host "[::1]" and the port "8765". Without brackets the last colon
// divides, so a bare "::1" is cut into ":" and "1" and refused, as ":" is no host.
std::optional<Authority> ReadAuthority(QByteArrayView text) {
    QByteArrayView host = text;
    QByteArrayView port;
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close < 0)
            return std::nullopt;
        host = text.first(close + 1);
        const QByteArrayView rest = text.sliced(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(':'))
                return std::nullopt;
            port = rest.sliced(1);
        }
    } else if (const qsizetype colon = text.lastIndexOf(':'); colon >= 0) {
        host = text.first(colon);
        port = text.sliced(colon + 1);
    }
    const std::optional<QByteArray> normal = NormalHost(host);
    if (!normal)
        return std::nullopt;
    Authority authority{.host = *normal, .port = std::nullopt};
    // The text is longer than the host only when a colon followed it, so "host:" goes through the
    // port check too instead of passing as a host without a port. Port 0 is refused.
    if (text.size() > host.size()) {
        const std::optional<qint64> number = ParseDecimal(port, 65535);
        if (!number || *number == 0)
            return std::nullopt;
        authority.port = static_cast<quint16>(*number);
    }
    return authority;
}

// A browser leaves out the scheme's default port, so "localhost" over plain HTTP means port 80 and
// equals "localhost:80".
quint16 EffectivePort(const Authority& authority, bool tls) {
    return authority.port.value_or(tls ? 443 : 80);
}

// The values of the header `name` (case-insensitive), in order.
QList<QByteArray> HeaderValues(const RequestHead& request, QByteArrayView name) {
    QList<QByteArray> values;
    for (const auto& [key, value] : request.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    return values;
}

// With the server on port 8765, "localhost:8765" is taken and "localhost" alone, which means port
// 80, is not. Server names and machine addresses match whatever the port.
bool HostAccepted(const Authority& host, const GuardPolicy& policy, bool tokenSet) {
    const bool onPort = EffectivePort(host, policy.tls) == policy.port;
    if ((host.host == policy.listenHost || host.host == "localhost") && onPort)
        return true;
    if (policy.serverNames.contains(host.host))
        return true;
    return tokenSet && policy.machineAddresses.contains(host.host);
}

// Only the part before the parameters counts: "application/json; charset=utf-8" passes, while
// "application/json-seq" does not, as the whole type is compared.
bool IsJson(const QByteArray& contentType) {
    const qsizetype semicolon = contentType.indexOf(';');
    const QByteArrayView type = TrimHttpSpace(semicolon < 0 ? QByteArrayView(contentType)
                                                            : QByteArrayView(contentType).first(semicolon));
    return type.compare("application/json", Qt::CaseInsensitive) == 0;
}

// Whether an Origin header names the page's own origin: the scheme the server speaks and the host and
// port the Host header named.
bool SameOrigin(const QByteArray& origin, const Authority& host, bool tls) {
    // An origin of "null", which browsers send for pages without one of their own, has no scheme
    // and so never matches.
    const QByteArrayView scheme = tls ? "https://" : "http://";
    if (!origin.toLower().startsWith(scheme))
        return false;
    const std::optional<Authority> from = ReadAuthority(QByteArrayView(origin).sliced(scheme.size()));
    return from && from->host == host.host && EffectivePort(*from, tls) == EffectivePort(host, tls);
}

// One valid credential is enough: a wrong bearer token falls through to the cookies, and a stale
// session cookie does not hide a good one of the same name after it.
bool Authorised(const RequestHead& request, const SessionStore& sessions) {
    for (const QByteArray& authorization : HeaderValues(request, "Authorization")) {
        const QByteArrayView value = TrimHttpSpace(authorization);
        constexpr QByteArrayView Bearer = "bearer ";
        if (value.size() > Bearer.size() &&
            value.first(Bearer.size()).compare(Bearer, Qt::CaseInsensitive) == 0 &&
            sessions.TokenMatches(TrimHttpSpace(value.sliced(Bearer.size()))))
            return true;
    }
    for (const QByteArray& cookies : HeaderValues(request, "Cookie")) {
        for (const QByteArray& cookie : cookies.split(';')) {
            const QByteArrayView pair = TrimHttpSpace(cookie);
            // A cookie without "=" gives -1 and one with an empty name 0; both are passed over.
            const qsizetype equals = pair.indexOf('=');
            if (equals > 0 && TrimHttpSpace(pair.first(equals)) == SessionCookieName &&
                sessions.Holds(TrimHttpSpace(pair.sliced(equals + 1))))
                return true;
        }
    }
    return false;
}

} // namespace

bool IsPagePath(const QByteArray& path) {
    return path == "/" || path == "/app.js" || path == "/app.css";
}

std::optional<QByteArray> NormalHost(QByteArrayView host) {
    if (host.startsWith('[') && host.endsWith(']'))
        return NormalAddress(AF_INET6, host.sliced(1, host.size() - 2));
    if (host.isEmpty() || host.size() > 253)
        return std::nullopt;
    if (const std::optional<QByteArray> address = NormalAddress(AF_INET, host))
        return address;
    if (const std::optional<QByteArray> address = NormalAddress(AF_INET6, host))
        return address;
    for (const char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsAsciiDigit(c) ||
                             c == '-' || c == '.' || c == '_';
        if (!allowed)
            return std::nullopt;
    }
    return host.toByteArray().toLower();
}

std::optional<GuardRefusal> CheckRequest(const RequestHead& request, const GuardPolicy& policy,
                                         const SessionStore* sessions) {
    // The checks below read only the first value of these headers, so a second, different one
    // would go unseen. Cookie may repeat, and Authorised reads every one.
    for (const char* once : {"Host", "Origin", "Content-Type", "Authorization"}) {
        if (HeaderValues(request, once).size() > 1)
            return GuardRefusal{
                .status = 400,
                .reason = u"the request gives the %1 header more than once"_qs.arg(QLatin1StringView(once))};
    }
    const QList<QByteArray> hostHeader = HeaderValues(request, "Host");
    const std::optional<Authority> host =
        hostHeader.isEmpty() ? std::nullopt : ReadAuthority(TrimHttpSpace(hostHeader.first()));
    if (!policy.anyHost && (!host || !HostAccepted(*host, policy, sessions != nullptr)))
        return GuardRefusal{
            .status = 421,
            .reason = hostHeader.isEmpty()
                          ? u"the request names no Host; this server answers only for its own address"_qs
                          : u"this server does not answer for the host the request names; add it with "
                            u"--server-name if it is this server's"_qs};

    const bool safe = request.method == "GET" || request.method == "HEAD" || request.method == "OPTIONS";
    const QList<QByteArray> origin = HeaderValues(request, "Origin");
    // A request without an Origin passes, as programs other than browsers send none. Under anyHost
    // the host can still be missing or unreadable here; there is then nothing to compare with, and
    // the request is refused.
    if (!safe && !origin.isEmpty() &&
        (!host || !SameOrigin(TrimHttpSpace(origin.first()).toByteArray(), *host, policy.tls)))
        return GuardRefusal{.status = 403, .reason = u"requests from another site's page are refused"_qs};

    // A DELETE too, body or not: a page elsewhere can send neither with this type unless CORS, which this
    // server never grants, lets it.
    const bool needsJson = request.method == "POST" || request.method == "DELETE";
    const QList<QByteArray> contentType = HeaderValues(request, "Content-Type");
    if (needsJson && (contentType.isEmpty() || !IsJson(contentType.first())))
        return GuardRefusal{.status = 415, .reason = u"the body must be JSON, sent as application/json"_qs};

    // Posting to /api/session must work before a session exists, since that is where the page gets
    // one; the checks above still applied to it.
    const bool open =
        IsPagePath(request.path) || (request.path == "/api/session" && request.method == "POST");
    if (sessions && !open && !Authorised(request, *sessions))
        return GuardRefusal{
            .status = 401, .reason = u"this server needs its token or a session"_qs, .askToken = true};
    return std::nullopt;
}

QList<QByteArray> MachineAddresses() {
    QList<QByteArray> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    // Frees the list on each way out of the loop and the function.
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null pointer here.
        if (!entry->ifa_addr)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        const int family = entry->ifa_addr->sa_family;
        const void* address = nullptr;
        if (family == AF_INET)
            address = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        else if (family == AF_INET6)
            address = &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
        // Other families leave the address null and are skipped. inet_ntop also writes the form
        // NormalHost ends in, so the entries compare directly.
        if (address && ::inet_ntop(family, address, text, sizeof text) && !addresses.contains(text))
            addresses.append(QByteArray(text));
    }
    return addresses;
}

} // namespace mirelo
