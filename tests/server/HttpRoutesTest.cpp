/*
 * Sends table-driven requests over HTTP to a freshly started server and checks two sides at once:
 * the reply the client gets and the calls the fake board behind the server recorded. For each
 * route row the board's answer is set first, then one request is fetched, then the status,
 * headers, recorded calls and body are compared. Rows that must be refused expect an empty call
 * list, which shows the server turned them away by itself. A second table fetches the page's own
 * files and compares them with the source tree, on a server that has a token set.
 */
#include "TestServer.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace mirelo;
using namespace mirelo::test;

namespace {

// What the board is told to answer and what the client must see are separate fields. Refused rows
// leave the board at its default 200, so a request that wrongly got through would fail on the
// status as well as on the calls.
struct RouteRow {
    const char* name;
    const char* method;
    const char* target;
    const char* body;  // sent as application/json when not null
    int status;        // as the client sees it
    const char* call;  // what the board was asked, in FakeBoard's words; null: nothing
    const char* allow; // the Allow header of a 405
    int boardStatus = 200;
    // When set, the same number is given to the board and expected back in the Retry-After header,
    // so 7 must arrive as "7". When left out, that header must be empty.
    std::optional<int> retryAfter = std::nullopt;
};

// The limit rows pin both edges: 0 and 501 are refused, 500 is passed on, and a missing limit
// becomes 50. The expected call names the limit first whatever the order in the query, so
// "offset=20&limit=500" becomes "list limit=500 offset=20". In the resolve row "%3A" and "%2F"
// turn into ":" and "/", and the "+" into a space. Designated initializers must follow the order
// in which the fields are declared.
const RouteRow RouteRows[] = {
    {.name = "list with the default page",
     .method = "GET",
     .target = "/api/jobs",
     .body = nullptr,
     .status = 200,
     .call = "list limit=50 offset=0",
     .allow = nullptr},
    {.name = "list a later page",
     .method = "GET",
     .target = "/api/jobs?offset=20&limit=500",
     .body = nullptr,
     .status = 200,
     .call = "list limit=500 offset=20",
     .allow = nullptr},
    {.name = "list a limit of zero",
     .method = "GET",
     .target = "/api/jobs?limit=0",
     .body = nullptr,
     .status = 400,
     .call = nullptr,
     .allow = nullptr},
    {.name = "list a limit over 500",
     .method = "GET",
     .target = "/api/jobs?limit=501",
     .body = nullptr,
     .status = 400,
     .call = nullptr,
     .allow = nullptr},
    {.name = "list a negative offset",
     .method = "GET",
     .target = "/api/jobs?offset=-1",
     .body = nullptr,
     .status = 400,
     .call = nullptr,
     .allow = nullptr},
    {.name = "list an offset in words",
     .method = "GET",
     .target = "/api/jobs?offset=ten",
     .body = nullptr,
     .status = 400,
     .call = nullptr,
     .allow = nullptr},
    {.name = "list an empty limit",
     .method = "GET",
     .target = "/api/jobs?limit=",
     .body = nullptr,
     .status = 400,
     .call = nullptr,
     .allow = nullptr},
    {.name = "submit passes the body as it came",
     .method = "POST",
     .target = "/api/jobs",
     .body = R"({"link":"https://v.douyin.com/abc/"})",
     .status = 202,
     .call = R"(submit body={"link":"https://v.douyin.com/abc/"})",
     .allow = nullptr,
     .boardStatus = 202},
    {.name = "submit to a full queue",
     .method = "POST",
     .target = "/api/jobs",
     .body = R"({"link":"x"})",
     .status = 429,
     .call = R"(submit body={"link":"x"})",
     .allow = nullptr,
     .boardStatus = 429,
     .retryAfter = 7},
    {.name = "get one job by its decoded id",
     .method = "GET",
     .target = "/api/jobs/ab%20c",
     .body = nullptr,
     .status = 200,
     .call = "get job=ab c",
     .allow = nullptr},
    {.name = "delete one job",
     .method = "DELETE",
     .target = "/api/jobs/7",
     .body = nullptr,
     .status = 200,
     .call = "delete job=7",
     .allow = nullptr},
    {.name = "a job path of two segments",
     .method = "GET",
     .target = "/api/jobs/a/b",
     .body = nullptr,
     .status = 404,
     .call = nullptr,
     .allow = nullptr},
    {.name = "resolve a decoded link",
     .method = "GET",
     .target = "/api/resolve?link=https%3A%2F%2Fv.douyin.com%2Fx%2F+%E5%A4%8D%E5%88%B6",
     .body = nullptr,
     .status = 200,
     .call = "resolve link=https://v.douyin.com/x/ 复制",
     .allow = nullptr},
    {.name = "resolve without a link",
     .method = "GET",
     .target = "/api/resolve?other=1",
     .body = nullptr,
     .status = 400,
     .call = nullptr,
     .allow = nullptr},
    {.name = "resolve a broken escape",
     .method = "GET",
     .target = "/api/resolve?link=%zz",
     .body = nullptr,
     .status = 400,
     .call = nullptr,
     .allow = nullptr},
    {.name = "an unknown api path",
     .method = "GET",
     .target = "/api/nothing",
     .body = nullptr,
     .status = 404,
     .call = nullptr,
     .allow = nullptr},
    {.name = "put on the jobs",
     .method = "PUT",
     .target = "/api/jobs",
     .body = nullptr,
     .status = 405,
     .call = nullptr,
     .allow = "GET, POST"},
    {.name = "post on one job",
     .method = "POST",
     .target = "/api/jobs/7",
     .body = "{}",
     .status = 405,
     .call = nullptr,
     .allow = "GET, DELETE"},
    {.name = "post on the events",
     .method = "POST",
     .target = "/api/events",
     .body = "{}",
     .status = 405,
     .call = nullptr,
     .allow = "GET"},
    {.name = "get the session",
     .method = "GET",
     .target = "/api/session",
     .body = nullptr,
     .status = 405,
     .call = nullptr,
     .allow = "POST"},
    {.name = "delete a file",
     .method = "DELETE",
     .target = "/files/a.mp4",
     .body = nullptr,
     .status = 405,
     .call = nullptr,
     .allow = "GET, HEAD"},
};

class RouteTest : public testing::TestWithParam<RouteRow> {};

// Each row gets a server and a board of its own, so the recorded calls can only come from this
// row's request.
TEST_P(RouteTest, AnswersAndAsksTheBoard) {
    const RouteRow& row = GetParam();
    TestServer server;
    // This has to precede the fetch, because the board answers while the request is being served.
    server.Board().SetAnswer(row.boardStatus, row.retryAfter);
    HttpRequest request = server.Request(row.method, row.target);
    if (row.body)
        request.body = QByteArray(row.body);
    // DELETE rows have no body but still carry the JSON content type. The PUT row sends neither
    // and still expects 405, so a wrong method is reported as such and not as a wrong content
    // type.
    if (row.body || QByteArrayView(row.method) == "DELETE")
        request.headers.append("Content-Type: application/json");
    const HttpReply reply = Fetch(request);

    EXPECT_EQ(reply.status, row.status) << reply.body.toStdString();
    QStringList calls = server.Board().Calls();
    // The whole list is compared, so a second or repeated call fails too. The row's text is read
    // as UTF-8 because the resolve row holds Chinese characters.
    EXPECT_EQ(calls, row.call ? QStringList{QString::fromUtf8(row.call)} : QStringList());
    // These four headers are expected on refusals just as on answers from the board.
    EXPECT_EQ(reply.Header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.Header("cache-control"), "no-store");
    EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(reply.Header("referrer-policy"), "no-referrer");
    EXPECT_EQ(reply.Header("allow"), row.allow ? QByteArray(row.allow) : QByteArray());
    EXPECT_EQ(reply.Header("retry-after"),
              row.retryAfter ? QByteArray::number(*row.retryAfter) : QByteArray());
    const QJsonDocument body = QJsonDocument::fromJson(reply.body);
    // The checks below read members of the object, so a body that is no JSON object ends the test
    // here.
    ASSERT_TRUE(body.isObject()) << reply.body.toStdString();
    // The branch goes by the call and not by the status: the full-queue row ends in 429 but did
    // reach the board, so its body must be the board's own.
    if (row.call)
        EXPECT_TRUE(body.object().contains(u"called"_qs)) << "the board's body is passed on as it is";
    else
        EXPECT_FALSE(body.object().value(u"error"_qs).toString().isEmpty()) << "an error says why in words";
}

INSTANTIATE_TEST_SUITE_P(Rows, RouteTest, testing::ValuesIn(RouteRows), RowName{});

struct PageRow {
    const char* name;
    const char* path;
    const char* file; // below res/web
    const char* type;
};

const PageRow PageRows[] = {
    {.name = "the page", .path = "/", .file = "index.html", .type = "text/html; charset=utf-8"},
    {.name = "its script", .path = "/app.js", .file = "app.js", .type = "text/javascript; charset=utf-8"},
    {.name = "its style", .path = "/app.css", .file = "app.css", .type = "text/css; charset=utf-8"},
};

class PageTest : public testing::TestWithParam<PageRow> {};

// The token is set but the request carries no credentials, so a 200 shows that the page can load
// before the user has signed in.
TEST_P(PageTest, ServesTheFileWithAStrictPolicyAndNoTokenAsked) {
    const PageRow& row = GetParam();
    TestServer server(WithToken);
    const HttpReply reply = server.Get(row.path);
    EXPECT_EQ(reply.status, 200);
    // The comparison is byte for byte with the file in the source tree, whose path is compiled in,
    // so the tree must still be there when the test runs.
    EXPECT_EQ(reply.body,
              ReadBytes(QStringLiteral(MIRELO_SOURCE_DIR "/res/web/") + QString::fromUtf8(row.file)));
    EXPECT_EQ(reply.Header("content-type"), row.type);
    // The policy is compared as one string, so even reordering its directives fails here. With
    // default-src at 'none', a kind of resource the policy doesn't list is blocked, and a page
    // that needs a new kind needs a change here too.
    EXPECT_EQ(
        reply.Header("content-security-policy"),
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; media-src 'self'; "
        "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    EXPECT_EQ(reply.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(reply.Header("referrer-policy"), "no-referrer");
}

INSTANTIATE_TEST_SUITE_P(Rows, PageTest, testing::ValuesIn(PageRows), RowName{});

} // namespace
