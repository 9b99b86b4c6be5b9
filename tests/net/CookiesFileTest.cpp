// The Netscape cookies.txt reader, through the store that sends what it read.
#include "net/CookiesFile.h"

#include "net/CookieStore.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <gtest/gtest.h>
#include <vector>

using namespace mirelo;

namespace {

// 2026-08-20T00:00:00Z: files are read then, and their cookies asked for.
const QDateTime Now = QDateTime::fromSecsSinceEpoch(1787184000, Qt::UTC);
const QByteArray Later = "1893456000";   // 2030
const QByteArray Earlier = "1700000000"; // 2023

QByteArray Line(const QByteArray& domain, const char* subdomains, const char* path, const char* secure,
                const QByteArray& expiry, const char* name, const char* value) {
    return domain + '\t' + subdomains + '\t' + path + '\t' + secure + '\t' + expiry + '\t' + name + '\t' +
           value + '\n';
}

struct Sent {
    const char* url;
    QByteArray cookie; // the Cookie header a request there carries
};

struct FileRow {
    const char* name;
    QByteArray text;
    std::vector<Sent> sent = {};
    QString error = {}; // a malformed file: the whole message
};

const QString Fields =
    u"seven fields separated by tabs (domain, TRUE or FALSE, path, TRUE or FALSE, expiry in seconds, name, value)"_qs;

const FileRow FileRows[] = {
    {.name = "domain cookie goes to the domain and its subdomains",
     .text = Line(".douyin.com", "TRUE", "/", "FALSE", Later, "ttwid", "1%7Cabc"),
     .sent = {{"https://www.douyin.com/aweme/v1/", "ttwid=1%7Cabc"},
              {"https://douyin.com/", "ttwid=1%7Cabc"},
              {"https://www.iesdouyin.com/", ""},
              {"https://notdouyin.com/", ""}}},
    {.name = "host-only cookie goes to its host alone",
     .text = Line("www.douyin.com", "FALSE", "/", "FALSE", Later, "msToken", "m1"),
     .sent = {{"https://www.douyin.com/", "msToken=m1"},
              {"https://v.www.douyin.com/", ""},
              {"https://douyin.com/", ""}}},
    {.name = "path limits where it goes",
     .text = Line(".douyin.com", "TRUE", "/aweme", "FALSE", Later, "p", "1"),
     .sent = {{"https://www.douyin.com/aweme/v1/web/", "p=1"},
              {"https://www.douyin.com/aweme", "p=1"},
              {"https://www.douyin.com/awemes/", ""},
              {"https://www.douyin.com/", ""}}},
    {.name = "secure cookie only over https",
     .text = Line(".douyin.com", "TRUE", "/", "TRUE", Later, "s", "1"),
     .sent = {{"https://www.douyin.com/", "s=1"}, {"http://www.douyin.com/", ""}}},
    {.name = "expiry 0 is a session cookie, a past expiry is skipped",
     .text = Line(".douyin.com", "TRUE", "/", "FALSE", "0", "session", "1") +
             Line(".douyin.com", "TRUE", "/", "FALSE", Earlier, "expired", "1") +
             Line(".douyin.com", "TRUE", "/", "FALSE", Later, "kept", "1"),
     .sent = {{"https://www.douyin.com/", "session=1; kept=1"}}},
    {.name = "HttpOnly prefix is a cookie line, other hash lines are comments",
     .text = "# Netscape HTTP Cookie File\n# https://curl.se/docs/http-cookies.html\n\n" +
             Line("#HttpOnly_.douyin.com", "TRUE", "/", "TRUE", Later, "sessionid", "abc") +
             Line("#.douyin.com", "TRUE", "/", "TRUE", Later, "commented", "out"),
     .sent = {{"https://www.douyin.com/", "sessionid=abc"}}},
    {.name = "CRLF line ends and a byte order mark",
     .text = "\xEF\xBB\xBF# Netscape HTTP Cookie File\r\n" +
             Line(".douyin.com", "TRUE", "/", "FALSE", Later, "a", "1").replace("\n", "\r\n") +
             Line("www.douyin.com", "FALSE", "/", "FALSE", Later, "b", "2").replace("\n", "\r\n"),
     .sent = {{"https://www.douyin.com/", "a=1; b=2"}}},
    {.name = "last line without a line end, flags in small letters, empty value",
     .text = Line(".douyin.com", "true", "/", "false", Later, "a", "").chopped(1),
     .sent = {{"https://www.douyin.com/", "a="}}},
    {.name = "domain cookie for a public suffix is skipped",
     .text = Line(".com", "TRUE", "/", "FALSE", Later, "wide", "1") +
             Line(".douyin.com", "TRUE", "/", "FALSE", Later, "narrow", "1"),
     .sent = {{"https://www.douyin.com/", "narrow=1"}, {"https://example.com/", ""}}},
    {.name = "spaces instead of tabs",
     .text = Line(".douyin.com", "TRUE", "/", "FALSE", Later, "a", "1") +
             ".douyin.com TRUE / FALSE 1893456000 secret s3cr3t\n",
     .error = u"line 2 is no cookie: "_qs + Fields},
    {.name = "six fields",
     .text = "# comment\n\n.douyin.com\tTRUE\t/\tFALSE\t1893456000\tsecret\n",
     .error = u"line 3 is no cookie: "_qs + Fields},
    {.name = "eight fields",
     .text = Line(".douyin.com", "TRUE", "/", "FALSE", Later, "secret", "s3cr3t\tx"),
     .error = u"line 1 is no cookie: "_qs + Fields},
    {.name = "flag neither TRUE nor FALSE",
     .text = Line(".douyin.com", "YES", "/", "FALSE", Later, "secret", "s3cr3t"),
     .error = u"line 1 is no cookie: "_qs + Fields},
    {.name = "expiry not a number",
     .text = Line(".douyin.com", "TRUE", "/", "FALSE", "-1", "secret", "s3cr3t"),
     .error = u"line 1 is no cookie: "_qs + Fields},
    {.name = "value that would split the header",
     .text = Line(".douyin.com", "TRUE", "/", "FALSE", Later, "secret", "s3cr3t; admin=1"),
     .error = u"line 1 is no cookie: "_qs + Fields},
    {.name = "empty name",
     .text = Line(".douyin.com", "TRUE", "/", "FALSE", Later, "", "s3cr3t"),
     .error = u"line 1 is no cookie: "_qs + Fields},
};

class CookiesFileRows : public testing::TestWithParam<FileRow> {};

TEST_P(CookiesFileRows, ReadIntoTheStoreAndSentWhereTheyMatch) {
    const FileRow& row = GetParam();
    QString error;
    const std::optional<QList<Cookie>> cookies = ParseCookiesFile(row.text, Now, &error);
    if (!row.error.isEmpty()) {
        EXPECT_FALSE(cookies);
        EXPECT_EQ(error, row.error);
        EXPECT_FALSE(error.contains(u"s3cr3t"_qs) || error.contains(u"secret"_qs)) << "the line's content";
        return;
    }
    ASSERT_TRUE(cookies) << error.toStdString();
    CookieStore store([] { return Now; });
    for (const Cookie& cookie : *cookies)
        store.Add(cookie);
    for (const Sent& sent : row.sent) {
        SCOPED_TRACE(sent.url);
        const std::optional<Address> address = ResolveAddress(Address{}, QString::fromUtf8(sent.url));
        ASSERT_TRUE(address);
        EXPECT_EQ(store.CookieHeader(*address), sent.cookie);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CookiesFileRows, testing::ValuesIn(FileRows), mirelo::test::RowName{});

TEST(CookiesFile, HttpOnlyAndSessionAreKeptAsSuch) {
    const std::optional<QList<Cookie>> cookies = ParseCookiesFile(
        Line("#HttpOnly_www.douyin.com", "FALSE", "/", "TRUE", "0", "sessionid", "abc"), Now);
    ASSERT_TRUE(cookies);
    ASSERT_EQ(cookies->size(), 1);
    const Cookie& cookie = cookies->front();
    EXPECT_EQ(cookie.domain, u"www.douyin.com"_qs);
    EXPECT_TRUE(cookie.hostOnly);
    EXPECT_TRUE(cookie.httpOnly);
    EXPECT_TRUE(cookie.secure);
    EXPECT_FALSE(cookie.persistent);
    EXPECT_FALSE(cookie.expiry.isValid());
}

TEST(CookiesFile, ReceivedCookieReplacesTheFilesOne) {
    const std::optional<QList<Cookie>> cookies =
        ParseCookiesFile(Line(".douyin.com", "TRUE", "/", "FALSE", Later, "ttwid", "from-file"), Now);
    ASSERT_TRUE(cookies);
    CookieStore store([] { return Now; });
    store.Add(cookies->front());
    const Address page = ResolveAddress(Address{}, u"https://www.douyin.com/"_qs).value();
    store.SetCookie("ttwid=from-answer; Domain=douyin.com; Path=/", page);
    EXPECT_EQ(store.CookieHeader(page), "ttwid=from-answer");
}

} // namespace
