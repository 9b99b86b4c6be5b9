#include "net/AddressRules.h"

#include <gtest/gtest.h>

using namespace mirelo;

// Failures show the text, not its UTF-16 units.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The address a fetcher holds after requesting `text` first; the empty address for a new fetcher.
Address after(const QString& text) {
    if (text.isEmpty())
        return {};
    const std::optional<Address> address = ResolveAddress(Address{}, text);
    EXPECT_TRUE(address.has_value()) << text.toStdString();
    return address.value_or(Address{});
}

struct ResolveRow {
    const char* label;
    QString current; // the address requested before; empty for a new fetcher
    QString text;
    bool ok;
    // Expected when ok:
    QString scheme = {};
    int port = -1;
    QString host = {}; // Request.Host
    QString url = {};  // Request.URL
    QString path = {};
    QString document = {};
};

TEST(ResolveAddress, Table) {
    const ResolveRow rows[] = {
        // The fetcher's documented examples.
        {"https with port 8443, query and fragment",
         {},
         u"https://h.example:8443/a/b.mp4?x=1#frag"_qs,
         true,
         u"https"_qs,
         8443,
         u"h.example:8443"_qs,
         u"/a/b.mp4?x=1"_qs,
         u"/a/"_qs,
         u"b.mp4"_qs},
        {"http port 80 written out, path /",
         {},
         u"http://h.example:80/"_qs,
         true,
         u"http"_qs,
         80,
         u"h.example"_qs,
         u"/"_qs,
         u"/"_qs,
         {}},
        {"https with nothing after the host",
         {},
         u"https://h.example"_qs,
         true,
         u"https"_qs,
         443,
         u"h.example"_qs,
         u"/"_qs,
         u"/"_qs,
         {}},
        {"../c/d against /a/b/e", u"http://h.example/a/b/e"_qs, u"../c/d"_qs, true, u"http"_qs, 80,
         u"h.example"_qs, u"/a/c/d"_qs, u"/a/c/"_qs, u"d"_qs},
        {"empty address after /x/y?z=1",
         u"http://h.example:81/x/y?z=1"_qs,
         {},
         true,
         u"http"_qs,
         81,
         u"h.example:81"_qs,
         u"/x/"_qs,
         u"/x/"_qs,
         {}},
        {"empty address on a new fetcher", {}, {}, false},
        {"host and path without :// on a new fetcher", {}, u"h.example/a/b"_qs, false},

        // Scheme, host and port.
        {"scheme case ignored for the default port",
         {},
         u"HTTPS://H.Example/a"_qs,
         true,
         u"HTTPS"_qs,
         443,
         u"H.Example"_qs,
         u"/a"_qs,
         u"/"_qs,
         u"a"_qs},
        {"http on port 443 keeps the port",
         {},
         u"http://h:443/"_qs,
         true,
         u"http"_qs,
         443,
         u"h:443"_qs,
         u"/"_qs,
         u"/"_qs,
         {}},
        {"https on port 80 keeps the port",
         {},
         u"https://h:80/"_qs,
         true,
         u"https"_qs,
         80,
         u"h:80"_qs,
         u"/"_qs,
         u"/"_qs,
         {}},
        {"absolute address takes its own default port, not the current one", u"https://a:8443/x/"_qs,
         u"http://b/y"_qs, true, u"http"_qs, 80, u"b"_qs, u"/y"_qs, u"/"_qs, u"y"_qs},
        {"relative address keeps scheme, host and port", u"https://a:8443/x/"_qs, u"y/z"_qs, true,
         u"https"_qs, 8443, u"a:8443"_qs, u"/x/y/z"_qs, u"/x/y/"_qs, u"z"_qs},
        {"bracketed IPv6 with port",
         {},
         u"http://[::1]:8080/v"_qs,
         true,
         u"http"_qs,
         8080,
         u"[::1]:8080"_qs,
         u"/v"_qs,
         u"/"_qs,
         u"v"_qs},
        {"bracketed IPv6 without port",
         {},
         u"https://[fe80::1]/"_qs,
         true,
         u"https"_qs,
         443,
         u"[fe80::1]"_qs,
         u"/"_qs,
         u"/"_qs,
         {}},
        {"empty port is the default",
         {},
         u"http://h:/a"_qs,
         true,
         u"http"_qs,
         80,
         u"h"_qs,
         u"/a"_qs,
         u"/"_qs,
         u"a"_qs},
        {"user information dropped",
         {},
         u"http://u:pw@h:81/a"_qs,
         true,
         u"http"_qs,
         81,
         u"h:81"_qs,
         u"/a"_qs,
         u"/"_qs,
         u"a"_qs},
        {"port not a number", {}, u"http://h:8o/"_qs, false},
        {"port out of range", {}, u"http://h:65536/"_qs, false},
        {"port zero", {}, u"http://h:0/"_qs, false},
        {"unclosed IPv6 bracket", {}, u"http://[::1/"_qs, false},
        {"text after the IPv6 bracket", {}, u"http://[::1]x/"_qs, false},
        {"empty host", {}, u"http:///a"_qs, false},
        {"unknown scheme without port", {}, u"ftp://h/a"_qs, false},
        {"unknown scheme with port",
         {},
         u"ftp://h:21/a"_qs,
         true,
         u"ftp"_qs,
         21,
         u"h:21"_qs,
         u"/a"_qs,
         u"/"_qs,
         u"a"_qs},
        {"scheme that is no scheme", {}, u"a b://h/"_qs, false},
        {"CR LF cannot reach the request line", u"http://h/"_qs, u"/a\r\nX-Injected: 1"_qs, false},

        // Query and fragment.
        {"query without path",
         {},
         u"http://h?x=1"_qs,
         true,
         u"http"_qs,
         80,
         u"h"_qs,
         u"/?x=1"_qs,
         u"/"_qs,
         {}},
        {"empty query leaves no ?",
         {},
         u"http://h/a?"_qs,
         true,
         u"http"_qs,
         80,
         u"h"_qs,
         u"/a"_qs,
         u"/"_qs,
         u"a"_qs},
        {"? inside the fragment is no query",
         {},
         u"http://h/a#f?x=1"_qs,
         true,
         u"http"_qs,
         80,
         u"h"_qs,
         u"/a"_qs,
         u"/"_qs,
         u"a"_qs},
        {"# inside the query ends it",
         {},
         u"http://h/a?x=1#f"_qs,
         true,
         u"http"_qs,
         80,
         u"h"_qs,
         u"/a?x=1"_qs,
         u"/"_qs,
         u"a"_qs},
        {"slash in the query is not the path",
         {},
         u"http://h/a/b?u=/c/d"_qs,
         true,
         u"http"_qs,
         80,
         u"h"_qs,
         u"/a/b?u=/c/d"_qs,
         u"/a/"_qs,
         u"b"_qs},
        {":// in the query does not make an address absolute", u"http://h/p/"_qs, u"go?to=http://x/"_qs, true,
         u"http"_qs, 80, u"h"_qs, u"/p/go?to=http://x/"_qs, u"/p/"_qs, u"go"_qs},
        {"query alone keeps the path, not the document",
         u"http://h/p/doc?old=1"_qs,
         u"?new=2"_qs,
         true,
         u"http"_qs,
         80,
         u"h"_qs,
         u"/p/?new=2"_qs,
         u"/p/"_qs,
         {}},
        {"fragment alone",
         u"http://h/p/doc?old=1"_qs,
         u"#top"_qs,
         true,
         u"http"_qs,
         80,
         u"h"_qs,
         u"/p/"_qs,
         u"/p/"_qs,
         {}},

        // Paths.
        {"absolute path replaces", u"http://h/a/b/"_qs, u"/c/d"_qs, true, u"http"_qs, 80, u"h"_qs, u"/c/d"_qs,
         u"/c/"_qs, u"d"_qs},
        {"document alone is appended", u"http://h/a/b/old"_qs, u"new"_qs, true, u"http"_qs, 80, u"h"_qs,
         u"/a/b/new"_qs, u"/a/b/"_qs, u"new"_qs},
        {".. beyond the root stops there", u"http://h/a/"_qs, u"../../../x"_qs, true, u"http"_qs, 80, u"h"_qs,
         u"/x"_qs, u"/"_qs, u"x"_qs},
        {". segments removed", u"http://h/a/"_qs, u"./b/./c"_qs, true, u"http"_qs, 80, u"h"_qs, u"/a/b/c"_qs,
         u"/a/b/"_qs, u"c"_qs},
        {"trailing .. is a folder",
         u"http://h/a/b/"_qs,
         u".."_qs,
         true,
         u"http"_qs,
         80,
         u"h"_qs,
         u"/a/"_qs,
         u"/a/"_qs,
         {}},
        {"dot segments in an absolute address",
         {},
         u"http://h/a/../b/./c"_qs,
         true,
         u"http"_qs,
         80,
         u"h"_qs,
         u"/b/c"_qs,
         u"/b/"_qs,
         u"c"_qs},
        {"dots inside names stay", u"http://h/a/"_qs, u"..b/c..d"_qs, true, u"http"_qs, 80, u"h"_qs,
         u"/a/..b/c..d"_qs, u"/a/..b/"_qs, u"c..d"_qs},
        {"scheme-relative text is a path", u"https://h/a/"_qs, u"//other/v.mp4"_qs, true, u"https"_qs, 443,
         u"h"_qs, u"//other/v.mp4"_qs, u"//other/"_qs, u"v.mp4"_qs},
        {"letters and percent signs kept",
         {},
         u"http://h/A%2Fb/C d?Q=%20"_qs,
         true,
         u"http"_qs,
         80,
         u"h"_qs,
         u"/A%2Fb/C d?Q=%20"_qs,
         u"/A%2Fb/"_qs,
         u"C d"_qs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::optional<Address> resolved = ResolveAddress(after(row.current), row.text);
        ASSERT_EQ(resolved.has_value(), row.ok);
        if (!row.ok)
            continue;
        EXPECT_EQ(resolved->scheme, row.scheme);
        EXPECT_EQ(resolved->port, row.port);
        EXPECT_EQ(resolved->RequestHost(), row.host);
        EXPECT_EQ(resolved->RequestUrl(), row.url);
        EXPECT_EQ(resolved->path, row.path);
        EXPECT_EQ(resolved->document, row.document);
    }
}

TEST(ResolveAddress, FailureSaysWhy) {
    QString reason;
    EXPECT_FALSE(ResolveAddress(Address{}, u"a/b"_qs, &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(ResolveAddress(Address{}, u"http://h:99999/"_qs, &reason));
    EXPECT_TRUE(reason.contains(u"99999"_qs)) << reason.toStdString();
    EXPECT_TRUE(ResolveAddress(Address{}, u"http://h/"_qs, &reason));
    EXPECT_TRUE(reason.isEmpty());
}

TEST(ResolveAddress, AbsoluteUrlReadsBackTheSameRequest) {
    const std::optional<Address> a = ResolveAddress(after(u"https://h:8443/x/"_qs), u"../y/./z?q=1#f"_qs);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->AbsoluteUrl(), u"https://h:8443/y/z?q=1"_qs);
    const std::optional<Address> b = ResolveAddress(after(u"http://other/"_qs), a->AbsoluteUrl());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->RequestHost(), a->RequestHost());
    EXPECT_EQ(b->RequestUrl(), a->RequestUrl());
    EXPECT_TRUE(b->IsHttps());
}

} // namespace
