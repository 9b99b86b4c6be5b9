#include "json/JsonNumbers.h"

#include "text/TextRules.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace mirelo::json {
namespace {

// The standard spelling as ASCII: what std::from_chars and the JSON writer both want.
std::string StandardSpelling(QStringView s) {
    std::string out;
    out.reserve(static_cast<size_t>(s.size()) + 4);
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto appendDigits = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k)
            out.push_back(static_cast<char>(s[k].unicode()));
    };
    // The fraction and the exponent: their run of digits, or "0" where the text has none.
    auto appendDigitRun = [&] {
        const qsizetype from = i;
        while (i < n && IsAsciiDigit(s[i]))
            ++i;
        if (from == i)
            out.push_back('0');
        else
            appendDigits(from, i);
    };
    if (i < n && s[i] == u'-') {
        out.push_back('-');
        ++i;
    }
    const qsizetype start = i;
    while (i < n && IsAsciiDigit(s[i]))
        ++i;
    qsizetype firstSignificant = start;
    while (firstSignificant + 1 < i && s[firstSignificant] == u'0')
        ++firstSignificant;
    if (start == i)
        out.push_back('0');
    else
        appendDigits(firstSignificant, i);
    if (i < n && s[i] == u'.') {
        out.push_back('.');
        ++i;
        appendDigitRun();
    }
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        out.push_back(static_cast<char>(s[i].unicode()));
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-')) {
            out.push_back(static_cast<char>(s[i].unicode()));
            ++i;
        }
        appendDigitRun();
    }
    return out;
}

// 2^63 as a double, exactly: the first value past the signed 64-bit range.
constexpr double TwoPow63 = 9223372036854775808.0;

} // namespace

QString StandardNumberSpelling(QStringView spelling) {
    const std::string ascii = StandardSpelling(spelling);
    return QString::fromLatin1(ascii.data(), static_cast<qsizetype>(ascii.size()));
}

qint64 RoundedInteger(QStringView spelling) {
    // Without ".", "e" and "E" it is an integer, and it is here only because it does not fit in 64 bits.
    // Rounding it through a double could land on a limit (-9223372036854775809 would give INT64_MIN).
    if (!spelling.contains(u'.') && !spelling.contains(u'e') && !spelling.contains(u'E'))
        return 0;
    const std::string ascii = StandardSpelling(spelling);
    double x = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), x);
    // Out of range is either an overflow (outside the 64-bit range: 0) or an underflow (rounds to 0).
    if (ec != std::errc())
        return 0;
    // Ties to even, computed without depending on the floating-point environment's rounding mode.
    // x - floor(x) is exact for every double.
    const double down = std::floor(x);
    const double rest = x - down;
    double rounded = down;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(down, 2.0) != 0.0))
        rounded = down + 1.0;
    if (!(rounded >= -TwoPow63 && rounded < TwoPow63))
        return 0;
    return static_cast<qint64>(rounded);
}

qint64 IntegerOfText(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const QStringView digits = text.sliced(i);
    if (const std::optional<qint64> magnitude = ParseDecimal(digits, std::numeric_limits<qint64>::max()))
        return negative ? -*magnitude : *magnitude;
    // INT64_MIN is the one value whose magnitude is past the positive range.
    if (negative) {
        qsizetype zeros = 0;
        while (zeros + 1 < digits.size() && digits[zeros] == u'0')
            ++zeros;
        if (digits.sliced(zeros) == u"9223372036854775808")
            return std::numeric_limits<qint64>::min();
    }
    return 0;
}

} // namespace mirelo::json
