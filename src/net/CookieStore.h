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
    void SetCookie(const QByteArray& headerValue, const Address& request);
    // The value of the Cookie header for a request to `request` ("a=1; b=2"), empty when no cookie
    // applies. Expired cookies are removed first. Secure cookies only go to https.
    QByteArray CookieHeader(const Address& request);

    const QList<Cookie>& cookies() const { return m_cookies; }

private:
    QDateTime now() const;
    void removeExpired();

    Clock m_clock;
    QList<Cookie> m_cookies; // in creation order
};

} // namespace mirelo
