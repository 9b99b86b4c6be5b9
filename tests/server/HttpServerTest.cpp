/*
 * Exercises a running server from the client's side: who is let in, how a token is traded for a
 * session cookie, which sizes, delays and connection counts are tolerated, and how event streams,
 * TLS and logging behave. Ordinary exchanges go through Fetch, while tests that need exact bytes
 * or must watch the connection close use RawConnection. A fake board stands behind the server, and
 * its recorded calls show whether a request got past the checks. Tests that read the log stop the
 * server first. The last tests build the server directly from its settings, to listen on IPv6 or
 * to see Start refuse and give its reason.
 */
#include "RawConnection.h"
#include "TestServer.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestCertificates.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <thread>

using namespace mirelo;
using namespace mirelo::test;

namespace {

// Returns a complete header line, the form in which the request's header list takes its entries.
QByteArray Bearer(const QByteArray& token) {
    return "Authorization: Bearer " + token;
}

// The flag for the board is kept apart from the status because a refusal must also happen before
// the board is asked, which the status alone would not show.
struct AccessRow {
    const char* name;
    bool token;
    const char* method;
    const char* target;
    QList<QByteArray> headers; // "{authority}" stands for the server's host and port
    const char* body;          // nullptr: none
    int status;
    bool boardAsked;
};

// The wrong token has the right length and differs only in its last character, so a check of the
// length or of a prefix would not pass these rows. The body "{too large}" is a marker that the
// test replaces, not text that is sent.
const AccessRow AccessRows[] = {
    {.name = "no token set and none shown",
     .token = false,
     .method = "GET",
     .target = "/api/jobs",
     .headers = {},
     .body = nullptr,
     .status = 200,
     .boardAsked = true},
    {.name = "a token set and none shown",
     .token = true,
     .method = "GET",
     .target = "/api/jobs",
     .headers = {},
     .body = nullptr,
     .status = 401,
     .boardAsked = false},
    {.name = "a wrong token",
     .token = true,
     .method = "GET",
     .target = "/api/jobs",
     .headers = {"Authorization: Bearer 3f9c2a7be41d0c57"},
     .body = nullptr,
     .status = 401,
     .boardAsked = false},
    {.name = "the right token",
     .token = true,
     .method = "GET",
     .target = "/api/jobs",
     .headers = {"Authorization: Bearer 3f9c2a7be41d0c56"},
     .body = nullptr,
     .status = 200,
     .boardAsked = true},
    {.name = "a file without the token",
     .token = true,
     .method = "GET",
     .target = "/files/a.mp4",
     .headers = {},
     .body = nullptr,
     .status = 401,
     .boardAsked = false},
    {.name = "a foreign host",
     .token = false,
     .method = "GET",
     .target = "/api/jobs",
     .headers = {"Host: rebound.example:80"},
     .body = nullptr,
     .status = 421,
     .boardAsked = false},
    {.name = "a foreign origin",
     .token = false,
     .method = "POST",
     .target = "/api/jobs",
     .headers = {"Origin: http://evil.example", "Content-Type: application/json"},
     .body = "{}",
     .status = 403,
     .boardAsked = false},
    {.name = "the page's own origin",
     .token = false,
     .method = "POST",
     .target = "/api/jobs",
     .headers = {"Origin: http://{authority}", "Content-Type: application/json"},
     .body = "{}",
     .status = 200,
     .boardAsked = true},
    {.name = "a form post",
     .token = false,
     .method = "POST",
     .target = "/api/jobs",
     .headers = {"Content-Type: application/x-www-form-urlencoded"},
     .body = "link=x",
     .status = 415,
     .boardAsked = false},
    {.name = "a body one byte too large",
     .token = false,
     .method = "POST",
     .target = "/api/jobs",
     .headers = {"Content-Type: application/json"},
     .body = "{too large}",
     .status = 413,
     .boardAsked = false},
};

class AccessTest : public testing::TestWithParam<AccessRow> {};

TEST_P(AccessTest, GuardsTheRealServer) {
    const AccessRow& row = GetParam();
    TestServer server([&](HttpSettings& settings) {
        if (row.token)
            WithToken(settings);
    });
    HttpRequest request = server.Request(row.method, row.target);
    // The header is taken by value because replace() edits in place and the row is const. The
    // placeholder can be filled in only now, since the port is known once the server is running.
    for (QByteArray header : row.headers)
        request.headers.append(header.replace("{authority}", server.Authority()));
    if (row.body)
        request.body =
            QByteArray(row.body) == "{too large}" ? QByteArray(64 * 1024 + 1, ' ') : QByteArray(row.body);
    const HttpReply reply = Fetch(request);
    EXPECT_EQ(reply.status, row.status) << reply.body.toStdString();
    EXPECT_EQ(!server.Board().Calls().isEmpty(), row.boardAsked)
        << server.Board().Calls().join(u", "_qs).toStdString();
    const QJsonObject body = QJsonDocument::fromJson(reply.body).object();
    if (row.status >= 400) {
        EXPECT_FALSE(body.value(u"error"_qs).toString().isEmpty()) << reply.body.toStdString();
    }
    // A reply that is no JSON object gives an empty object here, whose missing "auth" reads as an
    // empty string. Only a 401 may name the token as the way in; the 403, 413, 415 and 421 rows
    // must not.
    EXPECT_EQ(body.value(u"auth"_qs).toString(), row.status == 401 ? u"token"_qs : QString());
    EXPECT_EQ(reply.Header("www-authenticate"), row.status == 401 ? "Bearer realm=\"mirelo\"" : QByteArray());
}

INSTANTIATE_TEST_SUITE_P(Rows, AccessTest, testing::ValuesIn(AccessRows), RowName{});

// Follows one session through: a wrong token, a body of the wrong shape, the right token, then the
// cookie in use, a forged cookie and a second session.
TEST(SessionFlowTest, TheTokenIsTradedOnceForACookie) {
    TestServer server(WithToken);
    const HttpReply wrong = server.PostJson("/api/session", R"({"token":"3f9c2a7be41d0c5"})");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_FALSE(wrong.HasHeader("set-cookie"));
    // The right token inside an array is valid JSON of the wrong shape, so it is a bad request
    // (400) and not a failed login (401).
    EXPECT_EQ(server.PostJson("/api/session", R"(["3f9c2a7be41d0c56"])").status, 400);

    const HttpReply right = server.PostJson("/api/session", R"({"token":"3f9c2a7be41d0c56"})");
    EXPECT_EQ(right.status, 204);
    const QByteArray setCookie = right.Header("set-cookie");
    const QList<QByteArray> parts = setCookie.split(';');
    // Over plain HTTP there are exactly four parts; over TLS "Secure" is added. The assertion also
    // guards the indexes used below.
    ASSERT_EQ(parts.size(), 4) << setCookie.toStdString();
    ASSERT_TRUE(parts[0].startsWith("mirelo_session="));
    // sizeof counts the literal's closing null, so one is taken off to get the length of the name
    // with its "=".
    const QByteArray cookie = parts[0].sliced(sizeof "mirelo_session=" - 1);
    EXPECT_EQ(cookie.size(), 64);
    // fromHex skips characters that aren't hex digits and toHex writes lower case, so only a value
    // made wholly of lower-case hex digits survives the round trip unchanged. The 64 digits stand
    // for 32 bytes.
    EXPECT_EQ(QByteArray::fromHex(cookie).toHex(), cookie);
    EXPECT_EQ(parts[1].trimmed(), "HttpOnly");
    EXPECT_EQ(parts[2].trimmed(), "SameSite=Strict");
    EXPECT_EQ(parts[3].trimmed(), "Path=/");

    EXPECT_EQ(server.Get("/api/jobs", {"Cookie: mirelo_session=" + cookie}).status, 200);
    QByteArray forged = cookie;
    // Picks a digit sure to differ from the present one, so the forged value keeps its length and
    // alphabet and is wrong in one place only.
    forged[0] = forged[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(server.Get("/api/jobs", {"Cookie: mirelo_session=" + forged}).status, 401);
    const HttpReply another = server.PostJson("/api/session", R"({"token":"3f9c2a7be41d0c56"})");
    EXPECT_NE(another.Header("set-cookie"), setCookie) << "each session has a cookie of its own";
}

// With no token set, the page can make the same session request and gets the same 204, whatever
// token it sends; there is just no cookie to keep.
TEST(SessionFlowTest, WithoutATokenTheSessionIsAnsweredWithoutACookie) {
    TestServer server;
    const HttpReply reply = server.PostJson("/api/session", R"({"token":"anything"})");
    EXPECT_EQ(reply.status, 204);
    EXPECT_FALSE(reply.HasHeader("set-cookie"));
}

// A request whose head is `headerBytes` long, sent as it is.
QByteArray RequestWithHead(const TestServer& server, qsizetype headerBytes) {
    QByteArray head =
        "GET /api/jobs HTTP/1.1\r\nConnection: close\r\nHost: " + server.Authority() + "\r\nX-Filler: ";
    // The 4 leaves room for the closing "\r\n\r\n". If the fixed part were 80 bytes, a head of
    // 15360 would get 15276 bytes of filler: 80 + 15276 + 4 = 15360. The max keeps the count from
    // going negative when the fixed part is already longer than asked.
    head += QByteArray(std::max<qsizetype>(0, headerBytes - head.size() - 4), 'x') + "\r\n\r\n";
    return head;
}

struct HeadRow {
    const char* name;
    qsizetype bytes;
    int status;
};

// The first two rows bracket the bound, between 15 and 17 KiB, without fixing its exact value. The
// third must give the same 431 even though the head is far larger.
const HeadRow HeadRows[] = {
    {.name = "headers within the bound", .bytes = 15 * 1024, .status = 200},
    {.name = "headers past the bound", .bytes = 17 * 1024, .status = 431},
    {.name = "headers past what the library keeps", .bytes = 80 * 1024, .status = 431},
};

class HeadSizeTest : public testing::TestWithParam<HeadRow> {};

TEST_P(HeadSizeTest, RefusesHeadersOverTheBound) {
    TestServer server;
    RawConnection connection(server.Port());
    ASSERT_TRUE(connection.Connected());
    connection.Send(RequestWithHead(server, GetParam().bytes));
    const QByteArray answer = connection.ReadToEnd();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray::number(GetParam().status)))
        << answer.left(200).toStdString();
    EXPECT_EQ(server.Board().Calls().isEmpty(), GetParam().status != 200);
    // The log is read after Stop, because the client can have its answer before the server has
    // written the line for it. The pattern starts at the space before the path, so it leaves the
    // method open.
    server.Server().Stop();
    const QString logged = server.LogLines().join(u'\n');
    EXPECT_TRUE(logged.contains(u" /api/jobs %1 "_qs.arg(GetParam().status))) << logged.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, HeadSizeTest, testing::ValuesIn(HeadRows), RowName{});

// A chunked request announces no total length, so the server can notice the excess only while
// reading. The request is well formed to its last chunk, which leaves the size as the reason for
// refusing it.
TEST(BodySizeTest, AChunkedBodyGrowingPastTheBoundEndsTheConnection) {
    TestServer server;
    RawConnection connection(server.Port());
    ASSERT_TRUE(connection.Connected());
    QByteArray request = "POST /api/jobs HTTP/1.1\r\nHost: " + server.Authority() +
                         "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray chunk = QByteArray(8192, ' ');
    // Ten chunks of 8192 bytes make 81920. Eight of them come to exactly 65536, so the ninth
    // crosses the bound. Chunk sizes are written in hex, here "2000".
    for (int count = 0; count < 10; ++count)
        request += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    request += "0\r\n\r\n";
    connection.Send(request);
    const QByteArray answer = connection.ReadToEnd();
    // The request did not ask for "Connection: close", so the closing is the server's own
    // decision. What it answers before that is left open, as long as it isn't a success.
    EXPECT_TRUE(connection.ClosedByServer());
    EXPECT_FALSE(answer.startsWith("HTTP/1.1 2")) << answer.left(200).toStdString();
    EXPECT_TRUE(server.Board().Calls().isEmpty());
}

// The JSON is split into a chunk of 6 bytes and one of 1, so the board sees the expected body only
// if the server joins the pieces before passing them on.
TEST(BodySizeTest, AChunkedBodyWithinTheBoundIsTaken) {
    TestServer server;
    RawConnection connection(server.Port());
    QByteArray request =
        "POST /api/jobs HTTP/1.1\r\nHost: " + server.Authority() +
        "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
        "6\r\n{\"a\":1\r\n1\r\n}\r\n0\r\n\r\n";
    connection.Send(request);
    EXPECT_TRUE(connection.ReadToEnd().startsWith("HTTP/1.1 200"));
    EXPECT_EQ(server.Board().Calls(), QStringList{uR"(submit body={"a":1})"_qs});
}

TEST(TimeoutTest, ASlowRequestIsCutOff) {
    TestServer server([](HttpSettings& settings) { settings.idleTimeout = std::chrono::seconds(1); });
    RawConnection connection(server.Port());
    ASSERT_TRUE(connection.Connected());
    // The blank line that ends a head is left out on purpose, so the server goes on expecting more
    // headers until the idle timeout of one second runs out.
    connection.Send("GET /api/jobs HTTP/1.1\r\nHost: " + server.Authority() + "\r\n");
    // The head never ends; the server gives up on it rather than holding the connection.
    const QByteArray answer = connection.ReadToEnd();
    EXPECT_TRUE(connection.ClosedByServer());
    EXPECT_FALSE(answer.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(server.Board().Calls().isEmpty());
}

// Both places are taken, and proved taken by an answer on each connection, before the third is
// opened. Opening the third earlier would leave it to chance which two are served.
TEST(ConnectionLimitTest, AConnectionPastTheLimitIsNotServed) {
    TestServer server([](HttpSettings& settings) { settings.maxConnections = 2; });
    // Without "Connection: close" an HTTP/1.1 connection stays open after its answer, and that is
    // what keeps the two places occupied.
    const QByteArray request = "GET /api/jobs HTTP/1.1\r\nHost: " + server.Authority() + "\r\n\r\n";
    RawConnection first(server.Port());
    RawConnection second(server.Port());
    ASSERT_TRUE(first.Send(request) && second.Send(request));
    EXPECT_TRUE(first.ReadOnce().startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(second.ReadOnce().startsWith("HTTP/1.1 200"));
    RawConnection third(server.Port());
    third.Send(request);
    // Another exchange on each held connection, in which a third connection let in would have been served.
    ASSERT_TRUE(first.Send(request) && second.Send(request));
    EXPECT_TRUE(first.ReadOnce().startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(second.ReadOnce().startsWith("HTTP/1.1 200"));
    // The third connection may be left hanging without an answer, so the server is stopped before
    // reading to its end; otherwise that read could have nothing to end it.
    server.Server().Stop();
    EXPECT_EQ(third.ReadToEnd(), QByteArray());
    EXPECT_TRUE(third.ClosedByServer());
    // Two connections with two exchanges each make 4; a fifth call would have come from the third
    // connection.
    EXPECT_EQ(server.Board().Calls().size(), 4);
}

// Shortens the intervals so that keep-alives and the check for stopping come within milliseconds.
struct EventsFixture {
    explicit EventsFixture(const std::function<void(HttpSettings&)>& adjust = {})
        : server([&](HttpSettings& settings) {
              settings.keepAliveInterval = std::chrono::milliseconds(50);
              settings.stopCheckInterval = std::chrono::milliseconds(10);
              // The caller's changes come last so that they can override the short intervals. An
              // empty std::function has to be skipped, since calling one throws.
              if (adjust)
                  adjust(settings);
          }) {}
    TestServer server;
};

// In an event stream a line that begins with a colon is a comment, which clients ignore. The whole
// padding is 1 + 2048 + 2 = 2051 bytes.
const QByteArray Padding = ':' + QByteArray(2048, ' ') + "\n\n";

// Both pieces are pushed before the stream is opened, so they must follow the padding directly and
// in order, ahead of any keep-alive.
TEST(EventStreamTest, PadsThenPassesThePiecesThenKeepsAliveUntilTheBoardStops) {
    EventsFixture events;
    EventFeed& feed = events.server.Board().Feed();
    const QByteArray first = "event: job\ndata: {\"job\":\"1\"}\n\n";
    const QByteArray second = "event: forget\ndata: {\"job\":\"2\"}\n\n";
    feed.Push(first);
    feed.Push(second);
    HttpRequest request = events.server.Request("GET", "/api/events");
    bool stopped = false;
    // The callback serves as a hook on the body received so far: the first keep-alive seen stops
    // the feed, once. It returns false throughout, so the client never breaks off and the stream
    // has to be ended from the server's side.
    request.enough = [&](const QByteArray& body) {
        if (!stopped && body.contains(": keep-alive\n\n")) {
            stopped = true;
            feed.Stop();
        }
        return false;
    };
    const HttpReply reply = Fetch(request);
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.error.isEmpty()) << "the stream ends cleanly: " << reply.error.toStdString();
    EXPECT_EQ(reply.Header("content-type"), "text/event-stream; charset=utf-8");
    EXPECT_EQ(reply.Header("cache-control"), "no-cache");
    EXPECT_EQ(reply.Header("x-accel-buffering"), "no");
    ASSERT_TRUE(reply.body.startsWith(Padding + first + second)) << reply.body.right(200).toStdString();
    // The assertion above guarantees that the body is at least this long, which sliced() requires.
    const QByteArray rest = reply.body.sliced(Padding.size() + first.size() + second.size());
    EXPECT_TRUE(rest.startsWith(": keep-alive\n\n"));
    EXPECT_EQ(QByteArray(rest).replace(": keep-alive\n\n", ""), QByteArray())
        << "only keep-alives after the pieces";
}

// A keep-alive interval of an hour leaves the padding as the only thing sent, so the final body
// can be compared exactly.
TEST(EventStreamTest, StopEndsAnOpenStream) {
    EventsFixture events([](HttpSettings& settings) { settings.keepAliveInterval = std::chrono::hours(1); });
    // Both flags are written on the client thread and polled on this one, so they are atomic. The
    // reply is not, and may be read only after join().
    std::atomic<bool> streaming = false;
    std::atomic<bool> ended = false;
    HttpReply reply;
    std::thread client([&] {
        HttpRequest request = events.server.Request("GET", "/api/events");
        request.enough = [&](const QByteArray& body) {
            if (body.size() >= Padding.size())
                streaming = true;
            return false;
        };
        reply = Fetch(request);
        ended = true;
    });
    // The second flag ends the loop if the request fails before the padding has come; without it
    // the test would spin forever.
    while (!streaming && !ended)
        std::this_thread::yield();
    EXPECT_TRUE(streaming) << "the stream began";
    events.server.Server().Stop();
    client.join();
    EXPECT_EQ(reply.body, Padding);
    EXPECT_FALSE(reply.error.isEmpty()) << "a stream cut by Stop does not end as a whole one";
}

// A deleter for unique_ptr, so the BIO is freed however the function is left.
struct PemFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// Writes the key in PEM form to a memory BIO. With no cipher given, the PEM is unencrypted and
// needs no passphrase to load.
QByteArray KeyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, PemFree> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The data pointer belongs to the BIO, which is freed on return, so the bytes are copied out
    // here.
    return QByteArray(data, size);
}

TEST(TlsTest, ServesHttpsWithASecureCookie) {
    const TestCertificates& certificates = TestCertificates::Shared();
    TestServer server([&](HttpSettings& settings) {
        WithToken(settings);
        settings.tlsCertificate = TestCertificates::Pem(certificates.Server().certificate.get());
        settings.tlsKey = KeyPem(certificates.Server().key.get());
    });
    ASSERT_TRUE(server.Server().Tls());
    HttpRequest page = server.Request("GET", "/");
    // The test certificate is signed by the tests' own authority, which the client has to be told
    // about to verify it.
    page.caFile = certificates.CaFile();
    EXPECT_EQ(Fetch(page).status, 200);

    HttpRequest session = server.Request("POST", "/api/session");
    session.caFile = certificates.CaFile();
    session.headers = {"Content-Type: application/json", "Origin: https://" + server.Authority()};
    session.body = R"({"token":"3f9c2a7be41d0c56"})";
    const HttpReply traded = Fetch(session);
    EXPECT_EQ(traded.status, 204);
    EXPECT_TRUE(traded.Header("set-cookie").endsWith("; Secure"))
        << traded.Header("set-cookie").toStdString();

    // Only the origin's scheme changes; the token in the body is still the right one, so the 403
    // can't be put down to the login.
    session.headers = {"Content-Type: application/json", "Origin: http://" + server.Authority()};
    EXPECT_EQ(Fetch(session).status, 403) << "the plain page is another origin";

    HttpRequest plain = server.Request("GET", "/");
    plain.url.replace("https://", "http://");
    // How the attempt fails is left open, as a TLS port may simply drop a plain request.
    EXPECT_NE(Fetch(plain).status, 200) << "no plain HTTP on the HTTPS port";
}

// Sends a secret by each way in: the token in a body and in a header, the cookie, a wrong guess,
// and a link in a query. It then looks for every one of them in the log.
TEST(LogTest, ALineNamesTheRequestButNoSecret) {
    TestServer server(WithToken);
    const HttpReply traded = server.PostJson("/api/session", R"({"token":"3f9c2a7be41d0c56"})");
    const QByteArray cookie = traded.Header("set-cookie").split(';').first().split('=').last();
    // An empty cookie would count as found in any text, so the search further down needs a real
    // value.
    ASSERT_EQ(cookie.size(), 64);
    server.Get("/api/resolve?link=https%3A%2F%2Fv.douyin.com%2Fprivate%2F", {Bearer(TestToken)});
    server.Get("/api/jobs?offset=0", {"Cookie: mirelo_session=" + cookie});
    server.Get("/api/jobs", {Bearer("a-wrong-guess")});
    server.Get("/files/..%2f..%2fetc/passwd", {Bearer(TestToken)});
    server.Server().Stop();

    const QStringList lines = server.LogLines();
    const QString all = lines.join(u'\n');
    // The multiline option lets "^" and "$" match at each line of the joined log, so the pattern
    // must fit a whole line and nothing can follow the duration.
    EXPECT_TRUE(all.contains(
        QRegularExpression(u"^POST /api/session 204 \\d+ ms$"_qs, QRegularExpression::MultilineOption)))
        << all.toStdString();
    EXPECT_TRUE(all.contains(u"GET /api/resolve 200 "_qs)) << all.toStdString();
    EXPECT_TRUE(all.contains(u"GET /api/jobs 200 "_qs)) << all.toStdString();
    EXPECT_TRUE(all.contains(u"GET /api/jobs 401 "_qs)) << all.toStdString();
    EXPECT_TRUE(all.contains(QRegularExpression(u"^GET /files/..%2f..%2fetc/passwd 404 \\d+ ms$"_qs,
                                                QRegularExpression::MultilineOption)))
        << "a path's escapes are logged as they came: " << all.toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(line.endsWith(u" ms"_qs)) << line.toStdString();
    EXPECT_FALSE(all.contains(QString::fromLatin1(TestToken)));
    EXPECT_FALSE(all.contains(QString::fromLatin1(cookie)));
    EXPECT_FALSE(all.contains(u"a-wrong-guess"_qs));
    EXPECT_FALSE(all.contains(u"private"_qs)) << "no query";
}

// Builds the server by hand to set its address. A machine without an IPv6 loopback skips the test
// instead of failing it.
TEST(Ipv6Test, ServesOnTheIpv6LoopbackByItsBracketedAddress) {
    FakeBoard board;
    HttpSettings settings(board);
    settings.address = u"::1"_qs;
    settings.ipv6 = true;
    // Port 0 lets the system choose a free port, which Port() reports once the server has started.
    settings.port = 0;
    HttpServer server(settings);
    QString error;
    if (!server.Start(&error))
        GTEST_SKIP() << "no IPv6 loopback here: " << error.toStdString();
    const QByteArray authority = "[::1]:" + QByteArray::number(server.Port());
    HttpRequest request;
    request.url = "http://" + authority + "/api/jobs";
    EXPECT_EQ(Fetch(request).status, 200);
    // "0:0:0:0:0:0:0:1" and "::1" are the same address, so the Host check must compare addresses
    // and not their spelling.
    request.headers = {"Host: [0:0:0:0:0:0:0:1]:" + QByteArray::number(server.Port())};
    EXPECT_EQ(Fetch(request).status, 200) << "the same address written out";
    request.headers = {"Host: 127.0.0.1:" + QByteArray::number(server.Port())};
    EXPECT_EQ(Fetch(request).status, 421) << "not the address listened on";
}

struct StartRow {
    const char* name;
    std::function<void(HttpSettings&)> adjust;
    const char* said; // a part of the reason
};

// Each row is meant to break one rule, and the text looked for in the reason shows which one was
// caught.
const StartRow StartRows[] = {
    {.name = "off loopback without a token",
     .adjust =
         [](HttpSettings& settings) {
             settings.loopback = false;
             // Plain HTTP is allowed here so that the missing token is what remains to object to;
             // the next row does the reverse, setting the token and leaving plain HTTP as the
             // objection.
             settings.insecureHttp = true;
         },
     .said = "token"},
    {.name = "off loopback in plain http",
     .adjust =
         [](HttpSettings& settings) {
             settings.loopback = false;
             WithToken(settings);
         },
     .said = "--insecure-http"},
    {.name = "a loopback claimed for another address",
     .adjust = [](HttpSettings& settings) { settings.address = u"0.0.0.0"_qs; },
     .said = "not a loopback"},
    {.name = "an address that is no number",
     .adjust = [](HttpSettings& settings) { settings.address = u"localhost"_qs; },
     .said = "numeric"},
    {.name = "a certificate without its key",
     .adjust = [](HttpSettings& settings) { settings.tlsCertificate = "-----BEGIN CERTIFICATE-----"; },
     .said = "key"},
};

class StartTest : public testing::TestWithParam<StartRow> {};

TEST_P(StartTest, RefusesToListen) {
    FakeBoard board;
    HttpSettings settings(board);
    // With a port chosen by the system, a port already in use can't be the cause of the refusal.
    settings.port = 0;
    GetParam().adjust(settings);
    HttpServer server(settings);
    QString error;
    EXPECT_FALSE(server.Start(&error));
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().said))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, StartTest, testing::ValuesIn(StartRows), RowName{});

// The first server holds its port for the whole test, so the second fails at listening and not at
// the checks on its settings.
TEST(StartTest, APortInUseCannotBeListenedOn) {
    TestServer first;
    FakeBoard board;
    HttpSettings settings(board);
    settings.port = first.Port();
    HttpServer second(settings);
    QString error;
    EXPECT_FALSE(second.Start(&error));
    EXPECT_TRUE(error.startsWith(u"cannot listen on 127.0.0.1:"_qs)) << error.toStdString();
}

} // namespace
