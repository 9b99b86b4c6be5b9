/*
 * Picks a proxy for a request from settings read through a caller-supplied variable lookup.
 * FromEnvironment and Given fill a ProxyConfig; For then takes the proxy of the request's scheme
 * and drops it when NoProxyMatches finds the host in the exclusion list. Matching first normalises
 * the host and tries it as an IP address, which decides whether entries are compared as networks
 * or as domain names. The last two functions work on the proxy string alone.
 */
#include "net/ProxyConfig.h"

#include "text/TextRules.h"

#include <QStringList>
#include <arpa/inet.h>
#include <array>
#include <cstring>
#include <optional>

namespace mirelo {

namespace {

// A value of nothing but spaces counts as unset, so the search goes on to the next name.
QString FirstSet(const std::function<QString(const QString&)>& variable, const QStringList& names) {
    for (const QString& name : names) {
        const QString value = variable(name).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString NoProxyOf(const std::function<QString(const QString&)>& variable) {
    return FirstSet(variable, {u"no_proxy"_qs, u"NO_PROXY"_qs});
}

// A host without the brackets of an IPv6 literal and without a trailing dot, in lower case.
QString Bare(QString host) {
    host = host.trimmed().toLower();
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    while (host.endsWith(u'.'))
        host.chop(1);
    return host;
}

struct IpAddress {
    int family = 0;
    // In network byte order, as inet_pton writes them; an IPv4 address fills only the first four.
    std::array<unsigned char, 16> bytes{};
    int bits() const { return family == AF_INET ? 32 : 128; }
};

std::optional<IpAddress> ParseIp(const QString& text) {
    const QByteArray latin = text.toLatin1();
    IpAddress address;
    if (::inet_pton(AF_INET, latin.constData(), address.bytes.data()) == 1) {
        address.family = AF_INET;
        return address;
    }
    if (::inet_pton(AF_INET6, latin.constData(), address.bytes.data()) == 1) {
        address.family = AF_INET6;
        return address;
    }
    return std::nullopt;
}

bool SamePrefix(const IpAddress& a, const IpAddress& b, int bits) {
    const int whole = bits / 8;
    if (std::memcmp(a.bytes.data(), b.bytes.data(), static_cast<std::size_t>(whole)) != 0)
        return false;
    const int rest = bits % 8;
    // Returning here also keeps a full-length IPv6 prefix in bounds: 128 bits give whole = 16, one
    // past the last byte.
    if (rest == 0)
        return true;
    const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (a.bytes[static_cast<std::size_t>(whole)] & mask) ==
           (b.bytes[static_cast<std::size_t>(whole)] & mask);
}

bool EntryMatches(QString entry, const QString& host, const std::optional<IpAddress>& hostIp) {
    entry = Bare(entry);
    if (entry.isEmpty())
        return false;
    if (hostIp) {
        // An entry without a slash must match in full length, 32 or 128 bits.
        int bits = hostIp->bits();
        const qsizetype slash = entry.indexOf(u'/');
        QString addressPart = entry;
        if (slash >= 0) {
            const std::optional<qint64> prefix = ParseDecimal(QStringView(entry).sliced(slash + 1), 128);
            if (!prefix)
                return false;
            bits = static_cast<int>(*prefix);
            addressPart = entry.left(slash);
        }
        // Bare runs again because in "[2001:db8::]/32" the closing bracket is not at the end until
        // the prefix is split off.
        const std::optional<IpAddress> network = ParseIp(Bare(addressPart));
        // The prefix was parsed with 128 as its limit for both families, so an IPv4 host still
        // needs the check against 32.
        return network && network->family == hostIp->family && bits <= hostIp->bits() &&
               SamePrefix(*network, *hostIp, bits);
    }
    if (entry.startsWith(u'.'))
        entry = entry.mid(1);
    return host == entry || host.endsWith(u'.' + entry);
}

} // namespace

ProxyConfig ProxyConfig::FromEnvironment(const std::function<QString(const QString&)>& variable) {
    ProxyConfig config;
    const QString all = FirstSet(variable, {u"all_proxy"_qs, u"ALL_PROXY"_qs});
    config.httpProxy = FirstSet(variable, {u"http_proxy"_qs});
    if (config.httpProxy.isEmpty())
        config.httpProxy = all;
    config.httpsProxy = FirstSet(variable, {u"https_proxy"_qs, u"HTTPS_PROXY"_qs});
    if (config.httpsProxy.isEmpty())
        config.httpsProxy = all;
    config.noProxy = NoProxyOf(variable);
    return config;
}

ProxyConfig ProxyConfig::Given(const QString& proxy, const std::function<QString(const QString&)>& variable) {
    ProxyConfig config;
    config.httpProxy = proxy;
    config.httpsProxy = proxy;
    config.noProxy = NoProxyOf(variable);
    return config;
}

QString ProxyConfig::For(bool https, const QString& host) const {
    const QString& proxy = https ? httpsProxy : httpProxy;
    if (proxy.isEmpty() || NoProxyMatches(noProxy, host))
        return {};
    return proxy;
}

bool NoProxyMatches(const QString& list, const QString& host) {
    const QString bare = Bare(host);
    // Parsed once here, since the host stays the same for every entry.
    const std::optional<IpAddress> hostIp = ParseIp(bare);
    for (const QString& entry : list.split(u',', Qt::SkipEmptyParts)) {
        if (entry.trimmed() == u"*")
            return true;
        if (EntryMatches(entry, bare, hostIp))
            return true;
    }
    return false;
}

QString ProxyForMessages(const QString& proxy) {
    QString shown = proxy;
    const qsizetype schemeEnd = shown.indexOf(u"://");
    const qsizetype authorityStart = schemeEnd < 0 ? 0 : schemeEnd + 3;
    // A proxy's address has no use for a path, and a password may hold "/" or "@": everything up to the
    // last "@" is taken for the user information.
    const qsizetype at = shown.lastIndexOf(u'@');
    if (at >= authorityStart)
        shown.remove(authorityStart, at + 1 - authorityStart);
    return shown;
}

bool ProxyTakesAbsoluteTargets(const QString& proxy) {
    const qsizetype schemeEnd = proxy.indexOf(u"://");
    if (schemeEnd < 0)
        return true; // curl takes a proxy without a scheme for an HTTP proxy
    const QString scheme = proxy.left(schemeEnd).toLower();
    return scheme == u"http" || scheme == u"https";
}

} // namespace mirelo
