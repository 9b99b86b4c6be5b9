#include "net/CookieStore.h"
#include "net/TMyQQ.h"
#include "support/CollectingTarget.h"
#include "support/FetcherCall.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/ScriptedServer.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace mirelo;
using namespace mirelo::test;
using namespace std::chrono_literals;

namespace {

const QByteArray DefaultAgent =
    "Mozilla/5.0 (compatible; MSIE 6.0; Windows NT 6.1) Chrome/63.0.3239.26 QQBrowser/10.3.2767.400";
const QByteArray DefaultAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

const TestCertificates& Certs() {
    return TestCertificates::Shared();
}

FetcherOptions TrustingTestCa() {
    FetcherOptions options;
    options.caFile = Certs().CaFile();
    return options;
}

ServerOptions TlsWith(const CertifiedKey& key) {
    ServerOptions options;
    options.certificate = &key;
    return options;
}

QByteArray HostOf(const ScriptedServer& server) {
    return "127.0.0.1:" + QByteArray::number(server.Port());
}

// /hop/N answers with a redirect to /hop/N+1 until `last`, which answers 200 "end".
ScriptedServer::Handler HopChain(int last) {
    return [last](const ReceivedRequest& request) {
        const int n = request.target.mid(5).toInt();
        if (n < last)
            return Answer::Redirect("/hop/" + QByteArray::number(n + 1), 302, {"Content-Type: text/plain"})
                .Send(""); // redirect bodies are empty here; their dropping is covered elsewhere
        return Answer::WithBody(200, "end", {"Content-Type: text/plain"});
    };
}

Answer Always(const Answer& answer, ScriptedServer& server) {
    server.SetHandler([answer](const ReceivedRequest&) { return answer; });
    return answer;
}

// Sets proxy variables for its lifetime and puts the old values back.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const QByteArray& proxy) {
        for (const char* name : ProxyVariables) {
            const char* old = std::getenv(name);
            m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            ::setenv(name, proxy.constData(), 1);
        }
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
    }
    ~ProxyEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

private:
    static constexpr const char* ProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY",
                                                     "all_proxy"};
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

// A TLS handshake by a plain OpenSSL client offering at most `maxVersion`; used to show that a listener
// limited to old versions really speaks them.
bool OpensslClientHandshakes(int port, int maxVersion) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                              &SSL_CTX_free);
    SSL_CTX_set_security_level(context.get(), 0);
    SSL_CTX_set_cipher_list(context.get(), "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(context.get(), TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context.get(), maxVersion);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (ok) {
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), &SSL_free);
        SSL_set_fd(ssl.get(), fd);
        ok = SSL_connect(ssl.get()) == 1 && SSL_version(ssl.get()) == maxVersion;
        SSL_shutdown(ssl.get());
    }
    ::close(fd);
    return ok;
}

qint64 ElapsedMs(const QElapsedTimer& timer) {
    return timer.elapsed();
}

// ---- The request as it goes on the wire ------------------------------------------------------------

TEST(RequestHead, FirstRequestsAreExact) {
    ScriptedServer server;
    server.Enqueue(Answer::WithBody(200, "x", {"Set-Cookie: sid=abc; Path=/"}));
    server.Enqueue(Answer::WithBody(200, "y"));
    TMyQQ fetcher;
    fetcher.SSLGetS(server.Url(u"/p/q.html?a=1&b=%zz#part"_qs));
    fetcher.SSLGetS(server.Url(u"/p/r"_qs));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const QByteArray host = "Host: " + HostOf(server) + "\r\n";
    const QByteArray rest = "Content-Type: application/x-www-form-urlencoded\r\n"
                            "Accept: " +
                            DefaultAccept +
                            "\r\n"
                            "Accept-Encoding: identity\r\n"
                            "User-Agent: " +
                            DefaultAgent + "\r\n";
    EXPECT_EQ(requests[0].head,
              "GET /p/q.html?a=1&b=%zz HTTP/1.1\r\n" + host + "Connection: Keep-Alive\r\n" + rest + "\r\n");
    EXPECT_EQ(requests[1].head, "GET /p/r HTTP/1.1\r\n" + host + "Connection: Keep-Alive\r\n" + rest +
                                    "Cookie: sid=abc\r\n\r\n");
}

TEST(RequestHead, TargetIsSentAsWritten) {
    ScriptedServer server;
    Always(Answer::WithBody(200, "ok"), server);
    TMyQQ fetcher;
    const QString target = u"/a%2Fb/%7E/ü/[x]?q=%zz&r={|}^&s=%20"_qs;
    EXPECT_EQ(fetcher.SSLGetS(server.Url(target)), u"ok"_qs) << fetcher.LastError().toStdString();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, target.toUtf8());
    EXPECT_EQ(fetcher.Http.Request.URL, target);
}

TEST(RequestHead, KeepAliveOnlyBeforeTheFirstHttpsRequest) {
    ScriptedServer plain;
    ScriptedServer secure(TlsWith(Certs().Server()));
    Always(Answer::WithBody(200, "p"), plain);
    Always(Answer::WithBody(200, "s"), secure);
    TMyQQ fetcher(nullptr, TrustingTestCa());
    // Steps of one fetcher, in order: each depends on the requests before it.
    struct Step {
        const char* name;
        ScriptedServer& server;
        bool keepAlive;
    };
    const Step steps[] = {
        {.name = "first plain request", .server = plain, .keepAlive = true},
        {.name = "second plain request", .server = plain, .keepAlive = true},
        {.name = "first HTTPS request", .server = secure, .keepAlive = false},
        {.name = "plain request after HTTPS", .server = plain, .keepAlive = false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_FALSE(fetcher.SSLGetS(step.server.Url()).isEmpty()) << fetcher.LastError().toStdString();
        const ReceivedRequest last = step.server.Requests().back();
        if (step.keepAlive) {
            EXPECT_EQ(last.Header("Connection"), "Keep-Alive");
        } else {
            EXPECT_FALSE(last.HasHeader("Connection")) << last.head.constData();
        }
    }
}

TEST(RequestHead, ChangedUserAgentGoesWithEveryStepOfTheNextCall) {
    ScriptedServer server;
    server.SetHandler(HopChain(3));
    TMyQQ fetcher;
    ASSERT_EQ(fetcher.SSLGetS(server.Url(u"/hop/0"_qs)), u"end"_qs);
    const QByteArray mobile = "Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) Mirelo-Test";
    fetcher.Http.Request.UserAgent = QString::fromLatin1(mobile);
    ASSERT_EQ(fetcher.SSLGetS(server.Url(u"/hop/0"_qs)), u"end"_qs);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 8u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].target.constData());
        EXPECT_EQ(requests[i].Header("User-Agent"), i < 4 ? DefaultAgent : mobile);
    }
}

TEST(RequestHead, NoHeaderBeyondTheFixedSet) {
    // Redirect steps must not pick up Referer, and nothing may add Expect, Authorization or the like.
    ScriptedServer server;
    server.SetHandler(HopChain(2));
    TMyQQ fetcher;
    ASSERT_EQ(fetcher.SSLGetS(u"http://user:secret@127.0.0.1:%1/hop/0"_qs.arg(server.Port())), u"end"_qs)
        << fetcher.LastError().toStdString();
    const QList<QByteArray> allowed = {
        "Host", "Connection", "Content-Type", "Accept", "Accept-Encoding", "User-Agent", "Cookie"};
    for (const ReceivedRequest& request : server.Requests()) {
        SCOPED_TRACE(request.head.constData());
        for (const QByteArray& name : request.HeaderNames())
            EXPECT_TRUE(allowed.contains(name)) << name.constData();
    }
}

// ---- Redirects ----------------------------------------------------------------------------------------

TEST(Redirects, FourteenAreFollowed) {
    ScriptedServer server;
    server.SetHandler(HopChain(14));
    TMyQQ fetcher;
    EXPECT_EQ(fetcher.SSLGetS(server.Url(u"/hop/0"_qs)), u"end"_qs) << fetcher.LastError().toStdString();
    EXPECT_EQ(server.Requests().size(), 15u);
    EXPECT_EQ(fetcher.Http.Request.URL, u"/hop/14"_qs);
}

struct EndlessRow {
    const char* name;
    ScriptedServer::Handler handler;
    QByteArray lastTarget;
};

const EndlessRow EndlessRows[] = {
    {.name = "endless chain", .handler = HopChain(1000), .lastTarget = "/hop/14"},
    {.name = "redirect to itself",
     .handler = [](const ReceivedRequest&) { return Answer::Redirect("/loop?again=1"); },
     .lastTarget = "/loop?again=1"},
};

class EndlessRedirects : public testing::TestWithParam<EndlessRow> {};

// A text or memory call completes empty at the fifteenth; a download has no file there and fails, after
// its second attempt met the same loop. Each row runs all three.
TEST_P(EndlessRedirects, TheFifteenthEndsTheGet) {
    const EndlessRow& row = GetParam();
    for (Operation operation : {Operation::Text, Operation::Memory, Operation::Stream}) {
        SCOPED_TRACE(NameOf(operation));
        const bool download = operation == Operation::Stream;
        ScriptedServer server;
        server.SetHandler(row.handler);
        TMyQQ fetcher;
        const CallResult result = Call(fetcher, operation, server.Url(u"/hop/0"_qs));
        EXPECT_EQ(result.ok, !download) << fetcher.LastError().toStdString();
        EXPECT_EQ(fetcher.LastError(), download ? u"more than 14 redirects"_qs : QString());
        EXPECT_TRUE(result.body.isEmpty());
        // The text and memory GETs completed: no retry.
        EXPECT_EQ(server.Requests().size(), download ? 30u : 15u);
        EXPECT_EQ(fetcher.Http.Request.URL.toUtf8(), row.lastTarget);
        EXPECT_EQ(fetcher.Http.Request.Host.toUtf8(), HostOf(server));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EndlessRedirects, testing::ValuesIn(EndlessRows), mirelo::test::RowName{});

struct SchemeRow {
    const char* name;
    const char* scheme; // of the redirect's target, at the same server's port
    bool followed;
};

const SchemeRow SchemeRows[] = {
    {.name = "gopher", .scheme = "gopher", .followed = false},
    {.name = "misspelt https", .scheme = "htps", .followed = false},
    {.name = "ftp", .scheme = "ftp", .followed = false},
    {.name = "http in capitals", .scheme = "HTTP", .followed = true},
};

class RedirectScheme : public testing::TestWithParam<SchemeRow> {};

// Any other scheme would be spoken to as plain HTTP at whatever port it names.
TEST_P(RedirectScheme, OnlyHttpAndHttpsAreFollowed) {
    const SchemeRow& row = GetParam();
    for (Operation operation : {Operation::Text, Operation::Memory, Operation::Stream}) {
        SCOPED_TRACE(NameOf(operation));
        ScriptedServer server;
        const QByteArray elsewhere =
            QByteArray(row.scheme) + "://127.0.0.1:" + QByteArray::number(server.Port()) + "/file.mp4";
        server.SetHandler([&elsewhere](const ReceivedRequest& request) {
            if (request.target == "/start")
                return Answer::Redirect(elsewhere);
            return Answer::WithBody(200, "body", {"Content-Type: text/plain"});
        });
        TMyQQ fetcher;
        const CallResult result = Call(fetcher, operation, server.Url(u"/start"_qs));
        const QString reason = u"the address uses the scheme \"%1\"; only http and https are followed"_qs.arg(
            QString::fromLatin1(row.scheme));
        if (row.followed) {
            EXPECT_TRUE(fetcher.LastError().isEmpty()) << fetcher.LastError().toStdString();
            EXPECT_EQ(server.Requests().back().target, "/file.mp4");
            continue;
        }
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.body.isEmpty());
        EXPECT_EQ(fetcher.LastError(), reason);
        for (const ReceivedRequest& request : server.Requests())
            EXPECT_EQ(request.target, "/start"); // nothing is asked at the other scheme's address
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RedirectScheme, testing::ValuesIn(SchemeRows), mirelo::test::RowName{});

TEST(Redirects, HttpsToHttpWithinOneGet) {
    ScriptedServer plain;
    ScriptedServer secure(TlsWith(Certs().Server()));
    Always(Answer::Redirect(plain.Url(u"/end?x=1"_qs).toUtf8(), 301), secure);
    Always(Answer::WithBody(200, "plain end", {"Content-Type: text/plain"}), plain);
    TMyQQ fetcher(nullptr, TrustingTestCa());
    EXPECT_EQ(fetcher.SSLGetS(secure.Url(u"/start"_qs)), u"plain end"_qs)
        << fetcher.LastError().toStdString();
    EXPECT_EQ(fetcher.Http.Request.Host.toUtf8(), HostOf(plain));
    EXPECT_EQ(fetcher.Http.Request.URL, u"/end?x=1"_qs);
    ASSERT_EQ(plain.Requests().size(), 1u);
    EXPECT_FALSE(plain.Requests()[0].HasHeader("Connection"));
}

// "//host:port/path" is another host in the same scheme: the chain stays on TLS and goes there.
TEST(Redirects, SchemeRelativeLocationLeadsToItsHostOverTheSameScheme) {
    ScriptedServer first(TlsWith(Certs().Server()));
    ScriptedServer second(TlsWith(Certs().Server()));
    Always(Answer::Redirect("//" + HostOf(second) + "/end?x=1", 302), first);
    Always(Answer::WithBody(200, "second host", {"Content-Type: text/plain"}), second);
    TMyQQ fetcher(nullptr, TrustingTestCa());
    EXPECT_EQ(fetcher.SSLGetS(first.Url(u"/start"_qs)), u"second host"_qs)
        << fetcher.LastError().toStdString();
    EXPECT_EQ(first.Requests().size(), 1u);
    ASSERT_EQ(second.Requests().size(), 1u);
    EXPECT_EQ(second.Requests()[0].target, "/end?x=1");
    EXPECT_EQ(second.Requests()[0].Header("Host"), HostOf(second));
    EXPECT_EQ(fetcher.LastAddress(), u"https://"_qs + QString::fromLatin1(HostOf(second)) + u"/end?x=1"_qs);
}

struct LocationRow {
    const char* name;
    QByteArray location; // PORT stands for the server's port
    QByteArray target;   // what the next step asks for
};

const LocationRow LocationRows[] = {
    {.name = "dot-dot", .location = "../c/d", .target = "/a/c/d"},
    {.name = "document only", .location = "d2?q=1", .target = "/a/b/d2?q=1"},
    {.name = "absolute path without the fragment", .location = "/z?k=v#frag", .target = "/z?k=v"},
    {.name = "absolute address", .location = "http://127.0.0.1:PORT/abs/", .target = "/abs/"},
    {.name = "scheme-relative address", .location = "//127.0.0.1:PORT/other/v?x=1", .target = "/other/v?x=1"},
};

class RedirectLocation : public testing::TestWithParam<LocationRow> {};

TEST_P(RedirectLocation, IsReadAgainstTheRequest) {
    const LocationRow& row = GetParam();
    ScriptedServer server;
    QByteArray location = row.location;
    location.replace("PORT", QByteArray::number(server.Port()));
    server.SetHandler([location](const ReceivedRequest& request) {
        return request.target == "/a/b/e" ? Answer::Redirect(location, 307) : Answer::WithBody(200, "landed");
    });
    TMyQQ fetcher;
    EXPECT_EQ(fetcher.SSLGetS(server.Url(u"/a/b/e"_qs)), u"landed"_qs) << fetcher.LastError().toStdString();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, row.target);
    EXPECT_EQ(fetcher.Http.Request.URL.toUtf8(), row.target);
}

INSTANTIATE_TEST_SUITE_P(Rows, RedirectLocation, testing::ValuesIn(LocationRows), mirelo::test::RowName{});

TEST(Redirects, ARedirectBodyIsReadAndDropped) {
    ScriptedServer server;
    // The redirect's body comes in two pieces on a connection that stays open for the next step.
    server.Enqueue(Answer::HeadOnly(302, {"Location: /next", "Content-Length: 10"})
                       .Send("\r\n01234")
                       .Pause(50)
                       .Send("56789"));
    server.Enqueue(Answer::WithBody(200, "next"));
    TMyQQ fetcher;
    QByteArray data;
    EXPECT_TRUE(fetcher.SSLGetM(server.Url(u"/first"_qs), data)) << fetcher.LastError().toStdString();
    EXPECT_EQ(data, "next");
}

// ---- Cookies -----------------------------------------------------------------------------------------

TEST(Cookies, SetByARedirectGoWithTheNextStepAndLaterCallsButNotToANewFetcher) {
    ScriptedServer server;
    server.SetHandler([](const ReceivedRequest& request) {
        if (request.target == "/login")
            return Answer::Redirect("/home", 302, {"Set-Cookie: sid=s1; Path=/"});
        if (request.target == "/fail")
            return Answer::WithBody(404, "gone", {"Set-Cookie: err=e1; Path=/"});
        return Answer::WithBody(200, "page");
    });
    TMyQQ fetcher;
    ASSERT_EQ(fetcher.SSLGetS(server.Url(u"/login"_qs)), u"page"_qs);
    EXPECT_TRUE(fetcher.SSLGetS(server.Url(u"/fail"_qs)).isEmpty());
    ASSERT_EQ(fetcher.SSLGetS(server.Url(u"/later"_qs)), u"page"_qs);
    TMyQQ another;
    ASSERT_EQ(another.SSLGetS(server.Url(u"/later"_qs)), u"page"_qs);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    struct Expectation {
        const char* name;
        QByteArray cookie;
    };
    const Expectation expected[] = {
        {.name = "the request that sets it", .cookie = {}},
        {.name = "next step of the chain", .cookie = "sid=s1"},
        {.name = "later call, answered 404", .cookie = "sid=s1"},
        {.name = "later call, after the 404 set one", .cookie = "sid=s1; err=e1"},
        {.name = "new fetcher", .cookie = {}},
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(requests[i].Header("Cookie"), expected[i].cookie);
        EXPECT_EQ(requests[i].HasHeader("Cookie"), !expected[i].cookie.isEmpty());
    }
}

TEST(Cookies, AGivenStoreIsUsedAndStaysTheCallers) {
    ScriptedServer server;
    Always(Answer::WithBody(200, "x", {"Set-Cookie: shared=1; Path=/"}), server);
    CookieStore store;
    {
        TMyQQ fetcher(&store);
        fetcher.SSLGetS(server.Url());
    }
    ASSERT_EQ(store.Cookies().size(), 1);
    EXPECT_EQ(store.Cookies().first().name, "shared");
    TMyQQ second(&store);
    second.SSLGetS(server.Url());
    EXPECT_EQ(server.Requests().back().Header("Cookie"), "shared=1");
}

// ---- Status and body ---------------------------------------------------------------------------------

const QByteArray OkHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 14\r\n\r\n";

struct StatusRow {
    const char* name;
    Answer answer;
    bool ok;
    QByteArray body;
    QString reason;
};

const StatusRow StatusRows[] = {
    {.name = "404",
     .answer = Answer::WithBody(404, "missing"),
     .ok = false,
     .body = {},
     .reason = u"status 404"_qs},
    {.name = "500",
     .answer = Answer::WithBody(500, "oops"),
     .ok = false,
     .body = {},
     .reason = u"status 500"_qs},
    {.name = "304", .answer = Answer::WithBody(304, {}), .ok = false, .body = {}, .reason = u"status 304"_qs},
    {.name = "401 asking for credentials",
     .answer = Answer::WithBody(401, "who", {"WWW-Authenticate: Basic realm=\"x\""}),
     .ok = false,
     .body = {},
     .reason = u"status 401"_qs},
    {.name = "302 without Location",
     .answer = Answer::WithBody(302, "nowhere"),
     .ok = false,
     .body = {},
     .reason = u"status 302 without Location"_qs},
    {.name = "102 informational",
     .answer = Answer().Send("HTTP/1.1 102 Processing\r\n\r\n" + OkHead + "after continue"),
     .ok = false,
     .body = {},
     .reason = u"status 102"_qs},
    {.name = "100 passed over",
     .answer = Answer().Send("HTTP/1.1 100 Continue\r\n\r\n" + OkHead + "after continue"),
     .ok = true,
     .body = "after continue",
     .reason = {}},
    {.name = "201 with body",
     .answer = Answer::WithBody(201, "created", {"Content-Type: text/plain"}),
     .ok = true,
     .body = "created",
     .reason = {}},
    {.name = "204 without body",
     .answer = Answer::HeadOnly(204, {}).Send("\r\n"),
     .ok = true,
     .body = {},
     .reason = {}},
    {.name = "connection ends among the headers",
     .answer = Answer().Send("HTTP/1.1 200 OK\r\nX-A: 1\r\n").Close(),
     .ok = true,
     .body = {},
     .reason = {}},
};

class AnswerStatus : public testing::TestWithParam<StatusRow> {};

TEST_P(AnswerStatus, DecidesTheOutcome) {
    const StatusRow& row = GetParam();
    ScriptedServer server;
    Always(row.answer, server);
    TMyQQ textFetcher;
    EXPECT_EQ(textFetcher.SSLGetS(server.Url(u"/s/x?y=1"_qs)), QString::fromLatin1(row.body));
    EXPECT_EQ(textFetcher.LastError(), row.reason);
    EXPECT_EQ(textFetcher.Http.Request.URL, u"/s/x?y=1"_qs);

    TMyQQ memoryFetcher;
    QByteArray data = "stale";
    EXPECT_EQ(memoryFetcher.SSLGetM(server.Url(u"/s/x?y=1"_qs), data), row.ok);
    EXPECT_EQ(data, row.body);
    EXPECT_EQ(server.Requests().size(), row.ok ? 2u : 3u); // one for SSLGetS, one or two for SSLGetM
}

INSTANTIATE_TEST_SUITE_P(Rows, AnswerStatus, testing::ValuesIn(StatusRows), mirelo::test::RowName{});

const QByteArray TextHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
const QByteArray
    GzipBytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x4b\x4c\x4a\x06\x00\xc2\x41\x24\x35\x03\x00"
              "\x00\x00",
              23);

struct FramingRow {
    const char* name;
    Answer answer;
    QByteArray text;   // what SSLGetS turns into text
    bool memoryOk;     // SSLGetM's result, with the same answer to both attempts
    QByteArray memory; // and Data after it
};

const FramingRow FramingRows[] = {
    {.name = "Content-Length",
     .answer = Answer::WithBody(200, "0123456789"),
     .text = "0123456789",
     .memoryOk = true,
     .memory = "0123456789"},
    {.name = "in pieces with short pauses",
     .answer = Answer()
                   .Send(TextHead + "Content-Length: 10\r\n\r\n012")
                   .Pause(100)
                   .Send("3456")
                   .Pause(100)
                   .Send("789"),
     .text = "0123456789",
     .memoryOk = true,
     .memory = "0123456789"},
    {.name = "chunked",
     .answer =
         Answer().Send(TextHead + "Transfer-Encoding: chunked\r\n\r\n4\r\n0123\r\n6\r\n456789\r\n0\r\n\r\n"),
     .text = "0123456789",
     .memoryOk = true,
     .memory = "0123456789"},
    {.name = "framed by the end of the connection",
     .answer = Answer().Send(TextHead + "\r\n0123456789").Close(),
     .text = "0123456789",
     .memoryOk = true,
     .memory = "0123456789"},
    {.name = "Content-Length cut off",
     .answer = Answer().Send(TextHead + "Content-Length: 10\r\n\r\n0123").Close(),
     .text = "0123",
     .memoryOk = false,
     .memory = "0123"},
    {.name = "chunked without its last chunk",
     .answer = Answer().Send(TextHead + "Transfer-Encoding: chunked\r\n\r\n4\r\n0123\r\n").Close(),
     .text = "0123",
     .memoryOk = false,
     .memory = "0123"},
    {.name = "malformed chunk size",
     .answer = Answer().Send(TextHead + "Transfer-Encoding: chunked\r\n\r\nzz\r\n0123\r\n0\r\n\r\n"),
     .text = {},
     .memoryOk = false,
     .memory = {}},
    {.name = "gzip is not decoded",
     .answer = Answer::WithBody(200, GzipBytes,
                                {"Content-Type: application/octet-stream", "Content-Encoding: gzip"}),
     .text = GzipBytes,
     .memoryOk = true,
     .memory = GzipBytes},
};

class BodyFraming : public testing::TestWithParam<FramingRow> {};

TEST_P(BodyFraming, GivesTheBodyOrFailsTheDownload) {
    const FramingRow& row = GetParam();
    ScriptedServer server;
    Always(row.answer, server);
    TMyQQ fetcher;
    EXPECT_EQ(fetcher.SSLGetS(server.Url()), QString::fromLatin1(row.text))
        << fetcher.LastError().toStdString();
    QByteArray data;
    EXPECT_EQ(fetcher.SSLGetM(server.Url(), data), row.memoryOk) << fetcher.LastError().toStdString();
    EXPECT_EQ(data, row.memory);
    EXPECT_EQ(server.Requests().size(), row.memoryOk ? 2u : 3u);
    if (!row.memoryOk) {
        EXPECT_FALSE(fetcher.LastError().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BodyFraming, testing::ValuesIn(FramingRows), mirelo::test::RowName{});

TEST(Answers, TextFollowsTheDeclaredCharset) {
    ScriptedServer server;
    Always(Answer::WithBody(200, QByteArray("gr\xc3\xbc\xc3\x9f dich"),
                            {"Content-Type: text/plain; charset=utf-8"}),
           server);
    TMyQQ fetcher;
    EXPECT_EQ(fetcher.SSLGetS(server.Url()), QString::fromUtf8("gr\xc3\xbc\xc3\x9f dich"));
}

struct FirstAttemptRow {
    const char* name;
    Answer first;
};

const FirstAttemptRow FirstAttemptRows[] = {
    {.name = "status 500", .first = Answer::WithBody(500, "error page")},
    {.name = "body cut off",
     .first = Answer().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial ").Close()},
    {.name = "closed before the status line", .first = Answer().Close()},
};

class SecondAttempt : public testing::TestWithParam<FirstAttemptRow> {};

TEST_P(SecondAttempt, ReplacesTheFirst) {
    const FirstAttemptRow& row = GetParam();
    const QByteArray good = "the good body";
    ScriptedServer server;
    server.Enqueue(row.first);
    server.Enqueue(Answer::WithBody(200, good));
    TMyQQ fetcher;
    QByteArray data;
    EXPECT_TRUE(fetcher.SSLGetM(server.Url(u"/file"_qs), data));
    EXPECT_EQ(data, good);
    EXPECT_TRUE(fetcher.LastError().isEmpty());
    EXPECT_EQ(server.Requests().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Rows, SecondAttempt, testing::ValuesIn(FirstAttemptRows), mirelo::test::RowName{});

struct TransportRow {
    const char* name;
    std::optional<Answer> answer; // none: nothing listens
    QString reason;
};

const TransportRow TransportRows[] = {
    {.name = "nothing listens", .answer = std::nullopt, .reason = u"connection refused"_qs},
    {.name = "closed before the status line",
     .answer = Answer().Close(),
     .reason = u"connection closed before the answer"_qs},
    {.name = "not HTTP",
     .answer = Answer().Send("SSH-2.0-OpenSSH_9.2\r\n\r\n").Close(),
     .reason = u"unreadable answer"_qs},
    {.name = "huge header line",
     .answer = Answer().Send("HTTP/1.1 200 OK\r\nX-Big: " + QByteArray(4 << 20, 'a') +
                             "\r\nContent-Length: 2\r\n\r\nok"),
     .reason = u"answer headers too large"_qs},
    {.name = "endless headers",
     .answer =
         Answer().Send("HTTP/1.1 200 OK\r\n" + QByteArray("X-Many: aaaaaaaaaaaaaaaa\r\n").repeated(100000)),
     .reason = u"answer headers too large"_qs},
};

class TransportFailure : public testing::TestWithParam<TransportRow> {};

TEST_P(TransportFailure, FailsBothCallsWithTheReason) {
    const TransportRow& row = GetParam();
    ScriptedServer closed;
    const int closedPort = closed.Port();
    closed.Stop();
    ScriptedServer server;
    if (row.answer)
        Always(*row.answer, server);
    const QString url = row.answer ? server.Url() : u"http://127.0.0.1:%1/"_qs.arg(closedPort);
    TMyQQ fetcher;
    EXPECT_TRUE(fetcher.SSLGetS(url).isEmpty());
    EXPECT_TRUE(fetcher.LastError().contains(row.reason)) << fetcher.LastError().toStdString();
    QByteArray data;
    EXPECT_FALSE(fetcher.SSLGetM(url, data));
    EXPECT_TRUE(fetcher.LastError().contains(row.reason)) << fetcher.LastError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, TransportFailure, testing::ValuesIn(TransportRows), mirelo::test::RowName{});

// ---- Waits that run out (slow: seconds each) -----------------------------------------------------------

Answer PausedMidBody() {
    return Answer()
        .Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\n01234")
        .Pause(10000)
        .Send("56789");
}

TEST(ReadTimeout, TenSecondPauseMidBodyFailsText) {
    ScriptedServer server;
    server.Enqueue(PausedMidBody());
    TMyQQ fetcher;
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(fetcher.SSLGetS(server.Url()).isEmpty());
    EXPECT_GE(ElapsedMs(timer), 6000);
    EXPECT_TRUE(fetcher.LastError().contains(u"timed out waiting for data"_qs))
        << fetcher.LastError().toStdString();
}

TEST(ReadTimeout, TenSecondPauseMidBodyDownloadSucceeds) {
    ScriptedServer server;
    server.Enqueue(PausedMidBody());
    TMyQQ fetcher;
    QByteArray data;
    EXPECT_TRUE(fetcher.SSLGetM(server.Url(), data)) << fetcher.LastError().toStdString();
    EXPECT_EQ(data, "0123456789");
    EXPECT_EQ(server.Requests().size(), 1u);
}

class SilentServer : public testing::TestWithParam<bool> {};

TEST_P(SilentServer, AcceptsAndNeverAnswers) {
    ServerOptions options = GetParam() ? TlsWith(Certs().Server()) : ServerOptions{};
    options.silent = true;
    ScriptedServer server(options);
    TMyQQ fetcher(nullptr, TrustingTestCa());
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(fetcher.SSLGetS(server.Url()).isEmpty());
    EXPECT_GE(ElapsedMs(timer), 6000);
    EXPECT_TRUE(fetcher.LastError().contains(u"timed out"_qs)) << fetcher.LastError().toStdString();
    EXPECT_EQ(server.ConnectionCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, SilentServer, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "Tls" : "Plain";
                         });

// ---- TLS ---------------------------------------------------------------------------------------------

// Which trust file the fetcher is given.
enum class Trust { TestCa, OtherCa, Nothing, MissingFile };

QString TrustFile(Trust trust) {
    switch (trust) {
    case Trust::TestCa:
        return Certs().CaFile();
    case Trust::OtherCa:
        return Certs().OtherCaFile();
    case Trust::Nothing:
        return {};
    case Trust::MissingFile:
        return u"/nonexistent/ca.pem"_qs;
    }
    return {};
}

// The certificates are made when a row runs, not when the table is built: listing the tests makes no keys.
struct CertificateRow {
    const char* name;
    const CertifiedKey& (TestCertificates::*certificate)() const;
    Trust trust;
    QString host;
    QString reason; // empty: the request goes through
};

const CertificateRow CertificateRows[] = {
    {.name = "signed by the trusted test CA",
     .certificate = &TestCertificates::Server,
     .trust = Trust::TestCa,
     .host = u"127.0.0.1"_qs,
     .reason = {}},
    {.name = "by name looked up for IPv4",
     .certificate = &TestCertificates::Server,
     .trust = Trust::TestCa,
     .host = u"localhost"_qs,
     .reason = {}},
    {.name = "CA known only to the test",
     .certificate = &TestCertificates::Server,
     .trust = Trust::Nothing,
     .host = u"127.0.0.1"_qs,
     .reason = u"certificate not trusted for host 127.0.0.1"_qs},
    {.name = "an unrelated extra CA",
     .certificate = &TestCertificates::Server,
     .trust = Trust::OtherCa,
     .host = u"127.0.0.1"_qs,
     .reason = u"certificate not trusted for host 127.0.0.1"_qs},
    {.name = "self-signed",
     .certificate = &TestCertificates::SelfSigned,
     .trust = Trust::TestCa,
     .host = u"127.0.0.1"_qs,
     .reason = u"certificate not trusted for host 127.0.0.1"_qs},
    {.name = "expired",
     .certificate = &TestCertificates::Expired,
     .trust = Trust::TestCa,
     .host = u"127.0.0.1"_qs,
     .reason = u"certificate expired for host 127.0.0.1"_qs},
    {.name = "for another host",
     .certificate = &TestCertificates::WrongHost,
     .trust = Trust::TestCa,
     .host = u"127.0.0.1"_qs,
     .reason = u"certificate not for host 127.0.0.1"_qs},
    {.name = "trust file missing",
     .certificate = &TestCertificates::Server,
     .trust = Trust::MissingFile,
     .host = u"127.0.0.1"_qs,
     .reason = u"cannot read trust file /nonexistent/ca.pem"_qs},
};

class ServerCertificate : public testing::TestWithParam<CertificateRow> {};

TEST_P(ServerCertificate, MustBeTrustedAndNameTheHost) {
    const CertificateRow& row = GetParam();
    ScriptedServer server(TlsWith((Certs().*row.certificate)()));
    Always(Answer::WithBody(200, "secret"), server);
    FetcherOptions options;
    options.caFile = TrustFile(row.trust);
    TMyQQ fetcher(nullptr, options);
    const QString url = u"https://%1:%2/"_qs.arg(row.host).arg(server.Port());
    const QString body = fetcher.SSLGetS(url);
    EXPECT_EQ(fetcher.LastError(), row.reason);
    EXPECT_EQ(body, row.reason.isEmpty() ? u"secret"_qs : QString());
    // A refused server never sees the request.
    EXPECT_EQ(server.Requests().size(), row.reason.isEmpty() ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, ServerCertificate, testing::ValuesIn(CertificateRows),
                         mirelo::test::RowName{});

struct TlsVersionRow {
    const char* name;
    int version;
    bool ok;
};

const TlsVersionRow TlsVersionRows[] = {
    {.name = "TLS 1.1 only", .version = TLS1_1_VERSION, .ok = false},
    {.name = "TLS 1.2 only", .version = TLS1_2_VERSION, .ok = true},
    {.name = "TLS 1.3 only", .version = TLS1_3_VERSION, .ok = true},
};

class TlsVersion : public testing::TestWithParam<TlsVersionRow> {};

TEST_P(TlsVersion, OnlyFromOnePointTwoOn) {
    const TlsVersionRow& row = GetParam();
    ServerOptions options = TlsWith(Certs().Server());
    options.minTlsVersion = row.version;
    options.maxTlsVersion = row.version;
    ScriptedServer server(options);
    Always(Answer::WithBody(200, "hello"), server);
    // The listener really speaks its version, so a refusal is the fetcher's.
    ASSERT_TRUE(OpensslClientHandshakes(server.Port(), row.version));
    TMyQQ fetcher(nullptr, TrustingTestCa());
    EXPECT_EQ(fetcher.SSLGetS(server.Url()), row.ok ? u"hello"_qs : QString());
    if (!row.ok) {
        EXPECT_TRUE(fetcher.LastError().startsWith(u"TLS handshake failed with 127.0.0.1"_qs))
            << fetcher.LastError().toStdString();
        // The server counts the refusal on its own thread, maybe after the fetcher has its answer: the
        // count is read once that thread has ended.
        server.Stop();
        EXPECT_EQ(server.FailedHandshakes(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TlsVersion, testing::ValuesIn(TlsVersionRows), mirelo::test::RowName{});

// ---- Addresses ---------------------------------------------------------------------------------------

struct NoPortRow {
    const char* name;
    QString address; // PORT stands for a listening server's port
};

const NoPortRow NoPortRows[] = {
    {.name = "empty address", .address = {}},
    {.name = "host and path without a scheme", .address = u"127.0.0.1:PORT/x/y"_qs},
    {.name = "relative path", .address = u"/x/y?z=1"_qs},
};

class NoPortOnANewFetcher : public testing::TestWithParam<NoPortRow> {};

TEST_P(NoPortOnANewFetcher, SendsNothing) {
    const NoPortRow& row = GetParam();
    ScriptedServer server;
    const QString address = QString(row.address).replace(u"PORT"_qs, QString::number(server.Port()));
    TMyQQ fetcher;
    EXPECT_TRUE(fetcher.SSLGetS(address).isEmpty());
    EXPECT_FALSE(fetcher.LastError().isEmpty());
    EXPECT_EQ(fetcher.Http.Request.URL, address);
    EXPECT_TRUE(fetcher.Http.Request.Host.isEmpty());
    QByteArray data;
    EXPECT_FALSE(fetcher.SSLGetM(address, data));
    CollectingTarget target;
    EXPECT_FALSE(fetcher.SSLGetF(address, target));
    EXPECT_EQ(server.ConnectionCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, NoPortOnANewFetcher, testing::ValuesIn(NoPortRows), mirelo::test::RowName{});

TEST(Addresses, EmptyAndRelativeAddressesAfterARequest) {
    ScriptedServer server;
    Always(Answer::WithBody(200, "ok"), server);
    TMyQQ fetcher;
    const QString host = QString::fromLatin1(HostOf(server));
    // Steps of one fetcher, in order: each address is read against the requests before it.
    struct Step {
        const char* name;
        QString address;
        QByteArray target; // empty: nothing is sent
        QString url;
    };
    const Step steps[] = {
        {.name = "first request",
         .address = server.Url(u"/x/y?z=1"_qs),
         .target = "/x/y?z=1",
         .url = u"/x/y?z=1"_qs},
        {.name = "empty address: same path, no document or query",
         .address = {},
         .target = "/x/",
         .url = u"/x/"_qs},
        {.name = "relative document",
         .address = u"doc2?k=1"_qs,
         .target = "/x/doc2?k=1",
         .url = u"/x/doc2?k=1"_qs},
        {.name = "scheme without a known port",
         .address = u"ftp://elsewhere/x"_qs,
         .target = {},
         .url = u"ftp://elsewhere/x"_qs},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::size_t before = server.Requests().size();
        const QString body = fetcher.SSLGetS(step.address);
        EXPECT_EQ(fetcher.Http.Request.URL, step.url);
        EXPECT_EQ(fetcher.Http.Request.Host, host); // kept when nothing is sent
        if (step.target.isEmpty()) {
            EXPECT_TRUE(body.isEmpty());
            EXPECT_EQ(server.Requests().size(), before);
        } else {
            EXPECT_EQ(body, u"ok"_qs);
            ASSERT_EQ(server.Requests().size(), before + 1);
            EXPECT_EQ(server.Requests().back().target, step.target);
        }
    }
}

TEST(Addresses, NamesGoOverIPv4AndIPv6LiteralsAreUsedDirectly) {
    ServerOptions v6Options;
    v6Options.ipv6 = true;
    std::unique_ptr<ScriptedServer> v6;
    try {
        v6 = std::make_unique<ScriptedServer>(v6Options);
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    // The two servers share one port, so only the address family decides where a request for
    // "localhost" lands: with an IPv4-only lookup, never on ::1. (Where the resolver offers 127.0.0.1
    // first anyway, as here, this shows less; the literal's half always holds.)
    Always(Answer::WithBody(200, "over IPv6"), *v6);
    ServerOptions v4Options;
    v4Options.port = v6->Port();
    std::unique_ptr<ScriptedServer> v4Server;
    try {
        v4Server = std::make_unique<ScriptedServer>(v4Options);
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "port " << v6->Port() << " is taken on 127.0.0.1";
    }
    ScriptedServer& v4 = *v4Server;
    Always(Answer::WithBody(200, "over IPv4"), v4);
    TMyQQ fetcher;
    EXPECT_EQ(fetcher.SSLGetS(u"http://localhost:%1/"_qs.arg(v4.Port())), u"over IPv4"_qs)
        << fetcher.LastError().toStdString();
    EXPECT_EQ(fetcher.SSLGetS(v6->Url(u"/six"_qs)), u"over IPv6"_qs) << fetcher.LastError().toStdString();
    EXPECT_EQ(fetcher.Http.Request.Host, u"[::1]:%1"_qs.arg(v6->Port()));
}

// ---- Cancelling, progress, environment, connections
// --------------------------------------------------------

struct CancelRow {
    const char* name;
    bool silentTls; // a TLS server that never answers the handshake
    std::optional<Answer> answer;
    std::size_t requests;
    qint64 withinMs; // well inside the timeout that would otherwise end the wait
};

const CancelRow CancelRows[] = {
    {.name = "mid-body",
     .silentTls = false,
     .answer = Answer().Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234").Hang(),
     .requests = 1,
     .withinMs = 10000},
    {.name = "during the TLS handshake",
     .silentTls = true,
     .answer = std::nullopt,
     .requests = 0,
     .withinMs = 4000},
};

class CancelRunning : public testing::TestWithParam<CancelRow> {};

TEST_P(CancelRunning, StopsTheCallWithoutASecondAttempt) {
    const CancelRow& row = GetParam();
    ServerOptions serverOptions;
    if (row.silentTls) {
        serverOptions = TlsWith(Certs().Server());
        serverOptions.silent = true;
    }
    ScriptedServer server(serverOptions);
    if (row.answer)
        Always(*row.answer, server);
    auto flag = std::make_shared<std::atomic<bool>>(false);
    FetcherOptions options = TrustingTestCa();
    options.cancel = flag;
    TMyQQ fetcher(nullptr, options);
    std::thread canceller([flag] {
        std::this_thread::sleep_for(300ms);
        flag->store(true);
    });
    QElapsedTimer timer;
    timer.start();
    QByteArray data;
    EXPECT_FALSE(fetcher.SSLGetM(server.Url(), data));
    EXPECT_LT(ElapsedMs(timer), row.withinMs);
    canceller.join();
    EXPECT_EQ(fetcher.LastError(), u"cancelled"_qs);
    EXPECT_EQ(server.Requests().size(), row.requests);
    EXPECT_EQ(server.ConnectionCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, CancelRunning, testing::ValuesIn(CancelRows), mirelo::test::RowName{});

TEST(Cancel, SetBeforeTheCallSendsNothing) {
    ScriptedServer server;
    FetcherOptions options;
    options.cancel = std::make_shared<std::atomic<bool>>(true);
    TMyQQ fetcher(nullptr, options);
    QByteArray data;
    EXPECT_FALSE(fetcher.SSLGetM(server.Url(), data));
    EXPECT_TRUE(fetcher.SSLGetS(server.Url()).isEmpty());
    EXPECT_EQ(fetcher.LastError(), u"cancelled"_qs);
    EXPECT_EQ(server.ConnectionCount(), 0);
}

const QByteArray ProgressBody(1024 * 1024, 'p');

struct ProgressRow {
    const char* name;
    Answer answer;
    qint64 total;
};

const ProgressRow ProgressRows[] = {
    {.name = "announced",
     .answer = Answer()
                   .Send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(ProgressBody.size()) +
                         "\r\n\r\n" + ProgressBody.left(ProgressBody.size() / 2))
                   .Pause(20)
                   .Send(ProgressBody.left(ProgressBody.size() / 2)),
     .total = ProgressBody.size()},
    {.name = "framed by the end of the connection",
     .answer = Answer().Send("HTTP/1.1 200 OK\r\n\r\n" + ProgressBody).Close(),
     .total = -1},
};

class Progress : public testing::TestWithParam<ProgressRow> {};

TEST_P(Progress, ReportsReceivedAndAnnouncedBytes) {
    const ProgressRow& row = GetParam();
    ScriptedServer server;
    server.Enqueue(row.answer);
    TMyQQ fetcher;
    std::vector<std::pair<qint64, qint64>> calls;
    fetcher.SetProgressObserver(
        [&calls](qint64 received, qint64 total) { calls.emplace_back(received, total); });
    QByteArray data;
    ASSERT_TRUE(fetcher.SSLGetM(server.Url(), data)) << fetcher.LastError().toStdString();
    EXPECT_EQ(data, ProgressBody);
    ASSERT_FALSE(calls.empty());
    // As bytes come, and again with the same numbers on libcurl's ticks.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].second, row.total);
        if (i > 0) {
            EXPECT_GE(calls[i].first, calls[i - 1].first);
        }
    }
    EXPECT_EQ(calls.back().first, ProgressBody.size());
}

INSTANTIATE_TEST_SUITE_P(Rows, Progress, testing::ValuesIn(ProgressRows), mirelo::test::RowName{});

TEST(Proxy, EnvironmentProxiesAreIgnored) {
    ScriptedServer proxy;
    Always(Answer::WithBody(200, "from the proxy"), proxy);
    ScriptedServer plain;
    ScriptedServer secure(TlsWith(Certs().Server()));
    Always(Answer::WithBody(200, "direct"), plain);
    Always(Answer::WithBody(200, "direct"), secure);
    ProxyEnvironment environment(proxy.Url().toUtf8());
    TMyQQ fetcher(nullptr, TrustingTestCa());
    EXPECT_EQ(fetcher.SSLGetS(plain.Url()), u"direct"_qs) << fetcher.LastError().toStdString();
    EXPECT_EQ(fetcher.SSLGetS(secure.Url()), u"direct"_qs) << fetcher.LastError().toStdString();
    EXPECT_EQ(proxy.ConnectionCount(), 0);
}

TEST(Connections, NothingOutlivesACall) {
    ScriptedServer server;
    server.SetHandler(HopChain(2));
    TMyQQ fetcher;
    ASSERT_EQ(fetcher.SSLGetS(server.Url(u"/hop/0"_qs)), u"end"_qs);
    // The server keeps every connection open until the client ends it.
    QElapsedTimer timer;
    timer.start();
    while (server.OpenConnectionCount() > 0 && timer.elapsed() < 5000)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.OpenConnectionCount(), 0);
    EXPECT_GE(server.ConnectionCount(), 1);
}

} // namespace
