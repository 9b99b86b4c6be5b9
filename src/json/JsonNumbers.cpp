#include "json/JsonNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace mirelo::json {
namespace {

bool isDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// The standard spelling as ASCII: what std::from_chars and the JSON writer both want.
std::string standardSpelling(QStringView s) {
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
        while (i < n && isDigit(s[i]))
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
    while (i < n && isDigit(s[i]))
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
    const std::string ascii = standardSpelling(spelling);
    return QString::fromLatin1(ascii.data(), static_cast<qsizetype>(ascii.size()));
}

qint64 RoundedInteger(QStringView spelling) {
    // Without ".", "e" and "E" it is an integer, and it is here only because it does not fit in 64 bits.
    // Rounding it through a double could land on a limit (-9223372036854775809 would give INT64_MIN).
    if (!spelling.contains(u'.') && !spelling.contains(u'e') && !spelling.contains(u'E'))
        return 0;
    const std::string ascii = standardSpelling(spelling);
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
    if (i == n)
        return 0;
    constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max()) + 1; // |INT64_MIN|
    quint64 magnitude = 0;
    for (; i < n; ++i) {
        if (!isDigit(text[i]))
            return 0;
        const unsigned digit = text[i].unicode() - u'0';
        if (magnitude > (limit - digit) / 10)
            return 0;
        magnitude = magnitude * 10 + digit;
    }
    if (negative)
        return static_cast<qint64>(0 - magnitude); // two's complement; INT64_MIN included
    if (magnitude == limit)
        return 0;
    return static_cast<qint64>(magnitude);
}

} // namespace mirelo::json
