/*
 * Sorts IPv4 and IPv6 addresses into kinds and words the refusal of those that are not public.
 * ConnectRefusal starts from a socket address, HostRefusal from the text of a host, which
 * AddressOfHost first turns into a socket address without asking a resolver. Both then go through
 * Judge, which uses the caller's classifier or else ClassifyAddress, and an empty string from
 * either means no refusal. IPv6 forms that carry an IPv4 address end in ClassifyIpv4, so one
 * constant table decides for both families. IPv4 values are held in host order and turned to
 * network order only inside socket structures.
 */
#include "net/AddressClass.h"

#include "text/TextRules.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <array>
#include <cstring>
#include <netinet/in.h>

namespace mirelo {

namespace {

constexpr quint32 Ipv4(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (quint32{a} << 24) | (quint32{b} << 16) | (quint32{c} << 8) | quint32{d};
}

// A block in host order: an address belongs to it when its leading `bits` bits equal those of
// `network`.
struct Ipv4Range {
    quint32 network;
    int bits;
    AddressKind kind;
};

// The IPv4 blocks that lead into this machine or the networks around it (RFC 6890), and those that no
// connection can be made to.
constexpr std::array<Ipv4Range, 10> Ipv4Ranges{{
    {Ipv4(0, 0, 0, 0), 8, AddressKind::Unspecified},
    {Ipv4(10, 0, 0, 0), 8, AddressKind::Private},
    {Ipv4(100, 64, 0, 0), 10, AddressKind::SharedSpace},
    {Ipv4(127, 0, 0, 0), 8, AddressKind::Loopback},
    {Ipv4(169, 254, 0, 0), 16, AddressKind::LinkLocal},
    {Ipv4(172, 16, 0, 0), 12, AddressKind::Private},
    {Ipv4(192, 168, 0, 0), 16, AddressKind::Private},
    {Ipv4(224, 0, 0, 0), 4, AddressKind::Multicast},
    {Ipv4(240, 0, 0, 0), 4, AddressKind::Reserved},
    {Ipv4(255, 255, 255, 255), 32, AddressKind::Reserved},
}};

bool InRange(quint32 address, quint32 network, int bits) {
    const quint32 mask = bits == 0 ? 0 : ~quint32{0} << (32 - bits);
    return (address & mask) == (network & mask);
}

// Takes four bytes in network order, the order in which IPv6 addresses embed them; the caller
// vouches that all four can be read.
quint32 Ipv4At(const unsigned char* bytes) {
    return Ipv4(bytes[0], bytes[1], bytes[2], bytes[3]);
}

bool AllZero(const unsigned char* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// One part of a numeric IPv4 host as strtoul(…, 0) reads it: "0x" and hex digits, "0" and octal digits,
// or decimal digits, from `at` on, which is left where the digits stop. It must start with a digit (no
// sign, no space). None past 32 bits.
std::optional<quint64> ReadIpv4Part(QStringView text, qsizetype& at) {
    if (at >= text.size() || !IsAsciiDigit(text[at]))
        return std::nullopt;
    int base = 10;
    if (text[at] == u'0') {
        // The leading 0 is not skipped: it counts as an octal digit, so "0" alone reads as 0. In
        // "08" the reading stops at the 8, which ReadIpv4 then refuses because it is not a dot.
        base = 8;
        // "0x" without a hex digit after it is the number 0 followed by an "x".
        const QStringView rest = text.sliced(at);
        if (rest.size() > 2 && (rest[1] == u'x' || rest[1] == u'X') &&
            HexDigitValue(rest[2].unicode()) >= 0) {
            base = 16;
            at += 2;
        }
    }
    quint64 value = 0;
    for (; at < text.size(); ++at) {
        const int digit = HexDigitValue(text[at].unicode());
        if (digit < 0 || digit >= base)
            break;
        value = value * static_cast<quint64>(base) + static_cast<quint64>(digit);
        // Checked after each digit, so the value is within 32 bits before the next multiplication
        // and the 64-bit arithmetic cannot overflow, however long the text.
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return value;
}

// "a", "a.b", "a.b.c" or "a.b.c.d", the last part filling the bytes the others leave, as libcurl's URL
// parser and inet_aton take a host; none for anything else, which libcurl hands to the resolver as a name.
std::optional<quint32> ReadIpv4(QStringView text) {
    std::array<quint64, 4> parts{};
    int count = 0;
    qsizetype at = 0;
    for (;;) {
        // An empty part has no digit to start with, so "1..2" and "1." both fail here.
        const std::optional<quint64> part = ReadIpv4Part(text, at);
        if (!part)
            return std::nullopt;
        parts[static_cast<std::size_t>(count++)] = *part;
        if (at == text.size())
            break;
        // The count is tested before another part is read, which keeps `parts` within its four
        // entries.
        if (text[at] != u'.' || count == 4)
            return std::nullopt;
        ++at;
    }
    // Each part but the last is one byte; the last holds what is left of the 32 bits.
    const int lastBits = 32 - 8 * (count - 1);
    for (int i = 0; i + 1 < count; ++i) {
        if (parts[static_cast<std::size_t>(i)] > 0xFF)
            return std::nullopt;
    }
    const quint64 last = parts[static_cast<std::size_t>(count - 1)];
    // A single part may use all 32 bits, which ReadIpv4Part has already ensured. With two parts
    // the last must stay below 2^24, with four below 256.
    if (lastBits < 32 && last >= (quint64{1} << lastBits))
        return std::nullopt;
    quint64 value = last;
    for (int i = 0; i + 1 < count; ++i)
        value |= parts[static_cast<std::size_t>(i)] << (24 - 8 * i);
    return static_cast<quint32>(value);
}

SocketAddress Ipv4Socket(quint32 address, int port) {
    SocketAddress socket;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<quint16>(port));
    in.sin_addr.s_addr = htonl(address);
    std::memcpy(&socket.storage, &in, sizeof in);
    socket.length = sizeof in;
    return socket;
}

// The dot in the suffix keeps "notlocalhost" out while "api.localhost" matches. Trailing dots must
// already be gone, as AddressOfHost sees to.
bool IsLocalhostName(QStringView host) {
    return host.compare(u"localhost", Qt::CaseInsensitive) == 0 ||
           host.endsWith(u".localhost", Qt::CaseInsensitive);
}

// A given classifier replaces ClassifyAddress altogether; its answer is not combined with the
// built-in one.
AddressKind Judge(const sockaddr* address, socklen_t length, const AddressClassifier& classify) {
    return classify ? classify(address, length) : ClassifyAddress(address, length);
}

} // namespace

QString AddressKindWords(AddressKind kind) {
    switch (kind) {
    case AddressKind::Public:
        return u"a public address"_qs;
    case AddressKind::Loopback:
        return u"a loopback address"_qs;
    case AddressKind::Private:
        return u"a private address"_qs;
    case AddressKind::LinkLocal:
        return u"a link-local address"_qs;
    case AddressKind::SharedSpace:
        return u"an address of a carrier's shared NAT space"_qs;
    case AddressKind::UniqueLocal:
        return u"a unique-local address"_qs;
    case AddressKind::Unspecified:
        return u"an unspecified address"_qs;
    case AddressKind::Multicast:
        return u"a multicast address"_qs;
    case AddressKind::Reserved:
        return u"a reserved address"_qs;
    case AddressKind::Unknown:
        break;
    }
    return u"no internet address"_qs;
}

AddressKind ClassifyIpv4(quint32 address) {
    for (const Ipv4Range& range : Ipv4Ranges) {
        if (InRange(address, range.network, range.bits))
            return range.kind;
    }
    return AddressKind::Public;
}

AddressKind ClassifyIpv6(const unsigned char* bytes) {
    if (AllZero(bytes, 15) && bytes[15] == 0)
        return AddressKind::Unspecified;
    if (AllZero(bytes, 15) && bytes[15] == 1)
        return AddressKind::Loopback;
    // The forms that carry an IPv4 address reach that address: mapped (::ffff:0:0/96), translated
    // (::ffff:0:0:0/96), compatible (::/96), and through NAT64 and 6to4 relays.
    if (AllZero(bytes, 10) && bytes[10] == 0xFF && bytes[11] == 0xFF)
        return ClassifyIpv4(Ipv4At(bytes + 12));
    if (AllZero(bytes, 8) && bytes[8] == 0xFF && bytes[9] == 0xFF && bytes[10] == 0 && bytes[11] == 0)
        return ClassifyIpv4(Ipv4At(bytes + 12));
    if (AllZero(bytes, 12))
        return ClassifyIpv4(Ipv4At(bytes + 12));
    const bool nat64 = bytes[0] == 0x00 && bytes[1] == 0x64 && bytes[2] == 0xFF && bytes[3] == 0x9B;
    if (nat64 && AllZero(bytes + 4, 8))
        return ClassifyIpv4(Ipv4At(bytes + 12));
    if (nat64 && bytes[4] == 0x00 && bytes[5] == 0x01)
        return ClassifyIpv4(Ipv4At(bytes + 12));
    // 6to4 keeps the IPv4 address right after the prefix, not at the end: 2002:7f00:1:: holds 7f
    // 00 00 01 in bytes 2 to 5 and is judged as 127.0.0.1.
    if (bytes[0] == 0x20 && bytes[1] == 0x02)
        return ClassifyIpv4(Ipv4At(bytes + 2));
    // A /10 prefix ends two bits into the second byte, hence the mask 0xC0: fe80 to febf match
    // here, fec0 to feff in the next test.
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80)
        return AddressKind::LinkLocal;
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0xC0)
        return AddressKind::Private;
    // Masking off the lowest bit makes fc and fd both match, which is the whole of fc00::/7.
    if ((bytes[0] & 0xFE) == 0xFC)
        return AddressKind::UniqueLocal;
    if (bytes[0] == 0xFF)
        return AddressKind::Multicast;
    return AddressKind::Public;
}

AddressKind ClassifyAddress(const sockaddr* address, socklen_t length) {
    // The length must cover the family field before that field may be read; the branches below
    // then ask for the full structure of their family.
    if (!address || length < static_cast<socklen_t>(sizeof(sa_family_t)))
        return AddressKind::Unknown;
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in in{};
        // Copied into a local of the right type, so the caller's buffer need not be aligned for
        // it.
        std::memcpy(&in, address, sizeof in);
        return ClassifyIpv4(ntohl(in.sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        return ClassifyIpv6(in6.sin6_addr.s6_addr);
    }
    return AddressKind::Unknown;
}

std::optional<SocketAddress> AddressOfHost(QStringView host, int port) {
    // Goes first so that "localhost." and "127.0.0.1." are recognised; a host of nothing but dots
    // ends up empty and gives no address.
    while (host.endsWith(u'.'))
        host.chop(1);
    if (host.isEmpty())
        return std::nullopt;
    if (IsLocalhostName(host))
        return Ipv4Socket(Ipv4(127, 0, 0, 1), port);
    if (const std::optional<quint32> ipv4 = ReadIpv4(host))
        return Ipv4Socket(*ipv4, port);
    QStringView ipv6 = host;
    if (ipv6.startsWith(u'[') && ipv6.endsWith(u']'))
        ipv6 = ipv6.sliced(1, ipv6.size() - 2);
    // inet_pton takes no zone, so "fe80::1%eth0" is read as "fe80::1" and the scope id stays 0.
    if (const qsizetype zone = ipv6.indexOf(u'%'); zone >= 0)
        ipv6 = ipv6.first(zone);
    // Without a colon the text cannot be an IPv6 address, so it is a name for a resolver.
    if (!ipv6.contains(u':'))
        return std::nullopt;
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<quint16>(port));
    // The bytes come out in network order already, so only the port needs converting.
    if (::inet_pton(AF_INET6, ipv6.toLatin1().constData(), &in6.sin6_addr) != 1)
        return std::nullopt;
    SocketAddress socket;
    std::memcpy(&socket.storage, &in6, sizeof in6);
    socket.length = sizeof in6;
    return socket;
}

AddressKind ClassifyHost(QStringView host) {
    // Port 0 serves here because ClassifyAddress does not look at the port.
    const std::optional<SocketAddress> address = AddressOfHost(host, 0);
    return address ? ClassifyAddress(address->Get(), address->length) : AddressKind::Public;
}

QString AddressText(const sockaddr* address, socklen_t length) {
    // INET6_ADDRSTRLEN is the longer of the two text limits, so the buffer holds either family.
    char text[INET6_ADDRSTRLEN] = {};
    if (address && address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in in{};
        std::memcpy(&in, address, sizeof in);
        if (::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text))
            return QString::fromLatin1(text);
    }
    if (address && address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        if (::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text))
            return QString::fromLatin1(text);
    }
    return u"an address of family %1"_qs.arg(address ? address->sa_family : 0);
}

int PortOf(const sockaddr* address, socklen_t length) {
    if (address && address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        sockaddr_in in{};
        std::memcpy(&in, address, sizeof in);
        return ntohs(in.sin_port);
    }
    if (address && address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        return ntohs(in6.sin6_port);
    }
    return 0;
}

QString ConnectRefusal(const sockaddr* address, socklen_t length, const AddressClassifier& classify) {
    const AddressKind kind = Judge(address, length, classify);
    // Only Public passes: an address of another family or one cut short is Unknown and refused
    // too.
    if (kind == AddressKind::Public)
        return {};
    return u"refused to connect to %1: %2"_qs.arg(AddressText(address, length), AddressKindWords(kind));
}

QString HostRefusal(QStringView host, int port, const AddressClassifier& classify) {
    const std::optional<SocketAddress> address = AddressOfHost(host, port);
    if (!address)
        return {};
    const AddressKind kind = Judge(address->Get(), address->length, classify);
    if (kind == AddressKind::Public)
        return {};
    // The host as written, and the address it stands for when that reads otherwise ("0x7f.1").
    QStringView written = host;
    // AddressText writes no brackets, so they come off before comparing; "[::1]" then equals "::1"
    // and is shown once.
    if (written.startsWith(u'[') && written.endsWith(u']'))
        written = written.sliced(1, written.size() - 2);
    const QString text = AddressText(address->Get(), address->length);
    const QString shown =
        written.compare(text, Qt::CaseInsensitive) == 0 ? text : u"%1 (%2)"_qs.arg(written.toString(), text);
    // Both texts are filled in by one call, in a single pass. A host such as "fe80::1%1" can
    // itself contain "%1", which chained calls would take for a place to fill.
    return u"refused to connect to %1: %2"_qs.arg(shown, AddressKindWords(kind));
}

} // namespace mirelo
