#include "net/AddressClass.h"
#include "net/TMyQQ.h"
#include "support/CollectingTarget.h"
#include "support/FetcherCall.h"
#include "support/LoopbackProxy.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/ScriptedServer.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>

using namespace mirelo;
using namespace mirelo::test;

namespace {

// The real judgement, except that 127.0.0.1 at `port` counts as a public address: the loopback stand-in
// for a host on the internet.
AddressClassifier PublicAt(int port) {
    return [port](const sockaddr* address, socklen_t length) {
        const bool standIn = address->sa_family == AF_INET &&
                             AddressText(address, length) == u"127.0.0.1"_qs &&
                             PortOf(address, length) == port;
        return standIn ? AddressKind::Public : ClassifyAddress(address, length);
    };
}

FetcherOptions Guarded(AddressClassifier classify = {}) {
    FetcherOptions options;
    options.caFile = TestCertificates::Shared().CaFile();
    options.guard.publicAddressesOnly = true;
    options.guard.classify = std::move(classify);
    // Retries would only hide whether a refused address is asked again.
    options.retry.retries = 2;
    return options;
}

Answer Body() {
    return Answer::WithBody(200, "reached", {"Content-Type: text/plain"});
}

// ---- A loopback server, written in the forms libcurl connects to it by --------------------------------

struct TargetRow {
    const char* name;
    Operation operation;
    bool tls;
    bool ipv6;
    QString host; // how the address writes the server's host
    QString refusal;
};
const TargetRow TargetRows[] = {
    {.name = "text from 127.0.0.1",
     .operation = Operation::Text,
     .tls = false,
     .ipv6 = false,
     .host = u"127.0.0.1"_qs,
     .refusal = u"refused to connect to 127.0.0.1: a loopback address"_qs},
    {.name = "a download over https",
     .operation = Operation::Stream,
     .tls = true,
     .ipv6 = false,
     .host = u"127.0.0.1"_qs,
     .refusal = u"refused to connect to 127.0.0.1: a loopback address"_qs},
    {.name = "memory from the name localhost",
     .operation = Operation::Memory,
     .tls = false,
     .ipv6 = false,
     .host = u"localhost"_qs,
     .refusal = u"refused to connect to 127.0.0.1: a loopback address"_qs},
    {.name = "a host written in hex",
     .operation = Operation::Text,
     .tls = false,
     .ipv6 = false,
     .host = u"0x7f.1"_qs,
     .refusal = u"refused to connect to 127.0.0.1: a loopback address"_qs},
    {.name = "a host written as one number",
     .operation = Operation::Stream,
     .tls = false,
     .ipv6 = false,
     .host = u"2130706433"_qs,
     .refusal = u"refused to connect to 127.0.0.1: a loopback address"_qs},
    {.name = "IPv6 loopback",
     .operation = Operation::Stream,
     .tls = false,
     .ipv6 = true,
     .host = u"[::1]"_qs,
     .refusal = u"refused to connect to ::1: a loopback address"_qs},
};
class GuardedTargetTest : public testing::TestWithParam<TargetRow> {};
TEST_P(GuardedTargetTest, NeverReachesTheServer) {
    const TargetRow& row = GetParam();
    ServerOptions serverOptions;
    serverOptions.ipv6 = row.ipv6;
    if (row.tls)
        serverOptions.certificate = &TestCertificates::Shared().Server();
    std::unique_ptr<ScriptedServer> server;
    try {
        server = std::make_unique<ScriptedServer>(serverOptions);
    } catch (const std::runtime_error& error) {
        GTEST_SKIP() << "no loopback listener of this kind: " << error.what();
    }
    server->SetHandler([](const ReceivedRequest&) { return Body(); });
    const QString url =
        u"%1://%2:%3/item?id=1"_qs.arg(row.tls ? u"https"_qs : u"http"_qs, row.host).arg(server->Port());

    TMyQQ guarded(nullptr, Guarded());
    const CallResult refused = Call(guarded, row.operation, url);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(guarded.LastError(), row.refusal);
    EXPECT_TRUE(refused.body.isEmpty());
    EXPECT_EQ(guarded.LastStatus(), 0);
    EXPECT_EQ(server->ConnectionCount(), 0);

    // Without the guard the same address is reached as it always was.
    FetcherOptions open;
    open.caFile = TestCertificates::Shared().CaFile();
    TMyQQ unguarded(nullptr, open);
    const CallResult reached = Call(unguarded, row.operation, url);
    EXPECT_TRUE(reached.ok) << unguarded.LastError().toStdString();
    EXPECT_EQ(reached.body, "reached");
    EXPECT_EQ(server->Requests().size(), 1u);
}
INSTANTIATE_TEST_SUITE_P(Rows, GuardedTargetTest, testing::ValuesIn(TargetRows), RowName{});

// ---- Every redirect step is a request of its own, judged as the first --------------------------------

struct RedirectRow {
    const char* name;
    Operation operation;
    QByteArray host; // how the Location writes the refused server's host
};
const RedirectRow RedirectRows[] = {
    {.name = "text into an address", .operation = Operation::Text, .host = "127.0.0.1"},
    {.name = "memory into a name", .operation = Operation::Memory, .host = "localhost"},
    {.name = "a download into an address", .operation = Operation::Stream, .host = "127.0.0.1"},
    {.name = "a download into a name", .operation = Operation::Stream, .host = "localhost"},
};
class GuardedRedirectTest : public testing::TestWithParam<RedirectRow> {};
TEST_P(GuardedRedirectTest, FailsAtTheStepIntoTheRefusedAddress) {
    const RedirectRow& row = GetParam();
    ScriptedServer refused;
    refused.SetHandler([](const ReceivedRequest&) { return Body(); });
    ScriptedServer allowed;
    const QByteArray location = "http://" + row.host + ':' + QByteArray::number(refused.Port()) + "/inside";
    allowed.SetHandler([location](const ReceivedRequest& request) {
        return request.target == "/start" ? Answer::Redirect("/next") : Answer::Redirect(location);
    });

    TMyQQ fetcher(nullptr, Guarded(PublicAt(allowed.Port())));
    const CallResult result = Call(fetcher, row.operation, allowed.Url(u"/start"_qs));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(fetcher.LastError(), u"refused to connect to 127.0.0.1: a loopback address"_qs);
    // Both steps on the allowed server went, once: a refusal is no failure worth another attempt.
    const std::vector<ReceivedRequest> steps = allowed.Requests();
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].target, "/start");
    EXPECT_EQ(steps[1].target, "/next");
    EXPECT_EQ(refused.ConnectionCount(), 0);
}
INSTANTIATE_TEST_SUITE_P(Rows, GuardedRedirectTest, testing::ValuesIn(RedirectRows), RowName{});

// ---- Through a proxy ----------------------------------------------------------------------------------

enum class Through { Proxy, Direct, Nothing };
struct ProxiedRow {
    const char* name;
    bool https;
    // The address asked for; "SERVER" stands for 127.0.0.1 at the server's port, which the guard takes
    // for public, and "OTHER" for the same address at the port of another server, which it does not.
    QString url;
    bool redirected; // the server answers with a redirect to `url`, which is asked for at the server
    QString noProxy;
    QString refusal; // empty: the body comes
    Through reached; // how the last step went, if it went at all
};
const ProxiedRow ProxiedRows[] = {
    {.name = "plain http to a public host",
     .https = false,
     .url = u"http://SERVER/a"_qs,
     .redirected = false,
     .noProxy = {},
     .refusal = {},
     .reached = Through::Proxy},
    {.name = "https through CONNECT to a public host",
     .https = true,
     .url = u"https://SERVER/a"_qs,
     .redirected = false,
     .noProxy = {},
     .refusal = {},
     .reached = Through::Proxy},
    {.name = "a private address",
     .https = false,
     .url = u"http://10.0.0.1/admin"_qs,
     .redirected = false,
     .noProxy = {},
     .refusal = u"refused to connect to 10.0.0.1: a private address"_qs,
     .reached = Through::Nothing},
    {.name = "loopback written in hex over https",
     .https = true,
     .url = u"https://0x7f.1:9/"_qs,
     .redirected = false,
     .noProxy = {},
     .refusal = u"refused to connect to 0x7f.1 (127.0.0.1): a loopback address"_qs,
     .reached = Through::Nothing},
    {.name = "the name localhost",
     .https = false,
     .url = u"http://localhost:9/"_qs,
     .redirected = false,
     .noProxy = {},
     .refusal = u"refused to connect to localhost (127.0.0.1): a loopback address"_qs,
     .reached = Through::Nothing},
    {.name = "mapped link-local",
     .https = false,
     .url = u"http://[::ffff:169.254.169.254]/latest/"_qs,
     .redirected = false,
     .noProxy = {},
     .refusal = u"refused to connect to ::ffff:169.254.169.254: a link-local address"_qs,
     .reached = Through::Nothing},
    {.name = "a redirect into a private address",
     .https = false,
     .url = u"http://192.168.1.1/"_qs,
     .redirected = true,
     .noProxy = {},
     .refusal = u"refused to connect to 192.168.1.1: a private address"_qs,
     .reached = Through::Nothing},
    {.name = "a NO_PROXY host is judged at its socket",
     .https = false,
     .url = u"http://OTHER/a"_qs,
     .redirected = false,
     .noProxy = u"127.0.0.1"_qs,
     .refusal = u"refused to connect to 127.0.0.1: a loopback address"_qs,
     .reached = Through::Nothing},
    {.name = "a public NO_PROXY host goes straight",
     .https = false,
     .url = u"http://SERVER/a"_qs,
     .redirected = false,
     .noProxy = u"127.0.0.1"_qs,
     .refusal = {},
     .reached = Through::Direct},
};
class GuardedProxyTest : public testing::TestWithParam<ProxiedRow> {};
TEST_P(GuardedProxyTest, ExemptsTheProxyButNotAHostWrittenAsARefusedAddress) {
    const ProxiedRow& row = GetParam();
    ServerOptions serverOptions;
    if (row.https)
        serverOptions.certificate = &TestCertificates::Shared().Server();
    ScriptedServer server(serverOptions);
    ScriptedServer other;
    other.SetHandler([](const ReceivedRequest&) { return Body(); });
    QString url = row.url;
    url.replace(u"SERVER"_qs, u"127.0.0.1:%1"_qs.arg(server.Port()))
        .replace(u"OTHER"_qs, u"127.0.0.1:%1"_qs.arg(other.Port()));
    const QString start = row.redirected ? server.Url(u"/start"_qs) : url;
    server.SetHandler([redirect = row.redirected, url](const ReceivedRequest&) {
        return redirect ? Answer::Redirect(url.toLatin1()) : Body();
    });
    // The proxy listens on loopback too: only its exemption lets a request through it.
    LoopbackProxy proxy;
    FetcherOptions options = Guarded(PublicAt(server.Port()));
    const QString proxyUrl = QString::fromLatin1(proxy.Url());
    options.proxy = ProxyConfig{proxyUrl, proxyUrl, row.noProxy};
    TMyQQ fetcher(nullptr, options);

    const QString body = fetcher.SSLGetS(start);
    EXPECT_EQ(fetcher.LastError(), row.refusal);
    EXPECT_EQ(body, row.refusal.isEmpty() ? u"reached"_qs : QString());
    const size_t firstStep = row.redirected ? 1 : 0;
    const qsizetype proxied = proxy.Requests().size();
    switch (row.reached) {
    case Through::Proxy:
        EXPECT_EQ(proxied, 1);
        EXPECT_EQ(server.Requests().size(), 1u);
        break;
    case Through::Direct:
        EXPECT_EQ(proxied, 0);
        EXPECT_EQ(server.Requests().size(), 1u);
        break;
    case Through::Nothing:
        // Only the step that led there went, through the proxy.
        EXPECT_EQ(proxied, static_cast<qsizetype>(firstStep));
        EXPECT_EQ(server.Requests().size(), firstStep);
        break;
    }
    EXPECT_EQ(other.ConnectionCount(), 0);
}
INSTANTIATE_TEST_SUITE_P(Rows, GuardedProxyTest, testing::ValuesIn(ProxiedRows), RowName{});

} // namespace
