/*
 * Checks how socket addresses and hosts written as text are classified, and in which words a
 * connection to them is refused. Tables of rows feed the parameterised tests, and two plain tests
 * cover malformed socket addresses and a classifier supplied by the caller. SocketOf supplies the
 * socket addresses: it turns a row's text into a SocketAddress, which is either judged directly or
 * compared with what AddressOfHost makes of a host's spelling. The list test stands apart and
 * compares names only. No test changes shared state, so they can run in any order.
 */
#include "net/AddressClass.h"

#include "net/AddressRules.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>

using namespace mirelo;
using namespace mirelo::test;

namespace {

// A socket address as libcurl hands one over, made by the C library from its text form.
SocketAddress SocketOf(const char* text, int port = 443) {
    // Text that neither family parses comes back with the length the constructor set.
    // SocketAddressTest takes a length of zero as the sign of that.
    SocketAddress socket;
    sockaddr_in in{};
    sockaddr_in6 in6{};
    // inet_pton returns 1 only on success, so IPv6 text fails here and goes on to the second
    // attempt. It takes four decimal parts and no short forms: "0x7f.1" would fail, which is why
    // the rows give the address a host stands for in its plain form.
    if (::inet_pton(AF_INET, text, &in.sin_addr) == 1) {
        in.sin_family = AF_INET;
        // The port is kept in network byte order, as in any socket address; PortOf has to give the
        // same number back in host order.
        in.sin_port = htons(static_cast<quint16>(port));
        // The family's structure is filled first and then copied as bytes, so the generic storage
        // is never written through a pointer to another type.
        std::memcpy(&socket.storage, &in, sizeof in);
        // The length is that of the family's structure, not of the whole storage, because the
        // classifier uses it to tell whether the address is complete.
        socket.length = sizeof in;
    } else if (::inet_pton(AF_INET6, text, &in6.sin6_addr) == 1) {
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(static_cast<quint16>(port));
        std::memcpy(&socket.storage, &in6, sizeof in6);
        socket.length = sizeof in6;
    }
    return socket;
}

struct SocketRow {
    const char* name;
    const char* address;
    // Expected twice: as the result of ClassifyAddress and, put into words, at the end of the
    // refusal.
    AddressKind kind;
    const char* shown = nullptr; // how the refusal writes it; null: as `address` does
};
const SocketRow SocketRows[] = {
    {.name = "a public IPv4 address", .address = "93.184.216.34", .kind = AddressKind::Public},
    {.name = "loopback", .address = "127.0.0.1", .kind = AddressKind::Loopback},
    {.name = "the top of loopback", .address = "127.255.255.254", .kind = AddressKind::Loopback},
    {.name = "just past loopback", .address = "128.0.0.1", .kind = AddressKind::Public},
    {.name = "10 slash 8", .address = "10.20.30.40", .kind = AddressKind::Private},
    {.name = "172 16 slash 12 low end", .address = "172.16.0.1", .kind = AddressKind::Private},
    {.name = "172 16 slash 12 high end", .address = "172.31.255.255", .kind = AddressKind::Private},
    {.name = "just below 172 16", .address = "172.15.255.255", .kind = AddressKind::Public},
    {.name = "just above 172 31", .address = "172.32.0.1", .kind = AddressKind::Public},
    {.name = "192 168 slash 16", .address = "192.168.1.1", .kind = AddressKind::Private},
    {.name = "192 169 is public", .address = "192.169.0.1", .kind = AddressKind::Public},
    {.name = "IPv4 link-local", .address = "169.254.169.254", .kind = AddressKind::LinkLocal},
    {.name = "shared space low end", .address = "100.64.0.1", .kind = AddressKind::SharedSpace},
    {.name = "shared space high end", .address = "100.127.255.254", .kind = AddressKind::SharedSpace},
    {.name = "just past shared space", .address = "100.128.0.1", .kind = AddressKind::Public},
    {.name = "just below shared space", .address = "100.63.255.255", .kind = AddressKind::Public},
    {.name = "this network", .address = "0.0.0.0", .kind = AddressKind::Unspecified},
    {.name = "inside 0 slash 8", .address = "0.1.2.3", .kind = AddressKind::Unspecified},
    {.name = "IPv4 multicast", .address = "239.1.2.3", .kind = AddressKind::Multicast},
    {.name = "broadcast", .address = "255.255.255.255", .kind = AddressKind::Reserved},
    {.name = "a public IPv6 address", .address = "2606:4700::1111", .kind = AddressKind::Public},
    {.name = "IPv6 loopback", .address = "::1", .kind = AddressKind::Loopback},
    {.name = "IPv6 unspecified", .address = "::", .kind = AddressKind::Unspecified},
    {.name = "IPv6 link-local", .address = "fe80::1", .kind = AddressKind::LinkLocal},
    {.name = "the top of fe80 slash 10", .address = "febf::1", .kind = AddressKind::LinkLocal},
    {.name = "site-local", .address = "fec0::1", .kind = AddressKind::Private},
    {.name = "unique-local fc", .address = "fc00::1", .kind = AddressKind::UniqueLocal},
    {.name = "unique-local fd", .address = "fd12:3456::1", .kind = AddressKind::UniqueLocal},
    {.name = "fe00 is neither", .address = "fe00::1", .kind = AddressKind::Public},
    {.name = "IPv6 multicast", .address = "ff02::1", .kind = AddressKind::Multicast},
    {.name = "mapped loopback", .address = "::ffff:127.0.0.1", .kind = AddressKind::Loopback},
    {.name = "mapped private", .address = "::ffff:192.168.0.10", .kind = AddressKind::Private},
    {.name = "mapped public", .address = "::ffff:93.184.216.34", .kind = AddressKind::Public},
    {.name = "mapped written in hex",
     .address = "::ffff:a9fe:a9fe",
     .kind = AddressKind::LinkLocal,
     .shown = "::ffff:169.254.169.254"},
    {.name = "translated private",
     .address = "::ffff:0:10.0.0.1",
     .kind = AddressKind::Private,
     .shown = "::ffff:0:a00:1"},
    {.name = "compatible loopback", .address = "::127.0.0.1", .kind = AddressKind::Loopback},
    {.name = "compatible shared space", .address = "::100.64.0.1", .kind = AddressKind::SharedSpace},
    {.name = "NAT64 of loopback", .address = "64:ff9b::7f00:1", .kind = AddressKind::Loopback},
    {.name = "NAT64 of a public address", .address = "64:ff9b::5db8:d822", .kind = AddressKind::Public},
    {.name = "local NAT64 of a private address", .address = "64:ff9b:1::a00:1", .kind = AddressKind::Private},
    {.name = "6to4 of a private address", .address = "2002:c0a8:101::1", .kind = AddressKind::Private},
    {.name = "6to4 of a public address", .address = "2002:5db8:d822::1", .kind = AddressKind::Public},
};
class SocketAddressTest : public testing::TestWithParam<SocketRow> {};
TEST_P(SocketAddressTest, IsJudgedByWhereItLeads) {
    const SocketAddress socket = SocketOf(GetParam().address);
    // Ends the test for a row whose address does not parse, before an empty socket address is
    // judged and gives a misleading result.
    ASSERT_NE(socket.length, 0u) << GetParam().address;
    EXPECT_EQ(ClassifyAddress(socket.Get(), socket.length), GetParam().kind)
        << AddressKindWords(ClassifyAddress(socket.Get(), socket.length)).toStdString();
    // The refusal names the address and says what it is; a public one has none.
    const QString refusal = ConnectRefusal(socket.Get(), socket.length, {});
    // The expected text is built with AddressKindWords itself, so this checks how the refusal is
    // put together. The wording of a kind is pinned by the literal strings in HostRows.
    if (GetParam().kind == AddressKind::Public)
        EXPECT_EQ(refusal, QString());
    else
        EXPECT_EQ(refusal, u"refused to connect to %1: %2"_qs.arg(
                               QString::fromLatin1(GetParam().shown ? GetParam().shown : GetParam().address),
                               AddressKindWords(GetParam().kind)));
}
// Without this the test body would run for no row. gtest wants unique names of letters, digits and
// underscores, so two rows must not end up with the same name after RowName.
INSTANTIATE_TEST_SUITE_P(Rows, SocketAddressTest, testing::ValuesIn(SocketRows), RowName{});

TEST(SocketAddress, OneOfAnotherFamilyOrTooShortIsNoInternetAddress) {
    sockaddr local{};
    // A Unix domain socket has a family but no internet address to judge.
    local.sa_family = AF_UNIX;
    EXPECT_EQ(ClassifyAddress(&local, sizeof local), AddressKind::Unknown);
    // A public IPv6 address cut to the length of an IPv4 one is not read past its end.
    const SocketAddress public6 = SocketOf("2606:4700::1111");
    // The family field still says IPv6, so only the length shows that the address is cut short.
    EXPECT_EQ(ClassifyAddress(public6.Get(), sizeof(sockaddr_in)), AddressKind::Unknown);
    // An address that cannot be classified is refused like a non-public one, so Unknown must not
    // be treated as a pass.
    EXPECT_FALSE(ConnectRefusal(&local, sizeof local, {}).isEmpty());
}

// A host as an address writes it: what libcurl would connect to without asking a resolver.
struct HostRow {
    const char* name;
    // Written as in a URL and not decoded: brackets stay, and the percent sign before a zone is
    // still %25.
    QString host;
    const char* address; // what it stands for; null: a name, resolved later
    QString refusal;     // HostRefusal's words; empty: none
};
const HostRow HostRows[] = {
    {.name = "dotted decimal",
     .host = u"127.0.0.1"_qs,
     .address = "127.0.0.1",
     .refusal = u"refused to connect to 127.0.0.1: a loopback address"_qs},
    {.name = "bracketed IPv6",
     .host = u"[::1]"_qs,
     .address = "::1",
     .refusal = u"refused to connect to ::1: a loopback address"_qs},
    {.name = "IPv6 without brackets", .host = u"fe80::1"_qs, .address = "fe80::1", .refusal = {}},
    {.name = "IPv6 with a zone",
     .host = u"[fe80::1%25eth0]"_qs,
     .address = "fe80::1",
     .refusal = u"refused to connect to fe80::1%25eth0 (fe80::1): a link-local address"_qs},
    {.name = "bracketed mapped IPv4",
     .host = u"[::ffff:10.0.0.1]"_qs,
     .address = "::ffff:10.0.0.1",
     .refusal = u"refused to connect to ::ffff:10.0.0.1: a private address"_qs},
    {.name = "hex and a 24-bit tail",
     .host = u"0x7f.1"_qs,
     .address = "127.0.0.1",
     .refusal = u"refused to connect to 0x7f.1 (127.0.0.1): a loopback address"_qs},
    {.name = "one 32-bit number",
     .host = u"2130706433"_qs,
     .address = "127.0.0.1",
     .refusal = u"refused to connect to 2130706433 (127.0.0.1): a loopback address"_qs},
    {.name = "one octal number",
     .host = u"017700000001"_qs,
     .address = "127.0.0.1",
     .refusal = u"refused to connect to 017700000001 (127.0.0.1): a loopback address"_qs},
    {.name = "a 16-bit tail", .host = u"10.1.2"_qs, .address = "10.1.0.2", .refusal = {}},
    {.name = "octal parts", .host = u"0251.0376.0251.0376"_qs, .address = "169.254.169.254", .refusal = {}},
    {.name = "upper-case hex",
     .host = u"0XA9.0XFE.0XA9.0XFE"_qs,
     .address = "169.254.169.254",
     .refusal = {}},
    {.name = "a trailing dot", .host = u"192.168.0.1."_qs, .address = "192.168.0.1", .refusal = {}},
    {.name = "localhost",
     .host = u"LocalHost"_qs,
     .address = "127.0.0.1",
     .refusal = u"refused to connect to LocalHost (127.0.0.1): a loopback address"_qs},
    {.name = "a name under localhost", .host = u"app.localhost."_qs, .address = "127.0.0.1", .refusal = {}},
    {.name = "a public address", .host = u"93.184.216.34"_qs, .address = "93.184.216.34", .refusal = {}},
    {.name = "a name", .host = u"v.douyin.com"_qs, .address = nullptr, .refusal = {}},
    {.name = "a name that only ends in localhost",
     .host = u"notlocalhost"_qs,
     .address = nullptr,
     .refusal = {}},
    {.name = "five parts", .host = u"1.2.3.4.5"_qs, .address = nullptr, .refusal = {}},
    {.name = "a part too large for its byte", .host = u"256.0.0.1"_qs, .address = nullptr, .refusal = {}},
    {.name = "a tail too large for its bits", .host = u"127.16777216"_qs, .address = nullptr, .refusal = {}},
    {.name = "past 32 bits", .host = u"4294967296"_qs, .address = nullptr, .refusal = {}},
    {.name = "an eight among octal digits", .host = u"08.0.0.1"_qs, .address = nullptr, .refusal = {}},
    {.name = "hex prefix without digits", .host = u"0x.1"_qs, .address = nullptr, .refusal = {}},
    {.name = "a sign", .host = u"+127.0.0.1"_qs, .address = nullptr, .refusal = {}},
    {.name = "an empty part", .host = u"127..1"_qs, .address = nullptr, .refusal = {}},
    {.name = "digits then letters", .host = u"127.0.0.1x"_qs, .address = nullptr, .refusal = {}},
};
class HostAddressTest : public testing::TestWithParam<HostRow> {};
// AddressOfHost, ClassifyHost and HostRefusal must agree on every row, so a change to how hosts
// are read shows up in all three.
TEST_P(HostAddressTest, IsReadAsLibcurlReadsIt) {
    const HostRow& row = GetParam();
    const std::optional<SocketAddress> read = AddressOfHost(row.host, 8080);
    // A name has no address to judge yet, so it counts as public and is not refused at this stage.
    if (!row.address) {
        // gtest evaluates the streamed message only on failure, so read is dereferenced only when
        // it holds a value.
        EXPECT_FALSE(read) << AddressText(read->Get(), read->length).toStdString();
        EXPECT_EQ(ClassifyHost(row.host), AddressKind::Public);
        EXPECT_EQ(HostRefusal(row.host, 8080, {}), QString());
        return;
    }
    // Has to end the test on failure, since the lines below dereference read.
    ASSERT_TRUE(read);
    const SocketAddress expected = SocketOf(row.address, 8080);
    // Compared as text, so a zone in the host makes no difference: [fe80::1%25eth0] must read as
    // fe80::1.
    EXPECT_EQ(AddressText(read->Get(), read->length), AddressText(expected.Get(), expected.length));
    EXPECT_EQ(PortOf(read->Get(), read->length), 8080);
    // Judged as the socket address it stands for.
    EXPECT_EQ(ClassifyHost(row.host), ClassifyAddress(expected.Get(), expected.length));
    if (!row.refusal.isEmpty())
        EXPECT_EQ(HostRefusal(row.host, 8080, {}), row.refusal);
    else
        EXPECT_EQ(HostRefusal(row.host, 8080, {}).isEmpty(),
                  ClassifyAddress(expected.Get(), expected.length) == AddressKind::Public);
}
INSTANTIATE_TEST_SUITE_P(Rows, HostAddressTest, testing::ValuesIn(HostRows), RowName{});

// A classifier of the caller's is asked with the port, so that one loopback port can pass and others not.
TEST(HostAddress, TheGivenClassifierDecides) {
    // Passes port 8080 whatever the address and leaves other ports to the standard judgement. This
    // works only if HostRefusal puts its port into the address it hands over.
    const AddressClassifier onePort = [](const sockaddr* address, socklen_t length) {
        return PortOf(address, length) == 8080 ? AddressKind::Public : ClassifyAddress(address, length);
    };
    EXPECT_EQ(HostRefusal(u"127.0.0.1"_qs, 8080, onePort), QString());
    EXPECT_EQ(HostRefusal(u"127.0.0.1"_qs, 8081, onePort),
              u"refused to connect to 127.0.0.1: a loopback address"_qs);
    // ConnectRefusal takes no port argument, so the classifier can learn it only from the socket
    // address.
    const SocketAddress other = SocketOf("127.0.0.1", 8081);
    EXPECT_EQ(ConnectRefusal(other.Get(), other.length, onePort),
              u"refused to connect to 127.0.0.1: a loopback address"_qs);
}

struct ListedRow {
    const char* name;
    QString host;
    bool listed;
};
// The IPv6 entry has brackets while its row has none, so the comparison must ignore them.
const QStringList Listed{u"v.douyin.com"_qs, u"www.douyin.com"_qs, u"[::1]"_qs};
// A match covers the whole name, apart from case and a trailing dot. The unlisted rows would pass
// a looser test: "evilv.douyin.com" ends with a listed name, and "v.douyin.com.example.com" begins
// with one. A lone dot names no host and must match nothing.
const ListedRow ListedRows[] = {
    {.name = "the host itself", .host = u"v.douyin.com"_qs, .listed = true},
    {.name = "another case", .host = u"V.DouYin.COM"_qs, .listed = true},
    {.name = "a trailing dot", .host = u"www.douyin.com."_qs, .listed = true},
    {.name = "an IPv6 literal without brackets", .host = u"::1"_qs, .listed = true},
    {.name = "a name under a listed one", .host = u"x.v.douyin.com"_qs, .listed = false},
    {.name = "a name that ends alike", .host = u"evilv.douyin.com"_qs, .listed = false},
    {.name = "a listed name before another domain", .host = u"v.douyin.com.example.com"_qs, .listed = false},
    {.name = "the parent domain", .host = u"douyin.com"_qs, .listed = false},
    {.name = "only dots", .host = u"."_qs, .listed = false},
};
class HostListTest : public testing::TestWithParam<ListedRow> {};
TEST_P(HostListTest, TakesOnlyTheWholeName) {
    EXPECT_EQ(HostIsOneOf(GetParam().host, Listed), GetParam().listed);
}
INSTANTIATE_TEST_SUITE_P(Rows, HostListTest, testing::ValuesIn(ListedRows), RowName{});

} // namespace
