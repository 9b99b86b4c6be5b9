#pragma once

#include "net/AddressRules.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <functional>

// An RFC 6265 cookie store: parsing (§5.2), storage (§5.3), retrieval (§5.4). Public suffixes are
// refused as cookie domains through libpsl.
namespace mirelo {

struct Cookie {
    QByteArray name;
    QByteArray value;
    QString domain; // lower case, no leading dot
    QString path;
    QDateTime expiry; // invalid: a session cookie
    QDateTime creation;
    QDateTime lastAccess;
    bool hostOnly = true;
    bool secure = false;
    bool httpOnly = false;
    bool persistent = false;
};

class CookieStore {
public:
    using Clock = std::function<QDateTime()>; // UTC
    // Without a clock the store reads the system's.
    explicit CookieStore(Clock clock = {});

    // One Set-Cookie header value (the bytes after "Set-Cookie:"), received in answer to `request`.
    // A cookie replaces the stored one of the same name (letter case kept), domain and path and takes
    // over its creation time; one that has already expired only removes its predecessor.
    void SetCookie(const QByteArray& headerValue, const Address& request);
    // A cookie the user brought along (a cookies file), as it stands: the same replacement, expiry and
    // limits as a received one. Its creation time is now, so the answers' later cookies of the same name
    // replace it.
    void Add(Cookie cookie);
    // The value of the Cookie header for a request to `request` ("a=1; b=2"), empty when no cookie
    // applies. Expired cookies are removed first. Secure cookies only go to https. Paths match by
    // RFC 6265 path-match against the request's path (path and document, without the query).
    QByteArray CookieHeader(const Address& request);

    const QList<Cookie>& Cookies() const { return m_cookies; }

    // RFC 6265 §6.1 asks for at least this much per cookie; larger ones are refused, not cut.
    static constexpr qsizetype MaxNameValueBytes = 4096;
    // RFC 6265 §6.1 minimums, used as ceilings so a hostile server cannot grow the store unboundedly.
    static constexpr qsizetype MaxCookiesPerDomain = 50;
    static constexpr qsizetype MaxCookies = 3000;

private:
    QDateTime Now() const;
    void RemoveExpired();
    void EvictOverLimits(const QString& domain);
    void Store(Cookie cookie, const QDateTime& current);

    Clock m_clock;
    QList<Cookie> m_cookies; // in creation order
};

} // namespace mirelo
