#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QStringView>
#include <optional>

// Character classes, control characters, white space and decimal numbers as the readers of network text
// (addresses, headers, cookies, JSON) and of the command line need them. Every class but the hidden
// format characters is ASCII only: a full-width digit, a non-breaking space or an Arabic-Indic digit is
// none of these. The classes are
// inline so that the JSON reader's loops compile to plain comparisons.
namespace mirelo {

constexpr bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool IsAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
constexpr bool IsAsciiDigit(QChar c) {
    return IsAsciiDigit(c.unicode());
}

constexpr bool IsAsciiAlpha(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
constexpr bool IsAsciiAlpha(QChar c) {
    return IsAsciiAlpha(c.unicode());
}

// 0..15 for "0".."9", "a".."f" and "A".."F"; -1 for anything else.
constexpr int HexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The C0 controls and DEL. C1 controls (U+0080..U+009F) are not among them: in UTF-8 they are two bytes
// of 0x80 and above, so none of them can end a request or header line.
constexpr bool IsAsciiControl(char16_t c) {
    return c < 0x20 || c == 0x7f;
}

// Whether text holds a character that would end a request line or header early and let what follows pose
// as header lines of its own. Addresses and the user agent are refused for it before anything is sent.
bool HasControlCharacter(QStringView text);

// Unicode's format characters (general category Cf), which show nothing and change how the text around
// them reads: the bidi marks, embeddings, overrides and isolates, the zero-width spaces, the soft hyphen
// (U+00AD), the invisible operators (U+2061..U+2064), the deprecated format controls (U+206A..U+206F),
// interlinear annotation (U+FFF9..U+FFFB) and the tags (U+E0000..U+E007F, the whole block, assigned or
// not). The zero-width non-joiner and joiner (U+200C, U+200D) are not among them: scripts and emoji
// sequences need them to show as written. Asked of code points, not UTF-16 units: a tag comes as a
// surrogate pair.
bool IsHiddenFormat(char32_t c);

// Space and horizontal tab: HTTP's optional white space (OWS) and the WSP that cookie parsing trims.
constexpr bool IsHttpSpace(char c) {
    return c == ' ' || c == '\t';
}

// HTML's ASCII white space: space, tab, line feed, form feed, carriage return (no vertical tab).
constexpr bool IsHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The six of C's isspace: space, tab, line feed, vertical tab, form feed, carriage return. The same set
// Qt's QByteArray::trimmed() and its number reads skip.
constexpr bool IsAsciiSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

QByteArrayView TrimHttpSpace(QByteArrayView text);
QByteArrayView TrimHtmlSpace(QByteArrayView text);
QByteArrayView TrimAsciiSpace(QByteArrayView text);
QStringView TrimAsciiSpace(QStringView text);

// Whether digits is one or more ASCII digits and nothing else.
bool IsDecimalDigits(QByteArrayView digits);
bool IsDecimalDigits(QStringView digits);

// The value of one or more ASCII digits (leading zeros allowed) when it is at most max (max >= 0). No value
// for an empty text, for anything that is not a digit (a sign, a space, a dot) and for a value above max,
// however many digits it has: the count stops before it could overflow.
std::optional<qint64> ParseDecimal(QByteArrayView digits, qint64 max);
std::optional<qint64> ParseDecimal(QStringView digits, qint64 max);

} // namespace mirelo
