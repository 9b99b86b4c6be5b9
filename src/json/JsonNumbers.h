#pragma once

#include <QString>
#include <QStringView>

// Number rules of the reader, apart from the parser's own scan.
namespace mirelo::json {

// The parser takes a number as "-"? digits* ("." digits*)? (("e"|"E") ("+"|"-")? digits*)?, so that an
// answer never fails on a number's looks. This gives the same number in standard JSON: leading zeros
// dropped, a missing part written as "0" ("-" gives "-0", "1." gives "1.0", "2e" gives "2e0"). A spelling
// that is standard JSON already comes back unchanged.
QString StandardNumberSpelling(QStringView spelling);

// The integer read of a fraction number (or of an integer too large for 64 bits) from its spelling:
// rounded to the nearest integer, a tie going to the even one; 0 when the result lies outside the signed
// 64-bit range, as for a string that spells such a number.
qint64 RoundedInteger(QStringView spelling);

// The integer read of a string: the whole string must spell a decimal integer, after leading spaces
// (U+0020) and with one optional "+" or "-"; 0 when it does not, when it is empty, or when the number lies
// outside the signed 64-bit range. Other spellings (hexadecimal, trailing spaces, fractions) give 0.
qint64 IntegerOfText(QStringView text);

} // namespace mirelo::json
