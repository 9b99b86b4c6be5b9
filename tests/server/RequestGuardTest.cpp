#include "server/RequestGuard.h"

#include "server/SessionStore.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

constexpr char Token[] = "a-token-for-the-guard";

struct GuardRow {
    const char* name;
    const char* method;
    const char* path;
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool tokenSet;
    int status; // 0: served
    bool tls = false;
};

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// The policy of a server listening on 127.0.0.1:8765, known as mirelo.home, on a machine that also has
// 192.168.1.20 and fd00::20.
GuardPolicy Policy(bool tls) {
    return {.listenHost = "127.0.0.1",
            .port = 8765,
            .tls = tls,
            .anyHost = false,
            .serverNames = {"mirelo.home"},
            .machineAddresses = {"127.0.0.1", "192.168.1.20", "fd00::20"}};
}

const GuardRow GuardRows[] = {
    {.name = "the listen address and port",
     .method = "GET",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"}},
     .tokenSet = false,
     .status = 0},
    {.name = "localhost and the port",
     .method = "GET",
     .path = "/api/jobs",
     .headers = {{"host", "LocalHost:8765"}},
     .tokenSet = false,
     .status = 0},
    {.name = "localhost on another port",
     .method = "GET",
     .path = "/",
     .headers = {{"Host", "localhost:8766"}},
     .tokenSet = false,
     .status = 421},
    {.name = "the listen address without its port",
     .method = "GET",
     .path = "/",
     .headers = {{"Host", "127.0.0.1"}},
     .tokenSet = false,
     .status = 421},
    {.name = "a rebinding name",
     .method = "GET",
     .path = "/",
     .headers = {{"Host", "evil.example:8765"}},
     .tokenSet = false,
     .status = 421},
    {.name = "no host at all", .method = "GET", .path = "/", .headers = {}, .tokenSet = false, .status = 421},
    {.name = "two hosts",
     .method = "GET",
     .path = "/",
     .headers = {{"Host", "127.0.0.1:8765"}, {"Host", "evil.example"}},
     .tokenSet = false,
     .status = 400},
    {.name = "a server name on any port",
     .method = "GET",
     .path = "/",
     .headers = {{"Host", "Mirelo.Home:443"}},
     .tokenSet = false,
     .status = 0},
    {.name = "a machine address without a token",
     .method = "GET",
     .path = "/",
     .headers = {{"Host", "192.168.1.20:8765"}},
     .tokenSet = false,
     .status = 421},
    {.name = "a machine address with a token",
     .method = "GET",
     .path = "/",
     .headers = {{"Host", "192.168.1.20:8765"}},
     .tokenSet = true,
     .status = 0},
    {.name = "a machine ipv6 address in its long form",
     .method = "GET",
     .path = "/",
     .headers = {{"Host", "[fd00:0:0:0:0:0:0:20]:8765"}},
     .tokenSet = true,
     .status = 0},
    {.name = "a host with a path in it",
     .method = "GET",
     .path = "/",
     .headers = {{"Host", "127.0.0.1:8765/x"}},
     .tokenSet = false,
     .status = 421},
    {.name = "post from the page itself",
     .method = "POST",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"},
                 {"Origin", "http://127.0.0.1:8765"},
                 {"Content-Type", "application/json"}},
     .tokenSet = false,
     .status = 0},
    {.name = "post from another site",
     .method = "POST",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"},
                 {"Origin", "http://evil.example"},
                 {"Content-Type", "application/json"}},
     .tokenSet = false,
     .status = 403},
    {.name = "post from a null origin",
     .method = "POST",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"}, {"Origin", "null"}, {"Content-Type", "application/json"}},
     .tokenSet = false,
     .status = 403},
    {.name = "post from the page on another port",
     .method = "POST",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"},
                 {"Origin", "http://127.0.0.1:8766"},
                 {"Content-Type", "application/json"}},
     .tokenSet = false,
     .status = 403},
    {.name = "post from the http page to the https server",
     .method = "POST",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"},
                 {"Origin", "http://127.0.0.1:8765"},
                 {"Content-Type", "application/json"}},
     .tokenSet = false,
     .status = 403,
     .tls = true},
    {.name = "delete from another site",
     .method = "DELETE",
     .path = "/api/jobs/1",
     .headers = {{"Host", "127.0.0.1:8765"}, {"Origin", "https://evil.example"}},
     .tokenSet = false,
     .status = 403},
    {.name = "get from another site is a plain read",
     .method = "GET",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"}, {"Origin", "https://evil.example"}},
     .tokenSet = false,
     .status = 0},
    {.name = "post as a form",
     .method = "POST",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"}, {"Content-Type", "application/x-www-form-urlencoded"}},
     .tokenSet = false,
     .status = 415},
    {.name = "post as text",
     .method = "POST",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"}, {"Content-Type", "text/plain"}},
     .tokenSet = false,
     .status = 415},
    {.name = "post without a type",
     .method = "POST",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"}},
     .tokenSet = false,
     .status = 415},
    {.name = "post json with a charset",
     .method = "POST",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"}, {"Content-Type", "Application/JSON; charset=utf-8"}},
     .tokenSet = false,
     .status = 0},
    {.name = "delete with a body as text",
     .method = "DELETE",
     .path = "/api/jobs/1",
     .headers = {{"Host", "127.0.0.1:8765"}, {"Content-Length", "2"}, {"Content-Type", "text/plain"}},
     .tokenSet = false,
     .status = 415},
    {.name = "delete without a type",
     .method = "DELETE",
     .path = "/api/jobs/1",
     .headers = {{"Host", "127.0.0.1:8765"}},
     .tokenSet = false,
     .status = 415},
    {.name = "delete without a body, sent as json",
     .method = "DELETE",
     .path = "/api/jobs/1",
     .headers = {{"Host", "127.0.0.1:8765"}, {"Content-Type", "application/json"}},
     .tokenSet = false,
     .status = 0},
    {.name = "no token shown",
     .method = "GET",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"}},
     .tokenSet = true,
     .status = 401},
    {.name = "a file without a token",
     .method = "GET",
     .path = "/files/a.mp4",
     .headers = {{"Host", "127.0.0.1:8765"}},
     .tokenSet = true,
     .status = 401},
    {.name = "a wrong token",
     .method = "GET",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"}, {"Authorization", "Bearer a-token-for-the-guarD"}},
     .tokenSet = true,
     .status = 401},
    {.name = "the token as a prefix",
     .method = "GET",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"}, {"Authorization", "Bearer a-token-for-the-guard-and-more"}},
     .tokenSet = true,
     .status = 401},
    {.name = "the token in another scheme",
     .method = "GET",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"}, {"Authorization", "Basic a-token-for-the-guard"}},
     .tokenSet = true,
     .status = 401},
    {.name = "the right token",
     .method = "GET",
     .path = "/api/jobs",
     .headers = {{"Host", "127.0.0.1:8765"}, {"authorization", "bearer a-token-for-the-guard"}},
     .tokenSet = true,
     .status = 0},
    {.name = "a made up session",
     .method = "GET",
     .path = "/api/events",
     .headers = {{"Host", "127.0.0.1:8765"}, {"Cookie", "mirelo_session=00ff"}},
     .tokenSet = true,
     .status = 401},
    {.name = "the page without a token",
     .method = "GET",
     .path = "/",
     .headers = {{"Host", "127.0.0.1:8765"}},
     .tokenSet = true,
     .status = 0},
    {.name = "the script without a token",
     .method = "GET",
     .path = "/app.js",
     .headers = {{"Host", "127.0.0.1:8765"}},
     .tokenSet = true,
     .status = 0},
    {.name = "trading the token without one",
     .method = "POST",
     .path = "/api/session",
     .headers = {{"Host", "127.0.0.1:8765"}, {"Content-Type", "application/json"}},
     .tokenSet = true,
     .status = 0},
    {.name = "an unknown path without a token",
     .method = "GET",
     .path = "/secret",
     .headers = {{"Host", "127.0.0.1:8765"}},
     .tokenSet = true,
     .status = 401},
};

class GuardTest : public testing::TestWithParam<GuardRow> {};

TEST_P(GuardTest, ServesOrRefuses) {
    const GuardRow& row = GetParam();
    SessionStore sessions(Token, 4);
    const RequestHead request{.method = row.method, .path = row.path, .headers = row.headers};
    const std::optional<GuardRefusal> refusal =
        CheckRequest(request, Policy(row.tls), row.tokenSet ? &sessions : nullptr);
    EXPECT_EQ(refusal ? refusal->status : 0, row.status);
    if (refusal) {
        EXPECT_FALSE(refusal->reason.isEmpty());
        EXPECT_EQ(refusal->askToken, refusal->status == 401);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, GuardTest, testing::ValuesIn(GuardRows), mirelo::test::RowName{});

TEST(GuardTest, AnyHostTakesEveryHostButStillChecksTheOrigin) {
    GuardPolicy policy = Policy(false);
    policy.anyHost = true;
    const RequestHead read{
        .method = "GET", .path = "/api/jobs", .headers = {{"Host", "mirror.example:9000"}}};
    EXPECT_FALSE(CheckRequest(read, policy, nullptr));
    const RequestHead post{.method = "POST",
                           .path = "/api/jobs",
                           .headers = {{"Host", "mirror.example:9000"},
                                       {"Origin", "http://evil.example"},
                                       {"Content-Type", "application/json"}}};
    const std::optional<GuardRefusal> refusal = CheckRequest(post, policy, nullptr);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 403);
}

TEST(SessionTest, ACookieServesUntilNewerOnesPushItOut) {
    SessionStore sessions(Token, 2);
    const QByteArray first = sessions.Open();
    const QByteArray second = sessions.Open();
    ASSERT_EQ(first.size(), 64);
    EXPECT_NE(first, second);
    EXPECT_TRUE(QByteArray::fromHex(first).toHex() == first) << "lowercase hexadecimal";
    const auto withCookie = [](const QByteArray& cookie) {
        return RequestHead{
            .method = "GET",
            .path = "/api/events",
            .headers = {{"Host", "127.0.0.1:8765"}, {"Cookie", "theme=dark; mirelo_session=" + cookie}}};
    };
    EXPECT_FALSE(CheckRequest(withCookie(first), Policy(false), &sessions));
    EXPECT_FALSE(CheckRequest(withCookie(second), Policy(false), &sessions));
    sessions.Open();
    EXPECT_TRUE(CheckRequest(withCookie(first), Policy(false), &sessions)) << "the oldest went";
    EXPECT_FALSE(CheckRequest(withCookie(second), Policy(false), &sessions));
    EXPECT_TRUE(CheckRequest(withCookie(second.left(63)), Policy(false), &sessions)) << "a cut cookie";
}

} // namespace
