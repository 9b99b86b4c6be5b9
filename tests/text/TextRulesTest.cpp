/*
 * Checks the character rules that header, cookie, page and command line parsing rest on: reading
 * decimal numbers with a limit, finding ASCII controls, trimming white space and classifying
 * single characters. Each group has a table and a test that puts every row through all the
 * functions of the group, often as bytes and as UTF-16, so that the variants cannot drift apart.
 * The shared theme is that only ASCII counts: full-width digits, accented letters and Unicode
 * spaces must not be taken for their plain relatives.
 */
#include "text/TextRules.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <QString>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string_view>

using namespace mirelo;

namespace {

// Serves as the limit and as the expected value in the rows at the edge of overflow.
constexpr qint64 Int64Max = std::numeric_limits<qint64>::max();

// The same digits must read the same as bytes (headers, cookies) and as UTF-16 text (JSON, the command
// line), so every row runs through both.
struct DecimalRow {
    const char* name;
    std::string_view text; // UTF-8
    // The largest value accepted, itself included.
    qint64 max;
    std::optional<qint64> expected;
    // Kept apart from the expected value because a number can be missing for two reasons: "65536"
    // with a limit of 65535 is all digits but too large, while "+5" is not a number in this sense.
    // An empty text counts as not digits.
    bool digits = true; // digits only, whatever their value
};

// The limit has to be checked before a digit is added, not after. With a limit of 15, reading "16"
// has 1 so far, which equals 15 / 10, so the last digit decides: 6 is more than 15 - 10 = 5 and
// the text is refused. Checking afterwards fails for 18446744073709551616, which is 2^64 and wraps
// to 0, a value that would look valid. Length is no guide either, as leading zeros may be many.
// The NUL row gives its length because a string_view made from a plain literal ends at the NUL.
const DecimalRow DecimalRows[] = {
    {.name = "zero", .text = "0", .max = 10, .expected = 0},
    {.name = "leading zeros", .text = "007", .max = 10, .expected = 7},
    {.name = "many leading zeros past 64 bits of digits",
     .text = "000000000000000000000000000042",
     .max = 100,
     .expected = 42},
    {.name = "max itself", .text = "65535", .max = 65535, .expected = 65535},
    {.name = "one over max", .text = "65536", .max = 65535, .expected = std::nullopt},
    {.name = "max that is no multiple of ten", .text = "15", .max = 15, .expected = 15},
    {.name = "one over a max that is no multiple of ten", .text = "16", .max = 15, .expected = std::nullopt},
    {.name = "a digit more than max has", .text = "150", .max = 15, .expected = std::nullopt},
    {.name = "max zero takes zero", .text = "0", .max = 0, .expected = 0},
    {.name = "max zero refuses one", .text = "1", .max = 0, .expected = std::nullopt},
    {.name = "largest 64-bit value", .text = "9223372036854775807", .max = Int64Max, .expected = Int64Max},
    {.name = "one past 64 bits", .text = "9223372036854775808", .max = Int64Max, .expected = std::nullopt},
    {.name = "two to the 64, zero when wrapped",
     .text = "18446744073709551616",
     .max = Int64Max,
     .expected = std::nullopt},
    {.name = "far past 64 bits",
     .text = "99999999999999999999999999",
     .max = Int64Max,
     .expected = std::nullopt},
    {.name = "empty", .text = "", .max = 10, .expected = std::nullopt, .digits = false},
    {.name = "leading plus", .text = "+5", .max = 10, .expected = std::nullopt, .digits = false},
    {.name = "leading minus", .text = "-5", .max = 10, .expected = std::nullopt, .digits = false},
    {.name = "minus zero", .text = "-0", .max = 10, .expected = std::nullopt, .digits = false},
    {.name = "leading space", .text = " 5", .max = 10, .expected = std::nullopt, .digits = false},
    {.name = "trailing space", .text = "5 ", .max = 10, .expected = std::nullopt, .digits = false},
    {.name = "trailing line break", .text = "5\r\n", .max = 10, .expected = std::nullopt, .digits = false},
    {.name = "letter inside", .text = "1a2", .max = 1000, .expected = std::nullopt, .digits = false},
    {.name = "fraction", .text = "1.0", .max = 10, .expected = std::nullopt, .digits = false},
    {.name = "hexadecimal prefix", .text = "0x5", .max = 10, .expected = std::nullopt, .digits = false},
    {.name = "NUL after the digits",
     .text = std::string_view("5\0", 2),
     .max = 10,
     .expected = std::nullopt,
     .digits = false},
    {.name = "full-width digit",
     .text = "\xEF\xBC\x95",
     .max = 10,
     .expected = std::nullopt,
     .digits = false},
    {.name = "Arabic-Indic digit", .text = "\xD9\xA5", .max = 10, .expected = std::nullopt, .digits = false},
};

class DecimalTest : public testing::TestWithParam<DecimalRow> {};

TEST_P(DecimalTest, ReadsDigitsOnlyUpToMax) {
    const DecimalRow& row = GetParam();
    const QByteArrayView bytes(row.text.data(), static_cast<qsizetype>(row.text.size()));
    // Decoding turns the three bytes of the full-width five into the single unit U+FF15, which
    // Qt's own QChar::isDigit() accepts. The UTF-16 variant must still refuse it, just as the byte
    // variant refuses the three bytes.
    const QString text = QString::fromUtf8(bytes);
    EXPECT_EQ(ParseDecimal(bytes, row.max), row.expected);
    EXPECT_EQ(ParseDecimal(QStringView(text), row.max), row.expected);
    EXPECT_EQ(IsDecimalDigits(bytes), row.digits);
    EXPECT_EQ(IsDecimalDigits(QStringView(text)), row.digits);
}

INSTANTIATE_TEST_SUITE_P(Rows, DecimalTest, testing::ValuesIn(DecimalRows), mirelo::test::RowName{});

struct ControlRow {
    const char* name;
    char16_t unit;
    // True for U+0000 to U+001F and for U+007F, and false from U+0080 on.
    bool control;
};

// The rule stops header injection: what could end a line of the request is refused, nothing more, so an
// address or user agent with a C1 character or a non-breaking space is still sent as it was written.
const ControlRow ControlRows[] = {
    {.name = "NUL", .unit = 0x00, .control = true},
    {.name = "tab", .unit = u'\t', .control = true},
    {.name = "line feed", .unit = u'\n', .control = true},
    {.name = "carriage return", .unit = u'\r', .control = true},
    {.name = "last C0 control", .unit = 0x1f, .control = true},
    {.name = "space", .unit = u' ', .control = false},
    {.name = "tilde", .unit = u'~', .control = false},
    {.name = "DEL", .unit = 0x7f, .control = true},
    {.name = "first C1 control", .unit = 0x80, .control = false},
    {.name = "C1 next line", .unit = 0x85, .control = false},
    {.name = "C1 control sequence introducer", .unit = 0x9b, .control = false},
    {.name = "no-break space", .unit = 0xa0, .control = false},
    {.name = "line separator", .unit = 0x2028, .control = false},
};

class ControlTest : public testing::TestWithParam<ControlRow> {};

TEST_P(ControlTest, FindsWhatCouldEndAHeaderLine) {
    const ControlRow& row = GetParam();
    EXPECT_EQ(IsAsciiControl(row.unit), row.control);
    // The unit stands between other text, so it is found only if the scan goes past the start. A
    // NUL in this place does not cut the text short, since a QString carries its length.
    const QString text = u"Mozilla/5.0 "_qs + QChar(row.unit) + u"(x)"_qs;
    EXPECT_EQ(HasControlCharacter(text), row.control);
    // Here the same unit is both first and last, which catches a scan that leaves out either end.
    EXPECT_EQ(HasControlCharacter(QString(QChar(row.unit))), row.control) << "alone";
}

INSTANTIATE_TEST_SUITE_P(Rows, ControlTest, testing::ValuesIn(ControlRows), mirelo::test::RowName{});

TEST(ControlCharacter, NoneInEmptyOrPlainText) {
    EXPECT_FALSE(HasControlCharacter(QStringView()));
    // The ä and the ideographic space are above ASCII and must pass like the plain characters
    // around them.
    EXPECT_FALSE(HasControlCharacter(u"https://example.test/a b?c=\u00e4#\u3000"));
}

// Three readers trim three sets: cookies HTTP's space and tab, HTML's prescan its five, and the header
// reader and the command line's numbers C's six (where Qt's trimmed() stops too). A byte that one set
// takes and the next leaves is the row.
struct TrimRow {
    // Another test source has a TrimRow with different members. The unnamed namespace keeps the
    // two types apart when both are linked into one program.
    const char* name;
    std::string_view text;
    std::string_view http;
    std::string_view html;
    std::string_view ascii;
};

// Trimming works inwards from both ends and stops at the first byte outside the set. In " \t\vx
// \f" the HTTP set takes the space and tab in front and stops at the vertical tab, and behind it
// stops at once at the form feed, so the space before that stays too. The HTML set takes the form
// feed and the space but not the vertical tab, and the widest set leaves only x.
const TrimRow TrimRows[] = {
    {.name = "spaces", .text = "  x y  ", .http = "x y", .html = "x y", .ascii = "x y"},
    {.name = "tabs", .text = "\tx\t", .http = "x", .html = "x", .ascii = "x"},
    {.name = "line breaks", .text = "\r\nx\r\n", .http = "\r\nx\r\n", .html = "x", .ascii = "x"},
    {.name = "form feed", .text = "\fx\f", .http = "\fx\f", .html = "x", .ascii = "x"},
    {.name = "vertical tab", .text = "\vx\v", .http = "\vx\v", .html = "\vx\v", .ascii = "x"},
    {.name = "mixed up to the first other byte",
     .text = " \t\vx \f",
     .http = "\vx \f",
     .html = "\vx",
     .ascii = "x"},
    {.name = "white space alone", .text = " \t ", .http = "", .html = "", .ascii = ""},
    {.name = "empty", .text = "", .http = "", .html = "", .ascii = ""},
    {.name = "NUL stays",
     .text = std::string_view("\0x\0", 3),
     .http = std::string_view("\0x\0", 3),
     .html = std::string_view("\0x\0", 3),
     .ascii = std::string_view("\0x\0", 3)},
    {.name = "other controls stay",
     .text = "\x1cx\x1f",
     .http = "\x1cx\x1f",
     .html = "\x1cx\x1f",
     .ascii = "\x1cx\x1f"},
    {.name = "Latin-1 no-break space stays",
     .text = "\xa0x\xa0",
     .http = "\xa0x\xa0",
     .html = "\xa0x\xa0",
     .ascii = "\xa0x\xa0"},
};

class TrimTest : public testing::TestWithParam<TrimRow> {};

// Copies by length, so the NUL bytes of a row are kept. A QByteArray made from the pointer alone
// would end at the first one.
QByteArray Bytes(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

TEST_P(TrimTest, TrimsItsOwnSetAtBothEnds) {
    const TrimRow& row = GetParam();
    // A named variable, because the trimmed results are views into these bytes and need them to
    // stay alive until they are copied.
    const QByteArray bytes = Bytes(row.text);
    EXPECT_EQ(TrimHttpSpace(bytes).toByteArray(), Bytes(row.http));
    EXPECT_EQ(TrimHtmlSpace(bytes).toByteArray(), Bytes(row.html));
    // The view type chooses the variant: the byte one here, the UTF-16 one further down.
    EXPECT_EQ(TrimAsciiSpace(QByteArrayView(bytes)).toByteArray(), Bytes(row.ascii));
    // The same set for UTF-16 text: byte n read as U+00nn, so U+00A0 stays as 0xA0 does.
    const QString text = QString::fromLatin1(bytes);
    EXPECT_EQ(TrimAsciiSpace(QStringView(text)).toString(), QString::fromLatin1(Bytes(row.ascii)));
}

INSTANTIATE_TEST_SUITE_P(Rows, TrimTest, testing::ValuesIn(TrimRows), mirelo::test::RowName{});

TEST(TrimAsciiSpaceText, UnicodeSpacesStay) {
    // QString::trimmed() would take these; QString::toInt() never skipped them.
    EXPECT_EQ(TrimAsciiSpace(QStringView(u"\u3000 7\u2028")).toString(), u"\u3000 7\u2028"_qs);
    // The blanks around the 7 stay as well, because trimming stops at the outer U+0085 and never
    // reaches them.
    EXPECT_EQ(TrimAsciiSpace(QStringView(u"\u0085 7 \u0085")).toString(), u"\u0085 7 \u0085"_qs);
}

struct ClassRow {
    const char* name;
    char16_t unit;
    bool digit;
    bool alpha;
    // Independent of the two flags: G is a letter without a value, 0 has a value without being a
    // letter, and A and a both give 10.
    int hex; // -1: no hexadecimal digit
};

// The neighbours of each range, and look-alikes from beyond ASCII.
const ClassRow ClassRows[] = {
    {.name = "slash before 0", .unit = u'/', .digit = false, .alpha = false, .hex = -1},
    {.name = "0", .unit = u'0', .digit = true, .alpha = false, .hex = 0},
    {.name = "9", .unit = u'9', .digit = true, .alpha = false, .hex = 9},
    {.name = "colon after 9", .unit = u':', .digit = false, .alpha = false, .hex = -1},
    {.name = "at before A", .unit = u'@', .digit = false, .alpha = false, .hex = -1},
    {.name = "A", .unit = u'A', .digit = false, .alpha = true, .hex = 10},
    {.name = "F", .unit = u'F', .digit = false, .alpha = true, .hex = 15},
    {.name = "G", .unit = u'G', .digit = false, .alpha = true, .hex = -1},
    {.name = "Z", .unit = u'Z', .digit = false, .alpha = true, .hex = -1},
    {.name = "bracket after Z", .unit = u'[', .digit = false, .alpha = false, .hex = -1},
    {.name = "backquote before a", .unit = u'`', .digit = false, .alpha = false, .hex = -1},
    {.name = "a", .unit = u'a', .digit = false, .alpha = true, .hex = 10},
    {.name = "f", .unit = u'f', .digit = false, .alpha = true, .hex = 15},
    {.name = "g", .unit = u'g', .digit = false, .alpha = true, .hex = -1},
    {.name = "z", .unit = u'z', .digit = false, .alpha = true, .hex = -1},
    {.name = "brace after z", .unit = u'{', .digit = false, .alpha = false, .hex = -1},
    {.name = "full-width zero", .unit = 0xff10, .digit = false, .alpha = false, .hex = -1},
    {.name = "full-width A", .unit = 0xff21, .digit = false, .alpha = false, .hex = -1},
    {.name = "Latin capital A with grave", .unit = 0xc0, .digit = false, .alpha = false, .hex = -1},
    {.name = "digit 0 plus 256", .unit = 0x130, .digit = false, .alpha = false, .hex = -1},
};

class ClassTest : public testing::TestWithParam<ClassRow> {};

// The row with unit 0x130 catches a conversion to a byte before the test: 0x130 loses its upper
// part and becomes 0x30, the digit 0. The full-width characters catch a use of Unicode's own
// classes, which would call them digits and letters.
TEST_P(ClassTest, AsciiOnly) {
    const ClassRow& row = GetParam();
    EXPECT_EQ(IsAsciiDigit(row.unit), row.digit);
    EXPECT_EQ(IsAsciiDigit(QChar(row.unit)), row.digit);
    EXPECT_EQ(IsAsciiAlpha(row.unit), row.alpha);
    EXPECT_EQ(HexDigitValue(row.unit), row.hex);
    // A byte is the same character as the code unit of the same value, and a byte of 0x80 or above (one
    // piece of a UTF-8 sequence) is never a digit.
    if (row.unit <= 0xff) {
        // The guard matters as 0x130 cast to char would truly be the digit 0 and contradict its
        // row. For 0xc0 the cast gives a negative value where char is signed, and the answer must
        // still be no.
        EXPECT_EQ(IsAsciiDigit(static_cast<char>(row.unit)), row.digit);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ClassTest, testing::ValuesIn(ClassRows), mirelo::test::RowName{});

} // namespace
