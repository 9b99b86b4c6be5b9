#pragma once

#include <QString>
#include <functional>

// Which proxy a request goes through, chosen the way curl chooses it, so that a machine set up for curl
// works unchanged. The window never has one: it goes straight to every host.
namespace mirelo {

struct ProxyConfig {
    QString httpProxy;  // for http:// addresses; empty: straight to the host
    QString httpsProxy; // for https:// addresses (through CONNECT); empty: straight to the host
    QString noProxy;    // hosts that go straight, in curl's NO_PROXY form

    // From the variables curl reads: http_proxy (lower case only: HTTP_PROXY may be set by a web server
    // for a CGI program), https_proxy or HTTPS_PROXY, all_proxy or ALL_PROXY for a scheme without its own,
    // no_proxy or NO_PROXY; the lower-case spelling wins, and an empty variable counts as unset.
    static ProxyConfig FromEnvironment(const std::function<QString(const QString& name)>& variable);
    // --proxy: every address through `proxy`, or none when it is empty. NO_PROXY still applies, as it does
    // to curl's --proxy.
    static ProxyConfig Given(const QString& proxy,
                             const std::function<QString(const QString& name)>& variable);

    // The proxy for one request; empty: straight to the host. `host` may be a bracketed IPv6 literal.
    QString For(bool https, const QString& host) const;
};

// Whether `host` is one of curl's NO_PROXY entries: "*" (every host), a domain (the host itself and every
// name under it; a leading dot changes nothing), an IP address, or an IP network in CIDR form.
bool NoProxyMatches(const QString& list, const QString& host);

// The proxy as it may be shown to the user or logged: scheme, host and port, never a user name or password.
QString ProxyForMessages(const QString& proxy);

// Whether requests for http:// addresses sent through `proxy` carry the whole address as their target
// (an HTTP or HTTPS proxy); a SOCKS proxy only relays the connection.
bool ProxyTakesAbsoluteTargets(const QString& proxy);

} // namespace mirelo
