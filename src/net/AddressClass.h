#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <optional>
#include <sys/socket.h>

// Which addresses a fetch may connect to when it runs for someone else (a server that others reach): only
// public ones, never this machine or the networks it sits in, so that nobody can use it to reach what
// only this machine can.
namespace mirelo {

enum class AddressKind {
    Public,
    Loopback,    // 127.0.0.0/8, ::1, and the names localhost and *.localhost
    Private,     // 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, the old site-local fec0::/10
    LinkLocal,   // 169.254.0.0/16, fe80::/10
    SharedSpace, // 100.64.0.0/10, a carrier's NAT
    UniqueLocal, // fc00::/7
    Unspecified, // 0.0.0.0/8, ::
    Multicast,   // 224.0.0.0/4, ff00::/8
    Reserved,    // 240.0.0.0/4, the broadcast address among them
    Unknown,     // no IPv4 or IPv6 address at all
};

// "a loopback address", "a private address", …
QString AddressKindWords(AddressKind kind);

// An IPv4 address given as 32 bits in host order.
AddressKind ClassifyIpv4(quint32 address);
// An IPv6 address's 16 bytes. One that carries an IPv4 address (::ffff:a.b.c.d, ::a.b.c.d, the NAT64
// prefixes 64:ff9b::/96 and 64:ff9b:1::/48, 6to4's 2002::/16) is judged as the IPv4 address it carries.
AddressKind ClassifyIpv6(const unsigned char* bytes);
// A socket address of either family; any other family, or one too short for its family, is Unknown.
AddressKind ClassifyAddress(const sockaddr* address, socklen_t length);

// How a guarded fetch judges the addresses it is about to connect to; tests give one that calls a
// loopback port public.
using AddressClassifier = std::function<AddressKind(const sockaddr* address, socklen_t length)>;

// Which addresses a fetcher connects to.
struct AddressGuard {
    // Only public ones: every address libcurl is about to connect to is judged (CURLOPT_OPENSOCKETFUNCTION)
    // and a refused one is never connected to. Through a proxy only the proxy is connected to, and it is
    // exempt; a host written as an address (or named localhost) is then judged before anything is sent.
    bool publicAddressesOnly = false;
    AddressClassifier classify; // empty: ClassifyAddress
};

// An IPv4 or IPv6 socket address held by value.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// The address a host stands for without asking a resolver, with `port`: an IPv6 literal, bracketed or not
// (a zone after "%" is left out), an IPv4 address in any form libcurl and getaddrinfo take as a number
// ("127.0.0.1", "127.1", "0x7f.1", "017700000001", "2130706433"), and localhost or a name under it, which
// libcurl answers with 127.0.0.1 itself. Trailing dots are ignored. None for any other name.
std::optional<SocketAddress> AddressOfHost(QStringView host, int port);
// The kind of address a host written as one is; a name other than localhost is Public (judged once it is
// resolved).
AddressKind ClassifyHost(QStringView host);

// The address as inet_ntop writes it, without the port: "127.0.0.1", "::ffff:10.0.0.1".
QString AddressText(const sockaddr* address, socklen_t length);
// The port of a socket address; 0 for another family.
int PortOf(const sockaddr* address, socklen_t length);

// Why a guarded fetch does not connect to `address`: "refused to connect to 127.0.0.1: a loopback address".
// Empty when `classify` (ClassifyAddress when empty) finds it public.
QString ConnectRefusal(const sockaddr* address, socklen_t length, const AddressClassifier& classify);
// The same for a host written as an address (AddressOfHost), before a connection is made: "refused to
// connect to 0x7f.1 (127.0.0.1): a loopback address". Empty for a public address and for any name that
// AddressOfHost does not read.
QString HostRefusal(QStringView host, int port, const AddressClassifier& classify);

} // namespace mirelo
