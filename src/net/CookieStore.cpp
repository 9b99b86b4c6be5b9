#include "net/CookieStore.h"

#include "net/PublicSuffix.h"
#include "net/SetCookieParser.h"

#include <QUrl>
#include <algorithm>

namespace mirelo {

namespace {

// The range the store represents. §5.2.2 and §5.3 step 3 speak of the earliest and latest representable
// dates; these bound every expiry so arithmetic on them never overflows.
QDateTime EarliestTime() {
    return QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
}
QDateTime LatestTime() {
    return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
}

bool IsAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// §5.1.2: lower case, international names in their ASCII-compatible form.
QString CanonicalHost(const QString& host) {
    if (IsAscii(host))
        return host.toLower();
    const QByteArray ace = QUrl::toAce(host);
    return ace.isEmpty() ? host.toLower() : QString::fromLatin1(ace);
}

// An IP literal never domain-matches anything but itself. A last label made of digits only marks an
// IPv4 address (no top-level domain is numeric); brackets mark IPv6.
bool IsIpAddress(const QString& host) {
    if (host.startsWith(u'['))
        return true;
    const QString lastLabel = host.section(u'.', -1);
    return !lastLabel.isEmpty() &&
           std::all_of(lastLabel.cbegin(), lastLabel.cend(), [](QChar c) { return c.isDigit(); });
}

// §5.1.3 domain-match.
bool DomainMatches(const QString& host, const QString& domain) {
    if (host == domain)
        return true;
    return !domain.isEmpty() && host.endsWith(domain) && host.size() > domain.size() &&
           host[host.size() - domain.size() - 1] == u'.' && !IsIpAddress(host);
}

// The request-uri's path: path and document, the query left out.
QString RequestPath(const Address& request) {
    const QString path = request.path + request.document;
    return path.startsWith(u'/') ? path : u'/' + path;
}

// §5.1.4 default-path: the request path up to, not including, its right-most "/"; "/" at the top.
QString DefaultPath(const Address& request) {
    const QString path = RequestPath(request);
    const qsizetype lastSlash = path.lastIndexOf(u'/');
    return lastSlash <= 0 ? QStringLiteral("/") : path.left(lastSlash);
}

// §5.1.4 path-match.
bool PathMatches(const QString& requestPathText, const QString& cookiePath) {
    if (requestPathText == cookiePath)
        return true;
    if (!requestPathText.startsWith(cookiePath))
        return false;
    return cookiePath.endsWith(u'/') || requestPathText[cookiePath.size()] == u'/';
}

bool IsExpired(const Cookie& cookie, const QDateTime& now) {
    return cookie.expiry.isValid() && cookie.expiry <= now;
}

QDateTime ExpiryAfter(const QDateTime& now, qint64 seconds) {
    if (seconds <= 0)
        return EarliestTime();
    if (seconds >= now.secsTo(LatestTime()))
        return LatestTime();
    return now.addSecs(seconds);
}

} // namespace

CookieStore::CookieStore(Clock clock) : m_clock(std::move(clock)) {}

QDateTime CookieStore::Now() const {
    return m_clock ? m_clock().toUTC() : QDateTime::currentDateTimeUtc();
}

void CookieStore::RemoveExpired() {
    const QDateTime current = Now();
    m_cookies.removeIf([&](const Cookie& cookie) { return IsExpired(cookie, current); });
}

void CookieStore::SetCookie(const QByteArray& headerValue, const Address& request) {
    const std::optional<SetCookieFields> fields = ParseSetCookie(headerValue);
    if (!fields)
        return;
    // §5.3 step 1 lets a store refuse a cookie it will not keep; one larger than the §6.1 size is cut
    // nowhere, it is simply not stored.
    if (fields->name.size() + fields->value.size() > MaxNameValueBytes)
        return;

    const QDateTime current = Now();
    Cookie cookie;
    cookie.name = fields->name;
    cookie.value = fields->value;
    cookie.creation = current;
    cookie.lastAccess = current;

    // §5.3 step 3: Max-Age wins over Expires wherever they stand.
    if (fields->maxAge) {
        cookie.persistent = true;
        cookie.expiry = ExpiryAfter(current, *fields->maxAge);
    } else if (fields->expires) {
        cookie.persistent = true;
        cookie.expiry = std::clamp(*fields->expires, EarliestTime(), LatestTime());
    }

    // §5.3 steps 4 to 6.
    const QString host = CanonicalHost(request.host);
    QString domainAttribute = fields->domain ? CanonicalHost(QString::fromUtf8(*fields->domain)) : QString();
    if (!domainAttribute.isEmpty() && IsPublicSuffix(domainAttribute)) {
        if (domainAttribute != host)
            return;
        domainAttribute.clear(); // a host that is itself a public suffix may still set host-only cookies
    }
    if (!domainAttribute.isEmpty()) {
        if (!DomainMatches(host, domainAttribute))
            return;
        cookie.hostOnly = false;
        cookie.domain = domainAttribute;
    } else {
        cookie.hostOnly = true;
        cookie.domain = host;
    }

    cookie.path = fields->path ? QString::fromUtf8(*fields->path) : DefaultPath(request);
    cookie.secure = fields->secure;
    cookie.httpOnly = fields->httpOnly;

    Store(std::move(cookie), current);
}

void CookieStore::Add(Cookie cookie) {
    const QDateTime current = Now();
    cookie.creation = current;
    cookie.lastAccess = current;
    Store(std::move(cookie), current);
}

void CookieStore::Store(Cookie cookie, const QDateTime& current) {
    // §5.3 step 11: the replacement keeps its predecessor's creation time and, so that equal times still
    // sort by age, its place in the list.
    const auto same = std::find_if(m_cookies.begin(), m_cookies.end(), [&](const Cookie& stored) {
        return stored.name == cookie.name && stored.domain == cookie.domain && stored.path == cookie.path;
    });
    if (same != m_cookies.end()) {
        cookie.creation = same->creation;
        if (IsExpired(cookie, current))
            m_cookies.erase(same);
        else
            *same = std::move(cookie);
        return;
    }
    if (IsExpired(cookie, current))
        return;
    const QString domain = cookie.domain;
    m_cookies.append(std::move(cookie));
    EvictOverLimits(domain);
}

// §5.3 end: expired cookies go first, then the least recently used of an overfull domain, then the least
// recently used of an overfull store.
void CookieStore::EvictOverLimits(const QString& domain) {
    const auto inDomain = [&](const Cookie& cookie) { return cookie.domain == domain; };
    const qsizetype domainCount = std::count_if(m_cookies.cbegin(), m_cookies.cend(), inDomain);
    if (domainCount <= MaxCookiesPerDomain && m_cookies.size() <= MaxCookies)
        return;
    RemoveExpired();
    const auto leastRecentlyUsed = [&](bool onlyDomain) {
        auto victim = m_cookies.end();
        for (auto it = m_cookies.begin(); it != m_cookies.end(); ++it) {
            if (onlyDomain && !inDomain(*it))
                continue;
            if (victim == m_cookies.end() || it->lastAccess < victim->lastAccess)
                victim = it;
        }
        if (victim != m_cookies.end())
            m_cookies.erase(victim);
    };
    while (std::count_if(m_cookies.cbegin(), m_cookies.cend(), inDomain) > MaxCookiesPerDomain)
        leastRecentlyUsed(true);
    while (m_cookies.size() > MaxCookies)
        leastRecentlyUsed(false);
}

QByteArray CookieStore::CookieHeader(const Address& request) {
    RemoveExpired();
    const QString host = CanonicalHost(request.host);
    const QString path = RequestPath(request);
    const bool secureChannel = request.IsHttps();

    QList<Cookie*> matching;
    for (Cookie& cookie : m_cookies) {
        const bool domainOk = cookie.hostOnly ? host == cookie.domain : DomainMatches(host, cookie.domain);
        if (domainOk && PathMatches(path, cookie.path) && (!cookie.secure || secureChannel))
            matching.append(&cookie);
    }
    // §5.4 step 2: longest path first, then earliest created; the list is in creation order, so a stable
    // sort keeps cookies created at the same instant in the order they came.
    std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
        if (a->path.size() != b->path.size())
            return a->path.size() > b->path.size();
        return a->creation < b->creation;
    });

    const QDateTime current = Now();
    QByteArray header;
    for (Cookie* cookie : matching) {
        cookie->lastAccess = current;
        if (!header.isEmpty())
            header += "; ";
        header += cookie->name + '=' + cookie->value;
    }
    return header;
}

} // namespace mirelo
