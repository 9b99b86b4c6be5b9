#include "net/CookieDate.h"

#include "text/TextRules.h"

#include <algorithm>
#include <array>

namespace mirelo {

namespace {

// RFC 6265 §5.1.1: delimiter = %x09 / %x20-2F / %x3B-40 / %x5B-60 / %x7B-7E.
bool IsDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// Reads a run of `minDigits`..`maxDigits` digits at `pos`. The run takes every digit there is, so what
// follows it is the end of the token or a non-digit, as the grammar asks.
bool ReadNumber(QByteArrayView token, qsizetype& pos, int minDigits, int maxDigits, int& value) {
    const QByteArrayView rest = token.sliced(pos);
    const qsizetype run =
        std::find_if_not(rest.begin(), rest.end(), [](char c) { return IsAsciiDigit(c); }) - rest.begin();
    if (run < minDigits || run > maxDigits)
        return false;
    // Callers ask for four digits at most, so every run that gets here is within 9999.
    value = static_cast<int>(*ParseDecimal(rest.first(run), 9999));
    pos += run;
    return true;
}

// time = hms-time ( non-digit *OCTET ), hms-time = 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT
bool MatchTime(QByteArrayView token, int& hour, int& minute, int& second) {
    qsizetype pos = 0;
    if (!ReadNumber(token, pos, 1, 2, hour) || pos >= token.size() || token[pos] != ':')
        return false;
    ++pos;
    if (!ReadNumber(token, pos, 1, 2, minute) || pos >= token.size() || token[pos] != ':')
        return false;
    ++pos;
    return ReadNumber(token, pos, 1, 2, second);
}

// day-of-month = 1*2DIGIT ( non-digit *OCTET ); year = 2*4DIGIT ( non-digit *OCTET )
bool MatchNumber(QByteArrayView token, int minDigits, int maxDigits, int& value) {
    qsizetype pos = 0;
    return ReadNumber(token, pos, minDigits, maxDigits, value);
}

// month = ( "jan" / "feb" / ... / "dec" ) *OCTET, letter case ignored.
bool MatchMonth(QByteArrayView token, int& month) {
    static constexpr std::array<const char*, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3)
        return false;
    const QByteArray prefix = token.first(3).toByteArray().toLower();
    for (int i = 0; i < 12; ++i) {
        if (prefix == names[static_cast<size_t>(i)]) {
            month = i + 1;
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<QDateTime> ParseCookieDate(QByteArrayView text) {
    bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;

    qsizetype pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && IsDelimiter(static_cast<unsigned char>(text[pos])))
            ++pos;
        const qsizetype start = pos;
        while (pos < text.size() && !IsDelimiter(static_cast<unsigned char>(text[pos])))
            ++pos;
        if (pos == start)
            break;
        const QByteArrayView token = text.sliced(start, pos - start);

        // Each token fills the first field, in this order, that it matches and that is still open.
        int a = 0, b = 0, c = 0;
        if (!foundTime && MatchTime(token, a, b, c)) {
            foundTime = true;
            hour = a;
            minute = b;
            second = c;
        } else if (!foundDay && MatchNumber(token, 1, 2, a)) {
            foundDay = true;
            day = a;
        } else if (!foundMonth && MatchMonth(token, a)) {
            foundMonth = true;
            month = a;
        } else if (!foundYear && MatchNumber(token, 2, 4, a)) {
            foundYear = true;
            year = a;
        }
    }

    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;

    if (!foundTime || !foundDay || !foundMonth || !foundYear)
        return std::nullopt;
    if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

} // namespace mirelo
