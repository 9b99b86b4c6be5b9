/*
 * Runs EscapeControl over a table of texts and checks three things for each: the exact result,
 * that a second pass leaves the result as it is, and that no code point left in it still counts as
 * a control by IsEscapedControl. The last check ties the two functions together, so a character
 * added to one rule but not to the other shows up here when a row contains it.
 */
#include "text/EscapeControl.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <QList>
#include <gtest/gtest.h>

using namespace mirelo;

namespace {

struct EscapeRow {
    const char* name;
    QString text;
    QString escaped;
};

const EscapeRow EscapeRows[] = {
    {.name = "plain ASCII stays", .text = u"6843223155354668813"_qs, .escaped = u"6843223155354668813"_qs},
    {.name = "Chinese and emoji stay",
     .text = u"小雨的作品 🌧"_qs,
     .escaped = u"小雨的作品 🌧"_qs},
    {.name = "backslashes and separators of a path stay",
     .text = u"C:\\videos\\a b/c.mp4"_qs,
     .escaped = u"C:\\videos\\a b/c.mp4"_qs},
    {.name = "line break return and tab by name", .text = u"a\nb\rc\td"_qs, .escaped = u"a\\nb\\rc\\td"_qs},
    {.name = "an escape sequence loses its ESC",
     .text = u"\x1b[31mred\x1b[0m"_qs,
     .escaped = u"\\x1b[31mred\\x1b[0m"_qs},
    {.name = "NUL and bell", .text = QString::fromUtf16(u"a\0b\ac", 5), .escaped = u"a\\x00b\\x07c"_qs},
    {.name = "DEL", .text = u"a\x7f"_qs, .escaped = u"a\\x7f"_qs},
    {.name = "C1 CSI a one-unit escape", .text = u"\u009b2J"_qs, .escaped = u"\\x9b2J"_qs},
    {.name = "C1 next line", .text = u"a\u0085b"_qs, .escaped = u"a\\x85b"_qs},
    {.name = "line and paragraph separators",
     .text = u"a\u2028b\u2029c"_qs,
     .escaped = u"a\\u2028b\\u2029c"_qs},
    {.name = "right-to-left override", .text = u"evil\u202Egpj.mp4"_qs, .escaped = u"evil\\u202egpj.mp4"_qs},
    {.name = "bidi isolate and marks",
     .text = u"\u2066x\u2069\u200F\u061C"_qs,
     .escaped = u"\\u2066x\\u2069\\u200f\\u061c"_qs},
    {.name = "soft hyphen invisible operator deprecated format and annotation",
     .text = u"a\u00ADb\u2061c\u206Ad\uFFF9e"_qs,
     .escaped = u"a\\xadb\\u2061c\\u206ad\\ufff9e"_qs},
    {.name = "zero-width space and byte order mark",
     .text = u"\uFEFFa\u200Bb"_qs,
     .escaped = u"\\ufeffa\\u200bb"_qs},
    {.name = "tag characters escaped whole, not as surrogates",
     .text = u"x\U000E0001\U000E0067\U000E007F"_qs,
     .escaped = u"x\\U000e0001\\U000e0067\\U000e007f"_qs},
    {.name = "mongolian vowel separator", .text = u"a\u180Eb"_qs, .escaped = u"a\\u180eb"_qs},
    {.name = "joiners stay", .text = u"a\u200Cb\u200Dc"_qs, .escaped = u"a\u200Cb\u200Dc"_qs},
    {.name = "no-break and ideographic space stay",
     .text = u"a\u00A0b\u3000c"_qs,
     .escaped = u"a\u00A0b\u3000c"_qs},
    {.name = "empty", .text = QString(), .escaped = QString()},
};

class EscapeControlTest : public testing::TestWithParam<EscapeRow> {};

TEST_P(EscapeControlTest, LeavesNoControlAndEscapesOnce) {
    const EscapeRow& row = GetParam();
    const QString escaped = EscapeControl(row.text);
    EXPECT_EQ(escaped, row.escaped);
    // Escaping what is escaped already changes nothing: no layer of the program doubles a backslash.
    EXPECT_EQ(EscapeControl(escaped), escaped);
    // Goes through whole code points, since a tag character such as U+E0001 takes two UTF-16 units
    // and neither half alone would be recognised as one.
    for (const char32_t c : QStringView(escaped).toUcs4())
        EXPECT_FALSE(IsEscapedControl(c)) << "U+" << std::hex << unsigned{c};
}

INSTANTIATE_TEST_SUITE_P(Rows, EscapeControlTest, testing::ValuesIn(EscapeRows), mirelo::test::RowName{});

} // namespace
