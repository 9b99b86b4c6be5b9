#include "text/ShareText.h"

namespace mirelo {

namespace {

// RFC 3986 §2: an address is made of unreserved and reserved characters and percent escapes, all
// printable ASCII. Everything else (spaces, controls, anything past ASCII, and the printable characters
// the RFC leaves out) cannot be part of an address that was copied as text.
bool IsAddressCharacter(QChar c) {
    const char16_t u = c.unicode();
    if (u <= 0x20 || u >= 0x7f)
        return false;
    switch (u) {
    case u'"':
    case u'<':
    case u'>':
    case u'\\':
    case u'^':
    case u'`':
    case u'{':
    case u'|':
    case u'}':
        return false;
    default:
        return true;
    }
}

// Punctuation that ends a sentence rather than an address, as people type it right after a link.
bool IsTrailingPunctuation(QChar c) {
    switch (c.unicode()) {
    case u'.':
    case u',':
    case u';':
    case u':':
    case u'!':
    case u'?':
    case u'\'':
    case u'*':
        return true;
    default:
        return false;
    }
}

// A closing bracket belongs to the address only when the address opened it: "(see https://a/b)".
bool IsUnbalancedClose(QStringView address, QChar close, QChar open) {
    return address.endsWith(close) && address.count(open) < address.count(close);
}

QStringView TrimTrailing(QStringView address) {
    for (;;) {
        if (address.isEmpty())
            return address;
        if (IsTrailingPunctuation(address.back()) || IsUnbalancedClose(address, u')', u'(') ||
            IsUnbalancedClose(address, u']', u'['))
            address.chop(1);
        else
            return address;
    }
}

// Where the next "http://" or "https://" starts at or after `from` (letter case ignored), with the
// length of that scheme prefix; -1 when there is none.
qsizetype NextScheme(QStringView text, qsizetype from, qsizetype& prefixLength) {
    const qsizetype plain = text.indexOf(u"http://", from, Qt::CaseInsensitive);
    const qsizetype secure = text.indexOf(u"https://", from, Qt::CaseInsensitive);
    if (secure >= 0 && (plain < 0 || secure < plain)) {
        prefixLength = 8;
        return secure;
    }
    prefixLength = 7;
    return plain;
}

} // namespace

namespace {

// The address that starts at or after `from`, and in `next` where to look for the one after it; empty
// when there is none.
QStringView NextAddress(QStringView text, qsizetype from, qsizetype& next) {
    qsizetype prefixLength = 0;
    for (qsizetype start = NextScheme(text, from, prefixLength); start >= 0;
         start = NextScheme(text, start + 1, prefixLength)) {
        qsizetype end = start + prefixLength;
        while (end < text.size() && IsAddressCharacter(text[end]))
            ++end;
        const QStringView address = TrimTrailing(text.sliced(start, end - start));
        // "https://" followed by nothing usable names no host; a later address may still be there.
        if (address.size() > prefixLength) {
            // An address inside this one ("…?next=https://…") is part of it, not one of its own.
            next = end;
            return address;
        }
    }
    next = text.size();
    return {};
}

} // namespace

QString FirstAddress(QStringView text) {
    qsizetype next = 0;
    return NextAddress(text, 0, next).toString();
}

QStringList AddressesIn(QStringView text) {
    QStringList addresses;
    qsizetype next = 0;
    for (QStringView address = NextAddress(text, 0, next); !address.isEmpty();
         address = NextAddress(text, next, next)) {
        if (!addresses.contains(address))
            addresses.append(address.toString());
    }
    return addresses;
}

} // namespace mirelo
