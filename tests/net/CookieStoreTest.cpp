// Store behaviours the http-state suite cannot show: it sets every cookie at one instant from one host.
#include "net/CookieStore.h"

#include "net/CookieDate.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

// The origin that the steps count their seconds from. It lies between the Expires dates used in
// the rows, 2009 and 2100, so the first is past and the second is still to come. A fixed UTC time
// keeps the results independent of the machine's clock and time zone.
const QDateTime StartTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

// Resolves against an empty Address, so `url` has to be absolute. A failure is reported and an
// empty Address returned, which avoids reading an empty optional.
Address AddressOf(const char* url) {
    const std::optional<Address> address = ResolveAddress(Address{}, QString::fromUtf8(url));
    EXPECT_TRUE(address) << url;
    return address.value_or(Address{});
}

// One step of a row: at `seconds` after the start, either receive `setCookie` in answer to `url`, or
// (setCookie null) ask for the Cookie header of `url` and expect `cookie`.
struct Step {
    // Counted from StartTime and not from the step before, so a later step may hold a smaller
    // number; the row with the clock set back goes from 10 to 0.
    int seconds;
    const char* url;
    QByteArray setCookie;
    // Whether this holds a value decides the kind of step. An empty QByteArray is still a value:
    // Expect with "" demands that no cookie is sent, while an empty optional makes the step a Set.
    std::optional<QByteArray> cookie = {};
};

// A story told to a single store: the steps run in order, and what one of them stores, replaces or
// removes is there for the next.
struct StoreRow {
    const char* name;
    std::vector<Step> steps;
};

// Leaves `cookie` at its default, the empty optional, which marks the step as one that receives a
// cookie.
Step Set(int seconds, const char* url, QByteArray header) {
    return {seconds, url, std::move(header)};
}
Step Expect(int seconds, const char* url, QByteArray cookie) {
    return {seconds, url, {}, cookie};
}

// Name and value count together, without the equals sign. With the one-byte name "a" this value
// reaches the limit exactly, and with "bb" it is one byte over. It has to be defined above
// StoreRows, which copies it during static initialization in the order of definition.
const QByteArray BigValue(CookieStore::MaxNameValueBytes - 1, 'x');

// Expected headers put longer paths first, then older creation times, then the order of setting.
// In the first row a=3 replaces a=1 and keeps second 0, so it comes before b=2 from second 10. A
// cookie is gone at the very second it expires: Max-Age=100 set at 0 is sent at 99 but not at 100.
// The literals with \xC3 are split because a hex escape takes in every hex digit that follows, and
// the "c" of "cher" is one.
const StoreRow StoreRows[] = {
    {.name = "replacement keeps its predecessor's creation time and place",
     .steps = {Set(0, "http://h.example/", "a=1"), Set(10, "http://h.example/", "b=2"),
               Set(20, "http://h.example/", "a=3"), Expect(30, "http://h.example/", "a=3; b=2")}},
    {.name = "equal paths sort by creation time despite a clock set back",
     .steps = {Set(10, "http://h.example/", "a=1"), Set(0, "http://h.example/", "b=1; Domain=h.example"),
               Expect(20, "http://h.example/", "b=1; a=1")}},
    {.name = "longer path first whatever the age",
     .steps = {Set(0, "http://h.example/", "old=1; Path=/"), Set(10, "http://h.example/", "new=1; Path=/d"),
               Expect(20, "http://h.example/d/x", "new=1; old=1")}},
    {.name = "expired new cookie removes the stored one",
     .steps = {Set(0, "http://h.example/", "a=1"), Set(10, "http://h.example/", "b=1"),
               Set(20, "http://h.example/", "a=2; Max-Age=0"), Expect(30, "http://h.example/", "b=1")}},
    {.name = "Expires in the past removes the stored one",
     .steps = {Set(0, "http://h.example/", "a=1"),
               Set(10, "http://h.example/", "a=2; Expires=Thu, 01 Jan 2009 00:00:00 GMT"),
               Expect(20, "http://h.example/", "")}},
    {.name = "replacement needs the same path",
     .steps = {Set(0, "http://h.example/", "a=1; Path=/p"), Set(10, "http://h.example/", "a=2; Max-Age=0"),
               Expect(20, "http://h.example/p", "a=1")}},
    {.name = "names are compared with their letter case",
     .steps = {Set(0, "http://h.example/", "a=1"), Set(10, "http://h.example/", "A=2"),
               Expect(20, "http://h.example/", "a=1; A=2")}},
    {.name = "Secure goes to https only",
     .steps = {Set(0, "https://h.example/", "s=1; Secure"), Set(0, "https://h.example/", "p=1"),
               Expect(10, "http://h.example/", "p=1"), Expect(10, "https://h.example/", "s=1; p=1")}},
    {.name = "public suffix co.uk refused",
     .steps = {Set(0, "http://www.example.co.uk/", "a=1; Domain=co.uk"),
               Expect(10, "http://www.example.co.uk/", ""), Expect(10, "http://other.co.uk/", "")}},
    {.name = "public suffix org refused with or without a dot",
     .steps = {Set(0, "http://www.example.org/", "a=1; Domain=.ORG"),
               Expect(10, "http://www.example.org/", "")}},
    {.name = "public suffix that is the host sets a host-only cookie",
     .steps = {Set(0, "http://co.uk/", "a=1; Domain=co.uk"), Expect(10, "http://co.uk/", "a=1"),
               Expect(10, "http://x.co.uk/", "")}},
    {.name = "host-only versus domain cookie",
     .steps = {Set(0, "http://www.example.org/", "h=1"),
               Set(0, "http://www.example.org/", "d=1; Domain=example.org"),
               Expect(10, "http://www.example.org/", "h=1; d=1"),
               Expect(10, "http://a.www.example.org/", "d=1"), Expect(10, "http://example.org/", "d=1"),
               Expect(10, "http://badexample.org/", "")}},
    {.name = "Domain that the host is not inside is refused",
     .steps = {Set(0, "http://www.example.org/", "a=1; Domain=other.example.org"),
               Expect(10, "http://other.example.org/", "")}},
    {.name = "IP host matches only its own address as Domain",
     .steps = {Set(0, "http://127.0.0.1/", "a=1; Domain=0.0.1"),
               Set(0, "http://127.0.0.1/", "b=1; Domain=127.0.0.1"), Expect(10, "http://127.0.0.1/", "b=1")}},
    {.name = "international host matches its ASCII form",
     .steps = {Set(0,
                   "http://www.b\xC3\xBC"
                   "cher.example/",
                   "a=1; Domain=B\xC3\x9C"
                   "CHER.example"),
               Expect(10, "http://xn--bcher-kva.example/", "a=1")}},
    {.name = "Max-Age wins over a later Expires",
     .steps = {Set(0, "http://h.example/", "a=1; Max-Age=60; Expires=Fri, 01 Jan 2100 00:00:00 GMT"),
               Expect(59, "http://h.example/", "a=1"), Expect(61, "http://h.example/", "")}},
    {.name = "Max-Age wins over an earlier Expires in the past",
     .steps = {Set(0, "http://h.example/", "a=1; Expires=Thu, 01 Jan 2009 00:00:00 GMT; Max-Age=60"),
               Expect(30, "http://h.example/", "a=1")}},
    {.name = "expiry as the clock moves on while a session cookie stays",
     .steps = {Set(0, "http://h.example/", "a=1; Max-Age=100"), Set(0, "http://h.example/", "b=1"),
               Expect(99, "http://h.example/", "a=1; b=1"), Expect(100, "http://h.example/", "b=1")}},
    {.name = "Max-Age beyond any date keeps the cookie",
     .steps = {Set(0, "http://h.example/", "a=1; Max-Age=999999999999999999999999"),
               Expect(1000000, "http://h.example/", "a=1")}},
    {.name = "negative Max-Age expires and a bare minus is ignored",
     .steps = {Set(0, "http://h.example/", "a=1; Max-Age=-5"), Set(0, "http://h.example/", "b=1; Max-Age=-"),
               Expect(1, "http://h.example/", "b=1")}},
    {.name = "largest allowed cookie kept and one byte more refused",
     .steps = {Set(0, "http://h.example/", "a=" + BigValue), Set(0, "http://h.example/", "bb=" + BigValue),
               Expect(1, "http://h.example/", "a=" + BigValue)}},
    {.name = "line breaks cannot reach the Cookie header",
     .steps = {Set(0, "http://h.example/", "a=1\r\nX-Injected: 1"), Set(0, "http://h.example/", "b=2\n3"),
               Expect(1, "http://h.example/", "a=1; b=2")}},
    {.name = "host letter case does not matter",
     .steps = {Set(0, "http://H.Example/", "a=1"), Expect(1, "http://h.EXAMPLE/", "a=1")}},
};

class CookieStoreBehaviour : public testing::TestWithParam<StoreRow> {};

// Plays a row's steps against a new store. A refused cookie is not noticed when it is set; it
// shows in the header that a later Expect step compares.
TEST_P(CookieStoreBehaviour, KeepsAndSendsCookiesLikeABrowser) {
    const StoreRow& row = GetParam();
    QDateTime now = StartTime;
    // The lambda holds `now` by reference, so assigning to `now` moves the store's clock. `now` is
    // declared first and therefore outlives the store.
    CookieStore store([&] { return now; });
    for (const Step& step : row.steps) {
        now = StartTime.addSecs(step.seconds);
        // Tests the optional and not the text inside it, so that steps expecting an empty header
        // are still checked.
        if (step.cookie)
            EXPECT_EQ(store.CookieHeader(AddressOf(step.url)), *step.cookie) << step.url;
        else
            store.SetCookie(step.setCookie, AddressOf(step.url));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CookieStoreBehaviour, testing::ValuesIn(StoreRows), mirelo::test::RowName{});

// Fills one domain to its limit, uses the oldest cookie, then adds one more and looks at which was
// dropped. If the limit were 3, the store would hold k, c0 and c1; reading k and adding "over"
// must drop c0 and leave "c1=1; over=1; k=1".
TEST(CookieStore, RetrievalUpdatesLastAccessAndEvictionTakesTheLeastRecentlyUsed) {
    QDateTime now = StartTime;
    CookieStore store([&] { return now; });
    const Address host = AddressOf("http://h.example/");
    store.SetCookie("k=1", host);
    // One fewer than the limit, because k already takes a place: the store is now exactly full and
    // nothing has been evicted.
    for (int i = 0; i < CookieStore::MaxCookiesPerDomain - 1; ++i) {
        now = now.addSecs(1);
        // Path=/o keeps these cookies out of the request for "/" below, so that their last access
        // stays at the time they were set.
        store.SetCookie("c" + QByteArray::number(i) + "=1; Path=/o", host);
    }
    // Moves past the newest c cookie, so that reading k gives it a later access time than any of
    // them.
    now = now.addSecs(1);
    // Only k is read here, so it becomes the most recently used although it is the oldest.
    EXPECT_EQ(store.CookieHeader(host), "k=1");
    now = now.addSecs(1);
    // This is the cookie that goes over the limit and forces an eviction.
    store.SetCookie("over=1; Path=/o", host);

    EXPECT_EQ(store.Cookies().size(), CookieStore::MaxCookiesPerDomain);
    QByteArray expected;
    // The highest index is the limit minus 2, since the loop that set the cookies started at 0 and
    // ran limit minus 1 times.
    for (int i = 1; i < CookieStore::MaxCookiesPerDomain - 1; ++i) // c0 was the least recently used
        expected += "c" + QByteArray::number(i) + "=1; ";
    // "over" follows the c cookies as the newest with path /o. k comes last although it is the
    // oldest, because its path "/" is shorter and length counts before age.
    expected += "over=1; k=1";
    // "/o/" lies under both "/o" and "/", so this header shows every cookie left in the store.
    EXPECT_EQ(store.CookieHeader(AddressOf("http://h.example/o/")), expected);
}

struct DateRow {
    const char* name;
    const char* text;
    // Written without a zone suffix; the test adds the "Z" itself.
    const char* utc; // ISO 8601, or null when the text is no date
};

// Two-digit years split at 70: 69 becomes 2069 and 70 becomes 1970. "007" counts as 7 and so gives
// 2007. Limits are tested from both sides where it matters, such as 1600 against 1601 and 29
// February in 2015 against 2016.
const DateRow DateRows[] = {
    {.name = "RFC 1123", .text = "Sun, 06 Nov 1994 08:49:37 GMT", .utc = "1994-11-06T08:49:37"},
    {.name = "RFC 850 with a two-digit year",
     .text = "Sunday, 06-Nov-94 08:49:37 GMT",
     .utc = "1994-11-06T08:49:37"},
    {.name = "asctime order", .text = "Sun Nov  6 08:49:37 1994", .utc = "1994-11-06T08:49:37"},
    {.name = "year 69 is 2069", .text = "06 Nov 69 08:49:37", .utc = "2069-11-06T08:49:37"},
    {.name = "year 70 is 1970", .text = "06 Nov 70 08:49:37", .utc = "1970-11-06T08:49:37"},
    {.name = "three digits below 70 count as two",
     .text = "06 Nov 007 08:49:37",
     .utc = "2007-11-06T08:49:37"},
    {.name = "year before 1601", .text = "01 Jan 1600 00:00:00", .utc = nullptr},
    {.name = "year 1601", .text = "01 Jan 1601 00:00:00", .utc = "1601-01-01T00:00:00"},
    {.name = "day 0", .text = "00 Jan 2020 00:00:00", .utc = nullptr},
    {.name = "day 32", .text = "32 Jan 2020 00:00:00", .utc = nullptr},
    {.name = "a date that does not exist", .text = "31 Feb 2020 00:00:00", .utc = nullptr},
    {.name = "29 February of a leap year", .text = "29 Feb 2016 00:00:00", .utc = "2016-02-29T00:00:00"},
    {.name = "29 February of another year", .text = "29 Feb 2015 00:00:00", .utc = nullptr},
    {.name = "hour 24", .text = "01 Jan 2020 24:00:00", .utc = nullptr},
    {.name = "minute 60", .text = "01 Jan 2020 23:60:00", .utc = nullptr},
    {.name = "second 60", .text = "01 Jan 2020 23:59:60", .utc = nullptr},
    {.name = "no time", .text = "01 Jan 2020", .utc = nullptr},
    {.name = "no year", .text = "01 Jan 10:00:00", .utc = nullptr},
    {.name = "no month", .text = "01 2020 10:00:00", .utc = nullptr},
    {.name = "day with a suffix", .text = "1st Jan 2020 10:00:00", .utc = "2020-01-01T10:00:00"},
    {.name = "month by its first letters in any case",
     .text = "10 JANUARY 2020 1:2:3",
     .utc = "2020-01-10T01:02:03"},
    {.name = "time followed by letters", .text = "10 Jan 2020 10:00:00Z", .utc = "2020-01-10T10:00:00"},
    {.name = "a three-digit time field is no time", .text = "10 Jan 2020 10:00:000", .utc = nullptr},
    {.name = "a three-digit number is no day", .text = "001 Jan 2020 10:00:00", .utc = nullptr},
    {.name = "the first token of each kind counts",
     .text = "01 Jan 2020 10:00:00 02 Feb 2021 11:11:11",
     .utc = "2020-01-01T10:00:00"},
    {.name = "every kind of delimiter", .text = "01/Jan/2020;10:00:00", .utc = "2020-01-01T10:00:00"},
    {.name = "leading and trailing delimiters",
     .text = "  ,01 Jan 2020 10:00:00,  ",
     .utc = "2020-01-01T10:00:00"},
    {.name = "empty", .text = "", .utc = nullptr},
};

class ParseCookieDateTest : public testing::TestWithParam<DateRow> {};

// Checks first whether the text is a date at all, and then its value.
TEST_P(ParseCookieDateTest, ReadsTheDateOrNothing) {
    const DateRow& row = GetParam();
    const std::optional<QDateTime> date = ParseCookieDate(QByteArrayView(row.text));
    // Fatal, so that a date found where none is expected ends the test here; otherwise std::string
    // would be built from a null `utc` below.
    ASSERT_EQ(date.has_value(), row.utc != nullptr);
    if (date) {
        // Checked on its own so that a date in local time is reported as such, and not just as a
        // text that differs.
        EXPECT_EQ(date->timeSpec(), Qt::UTC);
        // Qt's ISO format ends a UTC time with "Z", so "1994-11-06T08:49:37" is compared as
        // "1994-11-06T08:49:37Z".
        EXPECT_EQ(date->toString(Qt::ISODate).toStdString(), std::string(row.utc) + "Z");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ParseCookieDateTest, testing::ValuesIn(DateRows), mirelo::test::RowName{});

} // namespace
