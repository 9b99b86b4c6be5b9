#include "net/ProxyConfig.h"
#include "net/TMyQQ.h"
#include "support/LoopbackProxy.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/ScriptedServer.h"

#include <QHash>
#include <gtest/gtest.h>

using namespace mirelo;
using namespace mirelo::test;

namespace {

// The proxy variables as a test sets them; anything else is unset.
std::function<QString(const QString&)> Variables(QHash<QString, QString> values) {
    return [values = std::move(values)](const QString& name) { return values.value(name); };
}

struct EnvironmentRow {
    const char* name;
    QHash<QString, QString> variables;
    QString expectedHttp;
    QString expectedHttps;
    QString expectedNoProxy;
};
const EnvironmentRow EnvironmentRows[] = {
    {.name = "nothing set means no proxy",
     .variables = {},
     .expectedHttp = {},
     .expectedHttps = {},
     .expectedNoProxy = {}},
    {.name = "lower-case http_proxy",
     .variables = {{u"http_proxy"_qs, u"http://p:1"_qs}},
     .expectedHttp = u"http://p:1"_qs,
     .expectedHttps = {},
     .expectedNoProxy = {}},
    {.name = "upper-case HTTP_PROXY is not read",
     .variables = {{u"HTTP_PROXY"_qs, u"http://p:1"_qs}},
     .expectedHttp = {},
     .expectedHttps = {},
     .expectedNoProxy = {}},
    {.name = "https_proxy in either case",
     .variables = {{u"HTTPS_PROXY"_qs, u"http://p:2"_qs}},
     .expectedHttp = {},
     .expectedHttps = u"http://p:2"_qs,
     .expectedNoProxy = {}},
    {.name = "the lower case wins",
     .variables = {{u"https_proxy"_qs, u"http://lower:2"_qs}, {u"HTTPS_PROXY"_qs, u"http://upper:2"_qs}},
     .expectedHttp = {},
     .expectedHttps = u"http://lower:2"_qs,
     .expectedNoProxy = {}},
    {.name = "ALL_PROXY for a scheme without its own",
     .variables = {{u"ALL_PROXY"_qs, u"socks5://all:3"_qs}, {u"https_proxy"_qs, u"http://own:2"_qs}},
     .expectedHttp = u"socks5://all:3"_qs,
     .expectedHttps = u"http://own:2"_qs,
     .expectedNoProxy = {}},
    {.name = "an empty variable counts as unset",
     .variables = {{u"https_proxy"_qs, u""_qs}, {u"HTTPS_PROXY"_qs, u"http://upper:2"_qs}},
     .expectedHttp = {},
     .expectedHttps = u"http://upper:2"_qs,
     .expectedNoProxy = {}},
    {.name = "NO_PROXY in either case",
     .variables = {{u"NO_PROXY"_qs, u"example.com"_qs}, {u"all_proxy"_qs, u"http://p:1"_qs}},
     .expectedHttp = u"http://p:1"_qs,
     .expectedHttps = u"http://p:1"_qs,
     .expectedNoProxy = u"example.com"_qs},
};
class ProxyEnvironmentTest : public testing::TestWithParam<EnvironmentRow> {};
TEST_P(ProxyEnvironmentTest, ReadsTheVariablesAsCurlDoes) {
    const ProxyConfig config = ProxyConfig::FromEnvironment(Variables(GetParam().variables));
    EXPECT_EQ(config.httpProxy, GetParam().expectedHttp);
    EXPECT_EQ(config.httpsProxy, GetParam().expectedHttps);
    EXPECT_EQ(config.noProxy, GetParam().expectedNoProxy);
}
INSTANTIATE_TEST_SUITE_P(Rows, ProxyEnvironmentTest, testing::ValuesIn(EnvironmentRows), RowName{});

struct NoProxyRow {
    const char* name;
    QString list;
    QString host;
    bool direct;
};
const NoProxyRow NoProxyRows[] = {
    {.name = "star takes every host", .list = u"*"_qs, .host = u"video.example"_qs, .direct = true},
    {.name = "the domain itself", .list = u"example.com"_qs, .host = u"example.com"_qs, .direct = true},
    {.name = "a name under the domain",
     .list = u"example.com"_qs,
     .host = u"v.example.com"_qs,
     .direct = true},
    {.name = "a leading dot changes nothing",
     .list = u".example.com"_qs,
     .host = u"example.com"_qs,
     .direct = true},
    {.name = "a name that only ends alike",
     .list = u"example.com"_qs,
     .host = u"badexample.com"_qs,
     .direct = false},
    {.name = "case and white space",
     .list = u" other.org , EXAMPLE.com "_qs,
     .host = u"v.Example.COM"_qs,
     .direct = true},
    {.name = "an IPv4 address", .list = u"127.0.0.1"_qs, .host = u"127.0.0.1"_qs, .direct = true},
    {.name = "another IPv4 address", .list = u"127.0.0.1"_qs, .host = u"127.0.0.2"_qs, .direct = false},
    {.name = "an IPv4 network", .list = u"10.0.0.0/8"_qs, .host = u"10.20.30.40"_qs, .direct = true},
    {.name = "outside the IPv4 network", .list = u"10.0.0.0/8"_qs, .host = u"11.0.0.1"_qs, .direct = false},
    {.name = "a bracketed IPv6 host", .list = u"::1"_qs, .host = u"[::1]"_qs, .direct = true},
    {.name = "an IPv6 network", .list = u"fd00::/8"_qs, .host = u"[fd12::5]"_qs, .direct = true},
    {.name = "an address is no domain", .list = u"0.0.1"_qs, .host = u"127.0.0.1"_qs, .direct = false},
    {.name = "an empty list", .list = u""_qs, .host = u"example.com"_qs, .direct = false},
};
class NoProxyTest : public testing::TestWithParam<NoProxyRow> {};
TEST_P(NoProxyTest, MatchesAsCurlDoes) {
    EXPECT_EQ(NoProxyMatches(GetParam().list, GetParam().host), GetParam().direct);
}
INSTANTIATE_TEST_SUITE_P(Rows, NoProxyTest, testing::ValuesIn(NoProxyRows), RowName{});

struct ShownRow {
    const char* name;
    QString proxy;
    QString shown;
};
const ShownRow ShownRows[] = {
    {.name = "user and password",
     .proxy = u"http://user:secret@proxy:3128"_qs,
     .shown = u"http://proxy:3128"_qs},
    {.name = "no scheme", .proxy = u"user:secret@proxy:3128"_qs, .shown = u"proxy:3128"_qs},
    {.name = "an at sign and a slash in the password",
     .proxy = u"http://u:se/c@et@proxy:1"_qs,
     .shown = u"http://proxy:1"_qs},
    {.name = "nothing to hide", .proxy = u"socks5h://proxy:1080"_qs, .shown = u"socks5h://proxy:1080"_qs},
};
class ProxyShownTest : public testing::TestWithParam<ShownRow> {};
TEST_P(ProxyShownTest, NeverShowsCredentials) {
    EXPECT_EQ(ProxyForMessages(GetParam().proxy), GetParam().shown);
}
INSTANTIATE_TEST_SUITE_P(Rows, ProxyShownTest, testing::ValuesIn(ShownRows), RowName{});

// The fetcher through the loopback proxy: what the proxy saw, and what reached the host.
enum class Route { Proxied, Direct };
struct WireRow {
    const char* name;
    bool https;
    QString noProxy;
    bool emptyProxy; // the proxy setting is the empty text
    Route route;
};
const WireRow WireRows[] = {
    {.name = "plain http names the whole address",
     .https = false,
     .noProxy = {},
     .emptyProxy = false,
     .route = Route::Proxied},
    {.name = "https goes through CONNECT",
     .https = true,
     .noProxy = {},
     .emptyProxy = false,
     .route = Route::Proxied},
    {.name = "a NO_PROXY host goes straight",
     .https = true,
     .noProxy = u"localhost,127.0.0.1"_qs,
     .emptyProxy = false,
     .route = Route::Direct},
    {.name = "a NO_PROXY host goes straight over http",
     .https = false,
     .noProxy = u"127.0.0.0/8"_qs,
     .emptyProxy = false,
     .route = Route::Direct},
    {.name = "the empty proxy is none",
     .https = true,
     .noProxy = {},
     .emptyProxy = true,
     .route = Route::Direct},
};
class ProxyWireTest : public testing::TestWithParam<WireRow> {};
TEST_P(ProxyWireTest, TakesTheRouteAsked) {
    const WireRow& row = GetParam();
    ServerOptions serverOptions;
    if (row.https)
        serverOptions.certificate = &TestCertificates::Shared().Server();
    ScriptedServer server(serverOptions);
    server.SetHandler([](const ReceivedRequest&) {
        return Answer::WithBody(200, "through", {"Content-Type: text/plain"});
    });
    LoopbackProxy proxy;

    FetcherOptions options;
    options.caFile = TestCertificates::Shared().CaFile();
    const QString proxyUrl = row.emptyProxy ? QString() : QString::fromLatin1(proxy.Url());
    options.proxy = ProxyConfig{proxyUrl, proxyUrl, row.noProxy};
    TMyQQ fetcher(nullptr, options);
    EXPECT_EQ(fetcher.SSLGetS(server.Url(u"/a/b?c=1"_qs)), u"through"_qs)
        << fetcher.LastError().toStdString();

    const QByteArray hostPort = "127.0.0.1:" + QByteArray::number(server.Port());
    const QList<ProxiedRequest> seen = proxy.Requests();
    if (row.route == Route::Direct) {
        EXPECT_TRUE(seen.isEmpty()) << seen.value(0).method.toStdString() << ' '
                                    << seen.value(0).target.toStdString();
    } else {
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen[0].method, row.https ? QByteArray("CONNECT") : QByteArray("GET"));
        EXPECT_EQ(seen[0].target, row.https ? hostPort : "http://" + hostPort + "/a/b?c=1");
    }
    // The host itself always gets the path alone, and its own name in Host.
    const std::vector<ReceivedRequest> received = server.Requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].target, "/a/b?c=1");
    EXPECT_EQ(received[0].Header("Host"), hostPort);
}
INSTANTIATE_TEST_SUITE_P(Rows, ProxyWireTest, testing::ValuesIn(WireRows), RowName{});

// Through the tunnel the certificate is checked against the host, as it is without a proxy.
TEST(ProxyWire, CertificateChecksStayOnThroughTheTunnel) {
    ServerOptions serverOptions;
    serverOptions.certificate = &TestCertificates::Shared().WrongHost();
    ScriptedServer server(serverOptions);
    server.SetHandler([](const ReceivedRequest&) { return Answer::WithBody(200, "wrong", {}); });
    LoopbackProxy proxy;
    FetcherOptions options;
    options.caFile = TestCertificates::Shared().CaFile();
    options.proxy = ProxyConfig{{}, QString::fromLatin1(proxy.Url()), {}};
    TMyQQ fetcher(nullptr, options);

    EXPECT_EQ(fetcher.SSLGetS(server.Url(u"/"_qs)), QString());
    EXPECT_FALSE(fetcher.LastError().isEmpty());
    ASSERT_FALSE(proxy.Requests().isEmpty());
    EXPECT_EQ(proxy.Requests()[0].method, "CONNECT");
    EXPECT_TRUE(server.Requests().empty());
}

// A proxy that cannot be reached fails the call, and the reason names neither user nor password.
TEST(ProxyWire, AnUnreachableProxyFailsWithoutItsCredentials) {
    ScriptedServer server;
    server.SetHandler([](const ReceivedRequest&) { return Answer::WithBody(200, "never", {}); });
    int closedPort = 0;
    {
        LoopbackProxy gone;
        closedPort = gone.Port();
    }
    const QString proxyUrl = u"http://someone:hunter2@127.0.0.1:%1"_qs.arg(closedPort);
    FetcherOptions options;
    options.proxy = ProxyConfig{proxyUrl, proxyUrl, {}};
    TMyQQ fetcher(nullptr, options);

    EXPECT_EQ(fetcher.SSLGetS(server.Url(u"/"_qs)), QString());
    EXPECT_FALSE(fetcher.LastError().isEmpty());
    EXPECT_TRUE(fetcher.LastError().startsWith(u"connection refused by the proxy http://127.0.0.1:"_qs))
        << fetcher.LastError().toStdString();
    EXPECT_FALSE(fetcher.LastError().contains(u"hunter2"_qs)) << fetcher.LastError().toStdString();
    EXPECT_FALSE(fetcher.LastError().contains(u"someone"_qs)) << fetcher.LastError().toStdString();
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
