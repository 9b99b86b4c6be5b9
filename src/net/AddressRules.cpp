#include "net/AddressRules.h"

#include "text/TextRules.h"

#include <QStringList>

namespace mirelo {

namespace {

constexpr int HttpPort = 80;
constexpr int HttpsPort = 443;
constexpr int MaxPort = 65535;

// RFC 3986 §3.1: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
bool IsSchemeSyntax(QStringView scheme) {
    if (scheme.isEmpty())
        return false;
    for (qsizetype i = 0; i < scheme.size(); ++i) {
        const char16_t c = scheme[i].unicode();
        const bool more = IsAsciiDigit(c) || c == u'+' || c == u'-' || c == u'.';
        if (!IsAsciiAlpha(c) && (i == 0 || !more))
            return false;
    }
    return true;
}

// Decimal digits only, 1..65535. An empty text is "no port" and handled by the caller.
std::optional<int> ParsePort(QStringView text) {
    const std::optional<qint64> port = ParseDecimal(text, MaxPort);
    if (!port || *port == 0)
        return std::nullopt;
    return static_cast<int>(*port);
}

// RFC 3986 §5.2.4 on a path that starts and ends with "/": "." segments vanish, ".." removes itself and
// the segment before it, and never climbs above the root. Empty segments stay as written.
QString RemoveDotSegments(const QString& path) {
    const QStringList segments = path.split(u'/');
    QStringList kept;
    // The first and last pieces are the empty texts before the leading and after the trailing "/".
    for (qsizetype i = 1; i + 1 < segments.size(); ++i) {
        const QString& segment = segments[i];
        if (segment == u".")
            continue;
        if (segment == u"..") {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(segment);
    }
    if (kept.isEmpty())
        return QStringLiteral("/");
    return u"/"_qs + kept.join(u'/') + u'/';
}

struct Authority {
    QString host;
    int port = -1; // -1: not written
};

// host[:port] or [v6]:port, with any user information before the last "@" dropped: the fetcher never
// sends credentials, so they must not end up in the Host header either.
std::optional<Authority> ParseAuthority(QStringView text, QString* error) {
    const qsizetype at = text.lastIndexOf(u'@');
    if (at >= 0)
        text = text.mid(at + 1);

    Authority authority;
    QStringView portText;
    bool hasPort = false;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0) {
            *error = QStringLiteral("unclosed bracket in host");
            return std::nullopt;
        }
        authority.host = text.left(close + 1).toString();
        const QStringView after = text.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':')) {
                *error = QStringLiteral("unexpected text after bracketed host");
                return std::nullopt;
            }
            portText = after.mid(1);
            hasPort = true;
        }
    } else {
        const qsizetype colon = text.indexOf(u':');
        authority.host = text.left(colon).toString(); // the whole text when there is no colon
        if (colon >= 0) {
            portText = text.mid(colon + 1);
            hasPort = true;
        }
    }

    if (authority.host.isEmpty() || authority.host == u"[]") {
        *error = QStringLiteral("no host");
        return std::nullopt;
    }
    // "host:" with nothing after the colon means the scheme's default, as in RFC 3986 §3.2.3.
    if (hasPort && !portText.isEmpty()) {
        const std::optional<int> port = ParsePort(portText);
        if (!port) {
            *error = QStringLiteral("invalid port \"%1\"").arg(portText);
            return std::nullopt;
        }
        authority.port = *port;
    }
    return authority;
}

int DefaultPortOf(QStringView scheme) {
    if (scheme.compare(u"http", Qt::CaseInsensitive) == 0)
        return HttpPort;
    if (scheme.compare(u"https", Qt::CaseInsensitive) == 0)
        return HttpsPort;
    return -1;
}

// A host as HostIsOneOf compares it.
QStringView BareHost(QStringView host) {
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.sliced(1, host.size() - 2);
    while (host.endsWith(u'.'))
        host.chop(1);
    return host;
}

} // namespace

bool Address::IsHttps() const {
    return scheme.compare(u"https", Qt::CaseInsensitive) == 0;
}

int Address::DefaultPort() const {
    return DefaultPortOf(scheme);
}

QString Address::RequestUrl() const {
    QString url = path + document;
    if (!query.isEmpty())
        url += u'?' + query;
    return url;
}

QString Address::RequestHost() const {
    if (port < 0 || port == DefaultPort())
        return host;
    return host + u':' + QString::number(port);
}

QString Address::AbsoluteUrl() const {
    return scheme + u"://"_qs + RequestHost() + RequestUrl();
}

std::optional<Address> ResolveAddress(const Address& current, const QString& text, QString* error) {
    QString ignored;
    if (!error)
        error = &ignored;
    error->clear();

    // The fragment goes first, so a "?" inside it never starts a query, and a "#" inside a query ends it.
    QStringView rest(text);
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0)
        rest = rest.left(hash);
    if (HasControlCharacter(rest)) {
        *error = QStringLiteral("control character in address");
        return std::nullopt;
    }

    Address result;
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        result.query = rest.mid(question + 1).toString();
        rest = rest.left(question);
    }

    // Only "://" before the query makes an address absolute: "/go?to=http://x" stays relative. A text
    // that starts with "//" names a host of its own in the current scheme (RFC 3986 §4.2, §5.2.2): it is
    // read as that scheme and ":" before it, so it takes that scheme's default port, not the current one.
    const bool schemeRelative = rest.startsWith(u"//");
    const qsizetype separator = schemeRelative ? -1 : rest.indexOf(u"://");
    if (separator < 0 && (current.port < 0 || current.host.isEmpty())) {
        *error = QStringLiteral("relative address without an earlier request");
        return std::nullopt;
    }
    if (separator >= 0) {
        const QStringView scheme = rest.left(separator);
        if (!IsSchemeSyntax(scheme)) {
            *error = QStringLiteral("invalid scheme \"%1\"").arg(scheme);
            return std::nullopt;
        }
        result.scheme = scheme.toString();
        rest = rest.mid(separator + 1);
    } else {
        result.scheme = current.scheme;
    }
    if (separator >= 0 || schemeRelative) {
        const QStringView afterSlashes = rest.mid(2);
        const qsizetype slash = afterSlashes.indexOf(u'/');
        const std::optional<Authority> authority = ParseAuthority(afterSlashes.left(slash), error);
        if (!authority)
            return std::nullopt;
        result.host = authority->host;
        result.port = authority->port >= 0 ? authority->port : DefaultPortOf(result.scheme);
        if (result.port < 0) {
            *error = QStringLiteral("no port for scheme \"%1\"").arg(result.scheme);
            return std::nullopt;
        }
        rest = slash >= 0 ? afterSlashes.mid(slash) : QStringView(u"/");
    } else {
        result.host = current.host;
        result.port = current.port;
    }

    const qsizetype lastSlash = rest.lastIndexOf(u'/');
    QString newPath = rest.left(lastSlash + 1).toString(); // empty when there is no "/"
    result.document = rest.mid(lastSlash + 1).toString();
    // A trailing "." or ".." names a directory, not a document: "a/.." is the folder above "a/".
    if (result.document == u"." || result.document == u"..") {
        newPath += result.document + u'/';
        result.document.clear();
    }

    if (!newPath.startsWith(u'/')) {
        QString base = current.path;
        if (!base.startsWith(u'/'))
            base.prepend(u'/');
        if (!base.endsWith(u'/'))
            base.append(u'/');
        newPath = base + newPath;
    }
    result.path = RemoveDotSegments(newPath);
    return result;
}

bool HostIsOneOf(QStringView host, const QStringList& hosts) {
    const QStringView bare = BareHost(host);
    if (bare.isEmpty())
        return false;
    for (const QString& listed : hosts) {
        if (bare.compare(BareHost(listed), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace mirelo
