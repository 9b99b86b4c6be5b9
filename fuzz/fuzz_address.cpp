// Address rules on arbitrary text: no crash, and what the fetcher relies on when it sends a request.
#include "net/AddressRules.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

using namespace mirelo;

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool HasDotSegment(const QString& path) {
    const QStringList segments = path.split(u'/');
    return segments.contains(u"."_qs) || segments.contains(u".."_qs);
}

void CheckResolved(const Address& address) {
    const QString url = address.RequestUrl();
    Check(!url.contains(u'#'));
    Check(url.startsWith(u'/'));
    Check(address.path.startsWith(u'/') && address.path.endsWith(u'/'));
    Check(!address.document.contains(u'/') && !address.document.contains(u'?'));
    Check(!HasDotSegment(address.path) && address.document != u"." && address.document != u"..");
    Check(address.port >= 1 && address.port <= 65535);
    Check(!address.host.isEmpty());
    for (const QChar c : url + address.host)
        Check(c.unicode() >= 0x20 && c.unicode() != 0x7F);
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
        CheckResolved(current);
    const std::optional<Address> resolved = ResolveAddress(current, second);
    if (current.IsEmpty() && !second.contains(u"://"_qs))
        Check(!resolved);
    if (!resolved)
        return 0;
    CheckResolved(*resolved);

    // The absolute form must lead to the very same request, whatever it is read against.
    for (const Address& base : {Address{}, current, *resolved}) {
        const std::optional<Address> again = ResolveAddress(base, resolved->AbsoluteUrl());
        Check(again.has_value());
        Check(again->RequestUrl() == resolved->RequestUrl());
        Check(again->RequestHost() == resolved->RequestHost());
        Check(again->scheme == resolved->scheme && again->host == resolved->host);
        Check(again->port == resolved->port);
    }
    // The empty address stands for the current folder.
    const std::optional<Address> folder = ResolveAddress(*resolved, QString());
    Check(folder && folder->RequestUrl() == resolved->path &&
          folder->RequestHost() == resolved->RequestHost());
    return 0;
}
