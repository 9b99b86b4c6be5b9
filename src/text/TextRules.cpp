#include "text/TextRules.h"

#include <algorithm>

namespace mirelo {

namespace {

template <typename View, typename IsSpace> View TrimBy(View text, IsSpace isSpace) {
    while (!text.isEmpty() && isSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpace(text.back()))
        text.chop(1);
    return text;
}

int CodeOf(char c) {
    return c;
}
int CodeOf(QChar c) {
    return c.unicode();
}

template <typename View> bool AllDigits(View digits) {
    return !digits.isEmpty() &&
           std::all_of(digits.begin(), digits.end(), [](auto c) { return IsAsciiDigit(c); });
}

template <typename View> std::optional<qint64> DecimalOf(View digits, qint64 max) {
    if (digits.isEmpty() || max < 0)
        return std::nullopt;
    qint64 value = 0;
    for (const auto c : digits) {
        if (!IsAsciiDigit(c))
            return std::nullopt;
        const int digit = CodeOf(c) - '0';
        // value * 10 + digit > max, asked without computing it.
        if (value > max / 10 || (value == max / 10 && digit > max % 10))
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

bool HasControlCharacter(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return IsAsciiControl(c.unicode()); });
}

bool IsHiddenFormat(char32_t c) {
    constexpr char32_t ZeroWidthNonJoiner = 0x200c;
    constexpr char32_t ZeroWidthJoiner = 0x200d;
    // The Mongolian vowel separator was a space (Zs) before Unicode 6.3 and is Cf since: named here so
    // that it goes whatever Unicode version the Qt in use carries.
    constexpr char32_t MongolianVowelSeparator = 0x180e;
    // Tags that Unicode has not assigned yet are Cn today; the block is for tags only.
    constexpr char32_t TagsFirst = 0xe0000;
    constexpr char32_t TagsLast = 0xe007f;
    constexpr char32_t SoftHyphen = 0xad; // the first of them
    if (c < SoftHyphen || c == ZeroWidthNonJoiner || c == ZeroWidthJoiner)
        return false;
    if (c == MongolianVowelSeparator || (c >= TagsFirst && c <= TagsLast))
        return true;
    return QChar::category(c) == QChar::Other_Format;
}

QByteArrayView TrimHttpSpace(QByteArrayView text) {
    return TrimBy(text, [](char c) { return IsHttpSpace(c); });
}

QByteArrayView TrimHtmlSpace(QByteArrayView text) {
    return TrimBy(text, [](char c) { return IsHtmlSpace(c); });
}

QByteArrayView TrimAsciiSpace(QByteArrayView text) {
    return TrimBy(text, [](char c) { return IsAsciiSpace(static_cast<unsigned char>(c)); });
}

QStringView TrimAsciiSpace(QStringView text) {
    return TrimBy(text, [](QChar c) { return IsAsciiSpace(c.unicode()); });
}

bool IsDecimalDigits(QByteArrayView digits) {
    return AllDigits(digits);
}

bool IsDecimalDigits(QStringView digits) {
    return AllDigits(digits);
}

std::optional<qint64> ParseDecimal(QByteArrayView digits, qint64 max) {
    return DecimalOf(digits, max);
}

std::optional<qint64> ParseDecimal(QStringView digits, qint64 max) {
    return DecimalOf(digits, max);
}

} // namespace mirelo
