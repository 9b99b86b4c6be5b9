// Address rules on arbitrary text: no crash, and what the fetcher relies on when it sends a request.
#include "net/AddressRules.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

using namespace mirelo;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

bool hasDotSegment(const QString& path) {
    const QStringList segments = path.split(u'/');
    return segments.contains(u"."_qs) || segments.contains(u".."_qs);
}

void checkResolved(const Address& address) {
    const QString url = address.RequestUrl();
    check(!url.contains(u'#'));
    check(url.startsWith(u'/'));
    check(address.path.startsWith(u'/') && address.path.endsWith(u'/'));
    check(!address.document.contains(u'/') && !address.document.contains(u'?'));
    check(!hasDotSegment(address.path) && address.document != u"." && address.document != u"..");
    check(address.port >= 1 && address.port <= 65535);
    check(!address.host.isEmpty());
    for (const QChar c : url + address.host)
        check(c.unicode() >= 0x20 && c.unicode() != 0x7F);
}

} // namespace

// Input: the address requested before, a NUL byte, the address to read against it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype nul = input.indexOf('\0');
    const QString first = QString::fromUtf8(nul >= 0 ? input.left(nul) : QByteArray());
    const QString second = QString::fromUtf8(nul >= 0 ? input.mid(nul + 1) : input);

    const Address current = ResolveAddress(Address{}, first).value_or(Address{});
    if (!current.IsEmpty())
        checkResolved(current);
    const std::optional<Address> resolved = ResolveAddress(current, second);
    if (current.IsEmpty() && !second.contains(u"://"_qs))
        check(!resolved);
    if (!resolved)
        return 0;
    checkResolved(*resolved);

    // The absolute form must lead to the very same request, whatever it is read against.
    for (const Address& base : {Address{}, current, *resolved}) {
        const std::optional<Address> again = ResolveAddress(base, resolved->AbsoluteUrl());
        check(again.has_value());
        check(again->RequestUrl() == resolved->RequestUrl());
        check(again->RequestHost() == resolved->RequestHost());
        check(again->scheme == resolved->scheme && again->host == resolved->host);
        check(again->port == resolved->port);
    }
    // The empty address stands for the current folder.
    const std::optional<Address> folder = ResolveAddress(*resolved, QString());
    check(folder && folder->RequestUrl() == resolved->path &&
          folder->RequestHost() == resolved->RequestHost());
    return 0;
}
