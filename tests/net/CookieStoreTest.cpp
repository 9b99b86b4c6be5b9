// Store behaviours the http-state suite cannot show: it sets every cookie at one instant from one host.
#include "net/CookieStore.h"

#include "net/CookieDate.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

const QDateTime kStart(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

Address at(const char* url) {
    const std::optional<Address> address = ResolveAddress(Address{}, QString::fromUtf8(url));
    EXPECT_TRUE(address) << url;
    return address.value_or(Address{});
}

// One step of a row: at `seconds` after the start, either receive `setCookie` in answer to `url`, or
// (setCookie null) ask for the Cookie header of `url` and expect `cookie`.
struct Step {
    int seconds;
    const char* url;
    QByteArray setCookie;
    std::optional<QByteArray> cookie = {};
};

struct StoreRow {
    const char* label;
    std::vector<Step> steps;
};

Step set(int seconds, const char* url, QByteArray header) {
    return {seconds, url, std::move(header)};
}
Step expect(int seconds, const char* url, QByteArray cookie) {
    return {seconds, url, {}, cookie};
}

TEST(CookieStore, Behaviours) {
    const QByteArray big(CookieStore::MaxNameValueBytes - 1, 'x');
    const StoreRow rows[] = {
        {"replacement keeps its predecessor's creation time and place",
         {set(0, "http://h.example/", "a=1"), set(10, "http://h.example/", "b=2"),
          set(20, "http://h.example/", "a=3"), expect(30, "http://h.example/", "a=3; b=2")}},
        {"equal paths sort by creation time even when the clock was set back",
         {set(10, "http://h.example/", "a=1"), set(0, "http://h.example/", "b=1; Domain=h.example"),
          expect(20, "http://h.example/", "b=1; a=1")}},
        {"longer path first, whatever the age",
         {set(0, "http://h.example/", "old=1; Path=/"), set(10, "http://h.example/", "new=1; Path=/d"),
          expect(20, "http://h.example/d/x", "new=1; old=1")}},
        {"expired new cookie removes the stored one",
         {set(0, "http://h.example/", "a=1"), set(10, "http://h.example/", "b=1"),
          set(20, "http://h.example/", "a=2; Max-Age=0"), expect(30, "http://h.example/", "b=1")}},
        {"Expires in the past removes the stored one",
         {set(0, "http://h.example/", "a=1"),
          set(10, "http://h.example/", "a=2; Expires=Thu, 01 Jan 2009 00:00:00 GMT"),
          expect(20, "http://h.example/", "")}},
        {"replacement needs the same path",
         {set(0, "http://h.example/", "a=1; Path=/p"), set(10, "http://h.example/", "a=2; Max-Age=0"),
          expect(20, "http://h.example/p", "a=1")}},
        {"names are compared with their letter case",
         {set(0, "http://h.example/", "a=1"), set(10, "http://h.example/", "A=2"),
          expect(20, "http://h.example/", "a=1; A=2")}},
        {"Secure goes to https only",
         {set(0, "https://h.example/", "s=1; Secure"), set(0, "https://h.example/", "p=1"),
          expect(10, "http://h.example/", "p=1"), expect(10, "https://h.example/", "s=1; p=1")}},
        {"public suffix co.uk refused",
         {set(0, "http://www.example.co.uk/", "a=1; Domain=co.uk"),
          expect(10, "http://www.example.co.uk/", ""), expect(10, "http://other.co.uk/", "")}},
        {"public suffix org refused, dot or not",
         {set(0, "http://www.example.org/", "a=1; Domain=.ORG"), expect(10, "http://www.example.org/", "")}},
        {"a public suffix that is the host itself sets a host-only cookie",
         {set(0, "http://co.uk/", "a=1; Domain=co.uk"), expect(10, "http://co.uk/", "a=1"),
          expect(10, "http://x.co.uk/", "")}},
        {"host-only versus domain cookie",
         {set(0, "http://www.example.org/", "h=1"),
          set(0, "http://www.example.org/", "d=1; Domain=example.org"),
          expect(10, "http://www.example.org/", "h=1; d=1"), expect(10, "http://a.www.example.org/", "d=1"),
          expect(10, "http://example.org/", "d=1"), expect(10, "http://badexample.org/", "")}},
        {"Domain that the host is not inside is refused",
         {set(0, "http://www.example.org/", "a=1; Domain=other.example.org"),
          expect(10, "http://other.example.org/", "")}},
        {"IP host: a shorter Domain never matches, the same address does",
         {set(0, "http://127.0.0.1/", "a=1; Domain=0.0.1"),
          set(0, "http://127.0.0.1/", "b=1; Domain=127.0.0.1"), expect(10, "http://127.0.0.1/", "b=1")}},
        {"international host matches its ASCII form",
         {set(0,
              "http://www.b\xC3\xBC"
              "cher.example/",
              "a=1; Domain=B\xC3\x9C"
              "CHER.example"),
          expect(10, "http://xn--bcher-kva.example/", "a=1")}},
        {"Max-Age wins over a later Expires",
         {set(0, "http://h.example/", "a=1; Max-Age=60; Expires=Fri, 01 Jan 2100 00:00:00 GMT"),
          expect(59, "http://h.example/", "a=1"), expect(61, "http://h.example/", "")}},
        {"Max-Age wins over an earlier Expires in the past",
         {set(0, "http://h.example/", "a=1; Expires=Thu, 01 Jan 2009 00:00:00 GMT; Max-Age=60"),
          expect(30, "http://h.example/", "a=1")}},
        {"expiry as the clock moves on; a session cookie stays",
         {set(0, "http://h.example/", "a=1; Max-Age=100"), set(0, "http://h.example/", "b=1"),
          expect(99, "http://h.example/", "a=1; b=1"), expect(100, "http://h.example/", "b=1")}},
        {"Max-Age beyond any date keeps the cookie",
         {set(0, "http://h.example/", "a=1; Max-Age=999999999999999999999999"),
          expect(1000000, "http://h.example/", "a=1")}},
        {"negative Max-Age expires, a bare - is ignored",
         {set(0, "http://h.example/", "a=1; Max-Age=-5"), set(0, "http://h.example/", "b=1; Max-Age=-"),
          expect(1, "http://h.example/", "b=1")}},
        {"largest allowed cookie kept, one byte more refused",
         {set(0, "http://h.example/", "a=" + big), set(0, "http://h.example/", "bb=" + big),
          expect(1, "http://h.example/", "a=" + big)}},
        {"line breaks cannot reach the Cookie header",
         {set(0, "http://h.example/", "a=1\r\nX-Injected: 1"), set(0, "http://h.example/", "b=2\n3"),
          expect(1, "http://h.example/", "a=1; b=2")}},
        {"host letter case does not matter",
         {set(0, "http://H.Example/", "a=1"), expect(1, "http://h.EXAMPLE/", "a=1")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        QDateTime now = kStart;
        CookieStore store([&] { return now; });
        for (const Step& step : row.steps) {
            now = kStart.addSecs(step.seconds);
            if (step.cookie)
                EXPECT_EQ(store.CookieHeader(at(step.url)), *step.cookie) << step.url;
            else
                store.SetCookie(step.setCookie, at(step.url));
        }
    }
}

TEST(CookieStore, RetrievalUpdatesLastAccessAndEvictionTakesTheLeastRecentlyUsed) {
    QDateTime now = kStart;
    CookieStore store([&] { return now; });
    const Address host = at("http://h.example/");
    store.SetCookie("k=1", host);
    for (int i = 0; i < CookieStore::MaxCookiesPerDomain - 1; ++i) {
        now = now.addSecs(1);
        store.SetCookie("c" + QByteArray::number(i) + "=1; Path=/o", host);
    }
    now = now.addSecs(1);
    // Only k is read here, so it becomes the most recently used although it is the oldest.
    EXPECT_EQ(store.CookieHeader(host), "k=1");
    now = now.addSecs(1);
    store.SetCookie("over=1; Path=/o", host);

    EXPECT_EQ(store.Cookies().size(), CookieStore::MaxCookiesPerDomain);
    QByteArray expected;
    for (int i = 1; i < CookieStore::MaxCookiesPerDomain - 1; ++i) // c0 was the least recently used
        expected += "c" + QByteArray::number(i) + "=1; ";
    expected += "over=1; k=1";
    EXPECT_EQ(store.CookieHeader(at("http://h.example/o/")), expected);
}

struct DateRow {
    const char* label;
    const char* text;
    const char* utc; // ISO 8601, or null when the text is no date
};

TEST(ParseCookieDate, Table) {
    const DateRow rows[] = {
        {"RFC 1123", "Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37"},
        {"RFC 850 with a two-digit year", "Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06T08:49:37"},
        {"asctime order", "Sun Nov  6 08:49:37 1994", "1994-11-06T08:49:37"},
        {"year 69 is 2069", "06 Nov 69 08:49:37", "2069-11-06T08:49:37"},
        {"year 70 is 1970", "06 Nov 70 08:49:37", "1970-11-06T08:49:37"},
        {"three digits below 70 count as two", "06 Nov 007 08:49:37", "2007-11-06T08:49:37"},
        {"year before 1601", "01 Jan 1600 00:00:00", nullptr},
        {"year 1601", "01 Jan 1601 00:00:00", "1601-01-01T00:00:00"},
        {"day 0", "00 Jan 2020 00:00:00", nullptr},
        {"day 32", "32 Jan 2020 00:00:00", nullptr},
        {"a date that does not exist", "31 Feb 2020 00:00:00", nullptr},
        {"29 February of a leap year", "29 Feb 2016 00:00:00", "2016-02-29T00:00:00"},
        {"29 February of another year", "29 Feb 2015 00:00:00", nullptr},
        {"hour 24", "01 Jan 2020 24:00:00", nullptr},
        {"minute 60", "01 Jan 2020 23:60:00", nullptr},
        {"second 60", "01 Jan 2020 23:59:60", nullptr},
        {"no time", "01 Jan 2020", nullptr},
        {"no year", "01 Jan 10:00:00", nullptr},
        {"no month", "01 2020 10:00:00", nullptr},
        {"day with a suffix", "1st Jan 2020 10:00:00", "2020-01-01T10:00:00"},
        {"month by its first letters, any case", "10 JANUARY 2020 1:2:3", "2020-01-10T01:02:03"},
        {"time followed by letters", "10 Jan 2020 10:00:00Z", "2020-01-10T10:00:00"},
        {"a three-digit time field is no time", "10 Jan 2020 10:00:000", nullptr},
        {"a three-digit number is no day", "001 Jan 2020 10:00:00", nullptr},
        {"the first token of each kind counts", "01 Jan 2020 10:00:00 02 Feb 2021 11:11:11",
         "2020-01-01T10:00:00"},
        {"every kind of delimiter", "01/Jan/2020;10:00:00", "2020-01-01T10:00:00"},
        {"leading and trailing delimiters", "  ,01 Jan 2020 10:00:00,  ", "2020-01-01T10:00:00"},
        {"empty", "", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::optional<QDateTime> date = ParseCookieDate(QByteArrayView(row.text));
        ASSERT_EQ(date.has_value(), row.utc != nullptr);
        if (date) {
            EXPECT_EQ(date->timeSpec(), Qt::UTC);
            EXPECT_EQ(date->toString(Qt::ISODate).toStdString(), std::string(row.utc) + "Z");
        }
    }
}

} // namespace
