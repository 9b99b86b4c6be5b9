// Set-Cookie parsing, storage and retrieval on arbitrary headers: no crash, no Secure cookie over plain
// HTTP, nothing in a Cookie header that could break the request.
#include "net/CookieStore.h"

#include <cstdint>
#include <cstdlib>

using namespace mirelo;

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

const char* const Addresses[] = {
    "http://home.example.org/",
    "https://home.example.org/a/b",
    "http://sub.home.example.org/a/",
    "https://sub.home.example.org/",
    "http://example.org/a/b/c",
    "https://127.0.0.1:8443/x",
    "http://co.uk/",
    "http://www.example.co.uk/",
};
constexpr size_t AddressCount = sizeof(Addresses) / sizeof(Addresses[0]);

void CheckHeader(const CookieStore& store, const Address& request, const QByteArray& header) {
    Check(!header.contains('\r') && !header.contains('\n') && !header.contains('\0'));
    if (header.isEmpty())
        return;
    for (QByteArray pair : header.split(';')) {
        if (pair.startsWith(' '))
            pair.remove(0, 1);
        const qsizetype equals = pair.indexOf('=');
        Check(equals > 0);
        if (request.IsHttps())
            continue;
        // Over plain HTTP each pair must come from a cookie without the Secure flag.
        const QByteArray name = pair.left(equals);
        const QByteArray value = pair.mid(equals + 1);
        bool plainOne = false;
        for (const Cookie& cookie : store.Cookies())
            plainOne = plainOne || (!cookie.secure && cookie.name == name && cookie.value == value);
        Check(plainOne);
    }
}

} // namespace

// Input: records separated by "\n"; a record's first byte picks the address (low bits), whether it is
// a Set-Cookie header (bit 7 clear) or a request (bit 7 set), and how far the clock moves (bits 3..6).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QDateTime now(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    CookieStore store([&] { return now; });

    for (const QByteArray& record : input.split('\n')) {
        if (record.isEmpty())
            continue;
        const auto control = static_cast<unsigned char>(record[0]);
        const Address request =
            ResolveAddress(Address{}, QString::fromLatin1(Addresses[control % AddressCount])).value();
        now = now.addSecs(((control >> 3) & 0x0F) * 1000);
        if (control & 0x80) {
            const QByteArray header = store.CookieHeader(request);
            CheckHeader(store, request, header);
        } else {
            store.SetCookie(record.mid(1), request);
        }
        Check(store.Cookies().size() <= CookieStore::MaxCookies);
    }
    return 0;
}
