/*
 * Checks how ResolveAddress reads an address text against the address requested before it, and
 * which host and URL the result then gives for a request. A table of rows drives one parameterised
 * test: the row's earlier address is resolved from an empty Address, the row's text is resolved
 * against that result, and success is compared before the fields are. Two further tests cover the
 * optional reason text and the round trip of AbsoluteUrl through ResolveAddress. No test changes
 * shared state, so they can run in any order.
 */
#include "net/AddressRules.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

// The address a fetcher holds after requesting `text` first; the empty address for a new fetcher.
Address AddressAfter(const QString& text) {
    // Resolving an empty text against an empty Address is expected to fail, as one of the rows
    // below demands, so a new fetcher has to be handled before the call.
    if (text.isEmpty())
        return {};
    // With an empty Address to start from there is no scheme, host or folder to inherit, so `text`
    // has to be absolute.
    const std::optional<Address> address = ResolveAddress(Address{}, text);
    // A fatal ASSERT cannot be used here, because gtest allows it only in functions that return
    // void. The test is marked as failed but goes on.
    EXPECT_TRUE(address.has_value()) << text.toStdString();
    // value_or avoids reading an empty optional when the setup failed; the caller then continues
    // with an empty Address.
    return address.value_or(Address{});
}

// One case for ResolveAddress. The rows use designated initializers, which must follow the order
// of these fields, so moving a field means reordering the rows too. The fields from scheme on are
// compared only when ok is true, and rows that expect a failure leave them at their defaults.
struct ResolveRow {
    const char* name;
    QString current; // the address requested before; empty for a new fetcher
    QString text;
    bool ok;
    // Expected when ok:
    QString scheme = {};
    // The default lies outside the port range, so a successful row that forgets its port fails
    // instead of matching by accident. The highest port is 65535: the rows for 0 and 65536 both
    // expect a failure.
    int port = -1;
    // The port is part of this text only when it is not the default of the scheme. Port 80 gives
    // "h.example" under http but "h:80" under https, and 443 gives "h:443" under http.
    QString host = {}; // Request.Host
    // Path, document and query joined, without the fragment: "/a/", "b.mp4" and "x=1" give
    // "/a/b.mp4?x=1". An empty query adds no question mark.
    QString url = {};  // Request.URL
    // The folder part, up to and including the last slash before the query. It starts and ends
    // with a slash in every successful row, and is "/" when nothing follows the host.
    QString path = {};
    // What follows the last slash of the path, without the query; empty when the address names a
    // folder. A later relative address replaces it: "new" against "/a/b/old" gives "/a/b/new".
    QString document = {};
};

const ResolveRow ResolveRows[] = {
    // The fetcher's documented examples.
    {.name = "https with port 8443 query and fragment",
     .current = {},
     .text = u"https://h.example:8443/a/b.mp4?x=1#frag"_qs,
     .ok = true,
     .scheme = u"https"_qs,
     .port = 8443,
     .host = u"h.example:8443"_qs,
     .url = u"/a/b.mp4?x=1"_qs,
     .path = u"/a/"_qs,
     .document = u"b.mp4"_qs},
    {.name = "http port 80 written out and path root",
     .current = {},
     .text = u"http://h.example:80/"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h.example"_qs,
     .url = u"/"_qs,
     .path = u"/"_qs,
     .document = {}},
    {.name = "https with nothing after the host",
     .current = {},
     .text = u"https://h.example"_qs,
     .ok = true,
     .scheme = u"https"_qs,
     .port = 443,
     .host = u"h.example"_qs,
     .url = u"/"_qs,
     .path = u"/"_qs,
     .document = {}},
    {.name = "parent folder path against a document",
     .current = u"http://h.example/a/b/e"_qs,
     .text = u"../c/d"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h.example"_qs,
     .url = u"/a/c/d"_qs,
     .path = u"/a/c/"_qs,
     .document = u"d"_qs},
    {.name = "empty address after a path and query",
     .current = u"http://h.example:81/x/y?z=1"_qs,
     .text = {},
     .ok = true,
     .scheme = u"http"_qs,
     .port = 81,
     .host = u"h.example:81"_qs,
     .url = u"/x/"_qs,
     .path = u"/x/"_qs,
     .document = {}},
    {.name = "empty address on a new fetcher", .current = {}, .text = {}, .ok = false},
    {.name = "host and path without scheme on a new fetcher",
     .current = {},
     .text = u"h.example/a/b"_qs,
     .ok = false},

    // Scheme, host and port.
    {.name = "scheme case ignored for the default port",
     .current = {},
     .text = u"HTTPS://H.Example/a"_qs,
     .ok = true,
     .scheme = u"HTTPS"_qs,
     .port = 443,
     .host = u"H.Example"_qs,
     .url = u"/a"_qs,
     .path = u"/"_qs,
     .document = u"a"_qs},
    {.name = "http on port 443 keeps the port",
     .current = {},
     .text = u"http://h:443/"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 443,
     .host = u"h:443"_qs,
     .url = u"/"_qs,
     .path = u"/"_qs,
     .document = {}},
    {.name = "https on port 80 keeps the port",
     .current = {},
     .text = u"https://h:80/"_qs,
     .ok = true,
     .scheme = u"https"_qs,
     .port = 80,
     .host = u"h:80"_qs,
     .url = u"/"_qs,
     .path = u"/"_qs,
     .document = {}},
    {.name = "absolute address takes its own default port",
     .current = u"https://a:8443/x/"_qs,
     .text = u"http://b/y"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"b"_qs,
     .url = u"/y"_qs,
     .path = u"/"_qs,
     .document = u"y"_qs},
    {.name = "relative address keeps scheme host and port",
     .current = u"https://a:8443/x/"_qs,
     .text = u"y/z"_qs,
     .ok = true,
     .scheme = u"https"_qs,
     .port = 8443,
     .host = u"a:8443"_qs,
     .url = u"/x/y/z"_qs,
     .path = u"/x/y/"_qs,
     .document = u"z"_qs},
    {.name = "bracketed IPv6 with port",
     .current = {},
     .text = u"http://[::1]:8080/v"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 8080,
     .host = u"[::1]:8080"_qs,
     .url = u"/v"_qs,
     .path = u"/"_qs,
     .document = u"v"_qs},
    {.name = "bracketed IPv6 without port",
     .current = {},
     .text = u"https://[fe80::1]/"_qs,
     .ok = true,
     .scheme = u"https"_qs,
     .port = 443,
     .host = u"[fe80::1]"_qs,
     .url = u"/"_qs,
     .path = u"/"_qs,
     .document = {}},
    {.name = "empty port is the default",
     .current = {},
     .text = u"http://h:/a"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/a"_qs,
     .path = u"/"_qs,
     .document = u"a"_qs},
    {.name = "user information dropped",
     .current = {},
     .text = u"http://u:pw@h:81/a"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 81,
     .host = u"h:81"_qs,
     .url = u"/a"_qs,
     .path = u"/"_qs,
     .document = u"a"_qs},
    {.name = "port not a number", .current = {}, .text = u"http://h:8o/"_qs, .ok = false},
    {.name = "port out of range", .current = {}, .text = u"http://h:65536/"_qs, .ok = false},
    {.name = "port zero", .current = {}, .text = u"http://h:0/"_qs, .ok = false},
    {.name = "unclosed IPv6 bracket", .current = {}, .text = u"http://[::1/"_qs, .ok = false},
    {.name = "text after the IPv6 bracket", .current = {}, .text = u"http://[::1]x/"_qs, .ok = false},
    {.name = "empty host", .current = {}, .text = u"http:///a"_qs, .ok = false},
    {.name = "unknown scheme without port", .current = {}, .text = u"ftp://h/a"_qs, .ok = false},
    {.name = "unknown scheme with port",
     .current = {},
     .text = u"ftp://h:21/a"_qs,
     .ok = true,
     .scheme = u"ftp"_qs,
     .port = 21,
     .host = u"h:21"_qs,
     .url = u"/a"_qs,
     .path = u"/"_qs,
     .document = u"a"_qs},
    {.name = "scheme that is no scheme", .current = {}, .text = u"a b://h/"_qs, .ok = false},
    {.name = "CR LF cannot reach the request line",
     .current = u"http://h/"_qs,
     .text = u"/a\r\nX-Injected: 1"_qs,
     .ok = false},

    // Query and fragment.
    {.name = "query without path",
     .current = {},
     .text = u"http://h?x=1"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/?x=1"_qs,
     .path = u"/"_qs,
     .document = {}},
    {.name = "empty query leaves no question mark",
     .current = {},
     .text = u"http://h/a?"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/a"_qs,
     .path = u"/"_qs,
     .document = u"a"_qs},
    {.name = "question mark inside the fragment is no query",
     .current = {},
     .text = u"http://h/a#f?x=1"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/a"_qs,
     .path = u"/"_qs,
     .document = u"a"_qs},
    {.name = "hash inside the query ends it",
     .current = {},
     .text = u"http://h/a?x=1#f"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/a?x=1"_qs,
     .path = u"/"_qs,
     .document = u"a"_qs},
    {.name = "slash in the query is not the path",
     .current = {},
     .text = u"http://h/a/b?u=/c/d"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/a/b?u=/c/d"_qs,
     .path = u"/a/"_qs,
     .document = u"b"_qs},
    {.name = "scheme separator in the query keeps an address relative",
     .current = u"http://h/p/"_qs,
     .text = u"go?to=http://x/"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/p/go?to=http://x/"_qs,
     .path = u"/p/"_qs,
     .document = u"go"_qs},
    {.name = "query alone keeps the path and not the document",
     .current = u"http://h/p/doc?old=1"_qs,
     .text = u"?new=2"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/p/?new=2"_qs,
     .path = u"/p/"_qs,
     .document = {}},
    {.name = "fragment alone",
     .current = u"http://h/p/doc?old=1"_qs,
     .text = u"#top"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/p/"_qs,
     .path = u"/p/"_qs,
     .document = {}},

    // Paths.
    {.name = "absolute path replaces",
     .current = u"http://h/a/b/"_qs,
     .text = u"/c/d"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/c/d"_qs,
     .path = u"/c/"_qs,
     .document = u"d"_qs},
    {.name = "document alone is appended",
     .current = u"http://h/a/b/old"_qs,
     .text = u"new"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/a/b/new"_qs,
     .path = u"/a/b/"_qs,
     .document = u"new"_qs},
    {.name = "dot dot beyond the root stops there",
     .current = u"http://h/a/"_qs,
     .text = u"../../../x"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/x"_qs,
     .path = u"/"_qs,
     .document = u"x"_qs},
    {.name = "dot segments removed",
     .current = u"http://h/a/"_qs,
     .text = u"./b/./c"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/a/b/c"_qs,
     .path = u"/a/b/"_qs,
     .document = u"c"_qs},
    {.name = "trailing dot dot is a folder",
     .current = u"http://h/a/b/"_qs,
     .text = u".."_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/a/"_qs,
     .path = u"/a/"_qs,
     .document = {}},
    {.name = "dot segments in an absolute address",
     .current = {},
     .text = u"http://h/a/../b/./c"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/b/c"_qs,
     .path = u"/b/"_qs,
     .document = u"c"_qs},
    {.name = "dots inside names stay",
     .current = u"http://h/a/"_qs,
     .text = u"..b/c..d"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/a/..b/c..d"_qs,
     .path = u"/a/..b/"_qs,
     .document = u"c..d"_qs},
    {.name = "scheme-relative text is a path",
     .current = u"https://h/a/"_qs,
     .text = u"//other/v.mp4"_qs,
     .ok = true,
     .scheme = u"https"_qs,
     .port = 443,
     .host = u"h"_qs,
     .url = u"//other/v.mp4"_qs,
     .path = u"//other/"_qs,
     .document = u"v.mp4"_qs},
    {.name = "letters and percent signs kept",
     .current = {},
     .text = u"http://h/A%2Fb/C d?Q=%20"_qs,
     .ok = true,
     .scheme = u"http"_qs,
     .port = 80,
     .host = u"h"_qs,
     .url = u"/A%2Fb/C d?Q=%20"_qs,
     .path = u"/A%2Fb/"_qs,
     .document = u"C d"_qs},
};

// The fixture is empty because a row carries all that its case needs; it exists to give TEST_P its
// parameter type.
class ResolveAddressTest : public testing::TestWithParam<ResolveRow> {};

// Resolves twice, first the earlier address and then the row's text against it, so relative rows
// start from a state that ResolveAddress itself produced and not from fields filled in by hand.
TEST_P(ResolveAddressTest, ReadsTheAddressLikeTheFetcher) {
    const ResolveRow& row = GetParam();
    const std::optional<Address> resolved = ResolveAddress(AddressAfter(row.current), row.text);
    // Must stay fatal: with a mere EXPECT, a row that should succeed but does not would go on to
    // read an empty optional below.
    ASSERT_EQ(resolved.has_value(), row.ok);
    // Past the assertion above, a row that is not ok means that `resolved` is empty, so there are
    // no fields to compare.
    if (!row.ok)
        return;
    // Compared with its letter case: "HTTPS" has to stay in capitals, although its default port
    // 443 is found whatever the case.
    EXPECT_EQ(resolved->scheme, row.scheme);
    EXPECT_EQ(resolved->port, row.port);
    EXPECT_EQ(resolved->RequestHost(), row.host);
    EXPECT_EQ(resolved->RequestUrl(), row.url);
    // Path and document are checked apart from the URL because the joined text cannot show where
    // it was split. For "/a/b?u=/c/d" the split must fall after "/a/", not at a slash inside the
    // query.
    EXPECT_EQ(resolved->path, row.path);
    EXPECT_EQ(resolved->document, row.document);
}

// gtest needs the names made by the generator to be unique within the suite, so a new row should
// get a name of its own.
INSTANTIATE_TEST_SUITE_P(Rows, ResolveAddressTest, testing::ValuesIn(ResolveRows), mirelo::test::RowName{});

// Uses one reason string for three calls on purpose, since the last check depends on what the
// earlier ones left in it.
TEST(ResolveAddress, FailureSaysWhy) {
    QString reason;
    // A relative path with no earlier address to build on has to fail, and any text that is not
    // empty will do as the reason.
    EXPECT_FALSE(ResolveAddress(Address{}, u"a/b"_qs, &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(ResolveAddress(Address{}, u"http://h:99999/"_qs, &reason));
    // The reason has to quote the refused port, so that a reader can tell which part of the
    // address was wrong.
    EXPECT_TRUE(reason.contains(u"99999"_qs)) << reason.toStdString();
    // `reason` still holds the text about port 99999 here, so finding it empty afterwards shows
    // that a success clears the old text.
    EXPECT_TRUE(ResolveAddress(Address{}, u"http://h/"_qs, &reason));
    EXPECT_TRUE(reason.isEmpty());
}

// Checks that AbsoluteUrl gives a text that resolves to the same request whatever address came
// before it.
TEST(ResolveAddress, AbsoluteUrlReadsBackTheSameRequest) {
    const std::optional<Address> a =
        ResolveAddress(AddressAfter(u"https://h:8443/x/"_qs), u"../y/./z?q=1#f"_qs);
    ASSERT_TRUE(a);
    // "/x/" and "../y/./z" join to "/x/../y/./z", which reduces to "/y/z". The query stays, the
    // fragment goes, and 8443 is written out because it is not the https default.
    EXPECT_EQ(a->AbsoluteUrl(), u"https://h:8443/y/z?q=1"_qs);
    // The earlier address differs in scheme, host and port, so anything wrongly inherited from it
    // would show in the checks below.
    const std::optional<Address> b = ResolveAddress(AddressAfter(u"http://other/"_qs), a->AbsoluteUrl());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->RequestHost(), a->RequestHost());
    EXPECT_EQ(b->RequestUrl(), a->RequestUrl());
    // Needed besides the two comparisons above, because neither text holds the scheme: "h:8443"
    // and "/y/z?q=1" would read the same under http.
    EXPECT_TRUE(b->IsHttps());
}

} // namespace
