/*
 * Pins down the small string helpers: cutting out the text between two keys, replacing without
 * regard to case, upper-casing unit by unit and trimming control units. Apart from one direct test
 * for UpperCaseUnits they are driven by tables. All of them work on UTF-16 code units, not on
 * whole characters, and many rows exist to hold that: surrogate halves, the sharp s and accented
 * letters must not shift positions or change lengths.
 */
#include "text/StringRules.h"

#include "support/RowName.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

struct CopyRow {
    const char* name;
    QString str, key1, key2;
    // What the call returns, and what is left in the string it was given. Both are needed, as an
    // empty result alone does not say whether key1 or key2 was missing.
    QString result, rest;
};

// Has to stay above the table: objects of one file are initialised in the order they are written,
// and the first row reads this string.
const QString ItemId = QStringLiteral("7301234567890123456");

// If key1 is missing or empty, the string stays whole. Once key1 is found, everything through it
// is removed even when key2 is missing, so "/video/123?x=1" leaves "123?x=1" with an empty result.
// A key2 that is found is removed too: "/video/1/video/2/" gives "1" and leaves "video/2/", in
// which a further call would no longer find "/video/" because its slash is gone. Keys match by
// unit, so a lone high surrogate as key2 splits an emoji and leaves its low half in front.
const CopyRow CopyRows[] = {
    {.name = "id between keys",
     .str = u"/share/video/"_qs + ItemId + u"/?region=CN"_qs,
     .key1 = u"/video/"_qs,
     .key2 = u"/"_qs,
     .result = ItemId,
     .rest = u"?region=CN"_qs},
    {.name = "key1 absent",
     .str = u"/share/note/123/"_qs,
     .key1 = u"/video/"_qs,
     .key2 = u"/"_qs,
     .result = {},
     .rest = u"/share/note/123/"_qs},
    {.name = "key1 empty",
     .str = u"/video/1/"_qs,
     .key1 = {},
     .key2 = u"/"_qs,
     .result = {},
     .rest = u"/video/1/"_qs},
    {.name = "str empty", .str = {}, .key1 = u"/video/"_qs, .key2 = u"/"_qs, .result = {}, .rest = {}},
    {.name = "only the first key1 counts",
     .str = u"/video/1/video/2/"_qs,
     .key1 = u"/video/"_qs,
     .key2 = u"/"_qs,
     .result = u"1"_qs,
     .rest = u"video/2/"_qs},
    {.name = "key1 is case-sensitive",
     .str = u"/VIDEO/1/"_qs,
     .key1 = u"/video/"_qs,
     .key2 = u"/"_qs,
     .result = {},
     .rest = u"/VIDEO/1/"_qs},
    {.name = "key2 directly behind key1",
     .str = u"/video//x"_qs,
     .key1 = u"/video/"_qs,
     .key2 = u"/"_qs,
     .result = {},
     .rest = u"x"_qs},
    {.name = "key2 absent keeps the rest",
     .str = u"/video/123?x=1"_qs,
     .key1 = u"/video/"_qs,
     .key2 = u"/"_qs,
     .result = {},
     .rest = u"123?x=1"_qs},
    {.name = "key2 empty keeps the rest",
     .str = u"/video/123/"_qs,
     .key1 = u"/video/"_qs,
     .key2 = {},
     .result = {},
     .rest = u"123/"_qs},
    {.name = "key2 searched behind key1 only",
     .str = u"a/video/b"_qs,
     .key1 = u"/video/"_qs,
     .key2 = u"/"_qs,
     .result = {},
     .rest = u"b"_qs},
    {.name = "multi-unit key2",
     .str = u"<a>x</a>tail"_qs,
     .key1 = u"<a>"_qs,
     .key2 = u"</a>"_qs,
     .result = u"x"_qs,
     .rest = u"tail"_qs},
    {.name = "surrogate pair is two units",
     .str = QString::fromUtf8("k\xF0\x9F\x98\x80v\xF0\x9F\x98\x80"),
     .key1 = QStringLiteral("k"),
     .key2 = QString::fromUtf8("\xF0\x9F\x98\x80"),
     .result = {},
     .rest = QString::fromUtf8("v\xF0\x9F\x98\x80")},
    {.name = "lone high surrogate as key2",
     .str = QString::fromUtf8("kab\xF0\x9F\x98\x80z"),
     .key1 = QStringLiteral("k"),
     .key2 = QString(QChar(0xD83D)),
     .result = QStringLiteral("ab"),
     .rest = QString(QChar(0xDE00)) + u"z"_qs},
};

class MyCopyStrTest : public testing::TestWithParam<CopyRow> {};

TEST_P(MyCopyStrTest, TakesTheTextBetweenTheKeys) {
    const CopyRow& row = GetParam();
    // The call cuts its first argument in place and the row is const, so it works on a copy that
    // can be compared afterwards.
    QString str = row.str;
    EXPECT_EQ(MyCopyStr(str, row.key1, row.key2), row.result);
    // Null and empty QStrings compare equal, so a rest written as {} accepts either.
    EXPECT_EQ(str, row.rest);
}

INSTANTIATE_TEST_SUITE_P(Rows, MyCopyStrTest, testing::ValuesIn(CopyRows), mirelo::test::RowName{});

struct ReplaceRow {
    const char* name;
    QString str, a, b, result;
};

// Matching ignores case, but b goes in exactly as passed. The search runs from left to right and
// continues behind each match: in "aaa" the pair at 0 becomes "b", the search goes on at 2 and the
// last "a" stays, giving "ba". Inserted text is not looked at again, or a b that contains a, as
// "/x/playwm/" does, would never come to an end. An empty a matches nothing. The sharp s must not
// become "SS" while searching, which would move the match in "ßab" from 1 to 2.
const ReplaceRow ReplaceRows[] = {
    {.name = "watermark path",
     .str = u"http://v.example/aweme/v1/playwm/?video_id=v0&ratio=720p"_qs,
     .a = u"/playwm/"_qs,
     .b = u"/play/"_qs,
     .result = u"http://v.example/aweme/v1/play/?video_id=v0&ratio=720p"_qs},
    {.name = "capitals replaced and b inserted as passed",
     .str = u"x/PLAYWM/y/PlayWm/z"_qs,
     .a = u"/playwm/"_qs,
     .b = u"/play/"_qs,
     .result = u"x/play/y/play/z"_qs},
    {.name = "ratio",
     .str = u"a&ratio=720P&b=720p"_qs,
     .a = u"=720p"_qs,
     .b = u"=1080p"_qs,
     .result = u"a&ratio=1080p&b=1080p"_qs},
    {.name = "mixed case kept around",
     .str = u"AbCxYz"_qs,
     .a = u"X"_qs,
     .b = u"-"_qs,
     .result = u"AbC-Yz"_qs},
    {.name = "non-overlapping", .str = u"aaa"_qs, .a = u"aa"_qs, .b = u"b"_qs, .result = u"ba"_qs},
    {.name = "inserted text not searched again",
     .str = u"/playwm//playwm/"_qs,
     .a = u"/playwm/"_qs,
     .b = u"/x/playwm/"_qs,
     .result = u"/x/playwm//x/playwm/"_qs},
    {.name = "a absent", .str = u"abc"_qs, .a = u"d"_qs, .b = u"e"_qs, .result = u"abc"_qs},
    {.name = "a empty", .str = u"abc"_qs, .a = {}, .b = u"e"_qs, .result = u"abc"_qs},
    {.name = "str empty", .str = {}, .a = u"a"_qs, .b = u"b"_qs, .result = {}},
    {.name = "b empty deletes", .str = u"a-b-c"_qs, .a = u"-"_qs, .b = {}, .result = u"abc"_qs},
    {.name = "sharp s keeps positions",
     .str = QString::fromUtf8("\xC3\x9F"
                              "ab\xC3\x9F"
                              "AB"),
     .a = u"ab"_qs,
     .b = u"x"_qs,
     .result = QString::fromUtf8("\xC3\x9F"
                                 "x\xC3\x9F"
                                 "x")},
    {.name = "non-ASCII letters fold per unit",
     .str = QString::fromUtf8("\xC3\xA9t\xC3\xA9"),
     .a = QString::fromUtf8("\xC3\x89T"),
     .b = u"e"_qs,
     .result = QString::fromUtf8("e\xC3\xA9")},
    {.name = "whole text", .str = u"abc"_qs, .a = u"ABC"_qs, .b = u""_qs, .result = u""_qs},
};

class ReplaceStrTest : public testing::TestWithParam<ReplaceRow> {};

TEST_P(ReplaceStrTest, ReplacesIgnoringCase) {
    const ReplaceRow& row = GetParam();
    EXPECT_EQ(ReplaceStr(row.str, row.a, row.b), row.result);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplaceStrTest, testing::ValuesIn(ReplaceRows), mirelo::test::RowName{});

// Upper-casing that may change the length, as ß to SS does, would make positions found in the
// capitals wrong for the original text. This test holds the length and looks at the units most
// likely to break it.
TEST(UpperCaseUnits, KeepsLength) {
    // The units are s t r a at 0 to 3, ß at 4, e at 5, a space at 6, the emoji's halves at 7 and
    // 8, a space at 9, the dotless i at 10 and a lone high surrogate at 11. The literal is split
    // before the e because a hexadecimal escape would take that letter as one more digit.
    const QString text = QString::fromUtf8("stra\xC3\x9F"
                                           "e \xF0\x9F\x98\x80 \xC4\xB1") +
                         QChar(0xD800);
    const QString upper = UpperCaseUnits(text);
    // Stops the test if the length is wrong, as the positions read below would then mean nothing
    // or lie outside the string.
    ASSERT_EQ(upper.size(), text.size());
    EXPECT_EQ(upper.left(4), u"STRA"_qs);
    EXPECT_EQ(upper.at(4), QChar(0xDF)); // ß has no single-unit capital
    EXPECT_EQ(upper.at(7), text.at(7));  // surrogate halves unchanged
    // A high half with no low half behind it, at the very end, where code that looks for the
    // partner could read too far.
    EXPECT_EQ(upper.back(), QChar(0xD800));
}

struct TrimRow {
    const char* name;
    QString in, out;
};

// What goes is every unit from U+0000 to U+0020 at either end, and trimming stops at the first
// unit above that. So DEL stays although the NUL behind it is removed, and the no-break and
// ideographic spaces stay too, where QString::trimmed() would take them. Blanks inside the text
// are left alone.
const TrimRow TrimRows[] = {
    {.name = "tab and spaces in front and CR LF behind",
     .in = u"\t  https://v.example/x/ \r\n"_qs,
     .out = u"https://v.example/x/"_qs},
    {.name = "inner blanks stay", .in = u" a b\tc "_qs, .out = u"a b\tc"_qs},
    {.name = "NBSP stays", .in = QString(QChar(0xA0)) + u"a"_qs, .out = QString(QChar(0xA0)) + u"a"_qs},
    {.name = "ideographic space stays", .in = u"a"_qs + QChar(0x3000), .out = u"a"_qs + QChar(0x3000)},
    {.name = "NUL and other C0 go",
     .in = QString(QChar(0)) + u"\x01\x1f a\x7f"_qs + QChar(0),
     .out = u"a\x7f"_qs},
    {.name = "only control units", .in = u" \t\r\n "_qs, .out = {}},
    {.name = "empty", .in = {}, .out = {}},
    {.name = "untouched", .in = u"abc"_qs, .out = u"abc"_qs},
};

class TrimControlTest : public testing::TestWithParam<TrimRow> {};

TEST_P(TrimControlTest, TrimsControlUnitsAtTheEnds) {
    const TrimRow& row = GetParam();
    EXPECT_EQ(TrimControl(row.in), row.out);
}

INSTANTIATE_TEST_SUITE_P(Rows, TrimControlTest, testing::ValuesIn(TrimRows), mirelo::test::RowName{});

} // namespace
