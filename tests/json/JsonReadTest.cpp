/*
 * Checks what ReadInt and ReadText return when a path is looked up in a valid document. Two
 * tables, one for each read, hold a JSON text, a path and the expected result; the test bodies
 * parse the text, assert that it is valid and then compare the read. The rows also pin down the
 * fallback: a path that leads nowhere, or a value that does not convert, gives 0 or empty text and
 * no exception. Rows share no state, since each run parses its own document.
 */
#include "support/JsonTestText.h"
#include "support/RowName.h"

#include "json/JsonDocument.h"
#include <gtest/gtest.h>
#include <limits>

using namespace mirelo;
using mirelo::test::J;

namespace {

constexpr qint64 Max = std::numeric_limits<qint64>::max();
// Needed as a named constant because the value cannot be written as a plain literal:
// 9223372036854775808 does not fit a signed 64-bit integer, and the minus sign is applied only
// afterwards.
constexpr qint64 Min = std::numeric_limits<qint64>::min();

// One ReadInt call. The two texts are plain char pointers that the test body converts with J, so a
// row holds nothing that would need building in code.
struct IntRow {
    const char* name;
    // Must be a text that Parse accepts, though it may use the relaxed grammar, such as 2.e1 or an
    // HTML page. Texts that are refused fail the validity assertion before the read is reached.
    const char* json;
    // Steps are names, with indexes in brackets counted from zero: a[2] on {"a":[5,6,7]} reads 7,
    // and a[3] is past the end and reads 0. The first step is a name, so [0] finds nothing in a
    // top-level array.
    const char* path;
    // Zero has two meanings that the read does not tell apart: a value that is zero, as in "0" or
    // false, and nothing usable, as with a missing member, an object or a number out of range.
    qint64 expected;
};

const IntRow IntRows[] = {
    {.name = "integer", .json = R"({"status_code":8})", .path = "status_code", .expected = 8},
    {.name = "negative integer", .json = R"({"v":-42})", .path = "v", .expected = -42},
    {.name = "64-bit limits",
     .json = R"({"max":9223372036854775807,"min":-9223372036854775808})",
     .path = "min",
     .expected = Min},
    {.name = "missing member", .json = R"({"status_msg":"ok"})", .path = "status_code", .expected = 0},
    {.name = "true", .json = R"({"status_code":true})", .path = "status_code", .expected = 1},
    {.name = "false", .json = R"({"status_code":false})", .path = "status_code", .expected = 0},
    {.name = "null", .json = R"({"status_code":null})", .path = "status_code", .expected = 0},
    {.name = "object", .json = R"({"status_code":{"a":1}})", .path = "status_code", .expected = 0},
    {.name = "array", .json = R"({"status_code":[1]})", .path = "status_code", .expected = 0},
    {.name = "letter case of the key matters",
     .json = R"({"Status_Code":5})",
     .path = "status_code",
     .expected = 0},
    {.name = "the later of duplicate keys",
     .json = R"({"status_code":0,"status_code":5})",
     .path = "status_code",
     .expected = 5},

    // fractions: nearest integer, ties to even
    {.name = "0.4", .json = R"({"v":0.4})", .path = "v", .expected = 0},
    {.name = "0.5", .json = R"({"v":0.5})", .path = "v", .expected = 0},
    {.name = "0.6", .json = R"({"v":0.6})", .path = "v", .expected = 1},
    {.name = "1.5", .json = R"({"v":1.5})", .path = "v", .expected = 2},
    {.name = "2.5", .json = R"({"v":2.5})", .path = "v", .expected = 2},
    {.name = "3.5", .json = R"({"v":3.5})", .path = "v", .expected = 4},
    {.name = "minus 0.5", .json = R"({"v":-0.5})", .path = "v", .expected = 0},
    {.name = "minus 1.5", .json = R"({"v":-1.5})", .path = "v", .expected = -2},
    {.name = "minus 2.5", .json = R"({"v":-2.5})", .path = "v", .expected = -2},
    {.name = "minus 2.6", .json = R"({"v":-2.6})", .path = "v", .expected = -3},
    {.name = "just below one half", .json = R"({"v":0.49999999999999994})", .path = "v", .expected = 0},
    {.name = "exponent", .json = R"({"v":1e2})", .path = "v", .expected = 100},
    {.name = "relaxed spelling", .json = R"({"v":2.e1})", .path = "v", .expected = 20},
    {.name = "largest double below 2^63",
     .json = R"({"v":9.223372036854775e18})",
     .path = "v",
     .expected = 9223372036854774784},
    {.name = "2^63 as a fraction", .json = R"({"v":9.2233720368547758e18})", .path = "v", .expected = 0},
    {.name = "huge fraction", .json = R"({"v":1e300})", .path = "v", .expected = 0},
    {.name = "exponent overflow", .json = R"({"v":1e99999})", .path = "v", .expected = 0},
    {.name = "exponent underflow", .json = R"({"v":-1e-99999})", .path = "v", .expected = 0},
    {.name = "integer past 64 bits", .json = R"({"v":9223372036854775808})", .path = "v", .expected = 0},
    {.name = "negative integer past 64 bits",
     .json = R"({"v":-9223372036854775809})",
     .path = "v",
     .expected = 0},

    // strings spelling integers
    {.name = "string 0", .json = R"({"status_code":"0"})", .path = "status_code", .expected = 0},
    {.name = "string 12", .json = R"({"v":"12"})", .path = "v", .expected = 12},
    {.name = "leading spaces and a sign", .json = R"({"v":"   -12"})", .path = "v", .expected = -12},
    {.name = "plus sign", .json = R"({"v":"+7"})", .path = "v", .expected = 7},
    {.name = "leading zeros", .json = R"({"v":"007"})", .path = "v", .expected = 7},
    {.name = "string 64-bit limits", .json = R"({"v":"-9223372036854775808"})", .path = "v", .expected = Min},
    {.name = "string past 64 bits", .json = R"({"v":"9223372036854775808"})", .path = "v", .expected = 0},
    {.name = "string far past 64 bits",
     .json = R"({"v":"123456789012345678901234567890"})",
     .path = "v",
     .expected = 0},
    {.name = "trailing space", .json = R"({"v":"12 "})", .path = "v", .expected = 0},
    {.name = "leading tab", .json = R"({"v":"\t12"})", .path = "v", .expected = 0},
    {.name = "sign alone", .json = R"({"v":"-"})", .path = "v", .expected = 0},
    {.name = "space after the sign", .json = R"({"v":"- 1"})", .path = "v", .expected = 0},
    {.name = "empty string", .json = R"({"v":""})", .path = "v", .expected = 0},
    {.name = "not a number", .json = R"({"status_code":"error"})", .path = "status_code", .expected = 0},
    {.name = "hexadecimal", .json = R"({"v":"0x1F"})", .path = "v", .expected = 0},
    {.name = "fraction in a string", .json = R"({"v":"1.5"})", .path = "v", .expected = 0},
    {.name = "fullwidth digits", .json = R"({"v":"１２"})", .path = "v", .expected = 0},
    {.name = "bare text spelling a number", .json = R"({"v": +42 })", .path = "v", .expected = 42},

    // paths
    {.name = "array element", .json = R"({"a":[5,6,7]})", .path = "a[2]", .expected = 7},
    {.name = "index past the end", .json = R"({"a":[5,6,7]})", .path = "a[3]", .expected = 0},
    {.name = "top-level array has no names", .json = "[1,2]", .path = "[0]", .expected = 0},
    {.name = "HTML page",
     .json = "<html><body>status_code: 7</body></html>",
     .path = "status_code",
     .expected = 0},
    {.name = "white space alone", .json = "  \n", .path = "status_code", .expected = 0},
};

// A fixture is tied to one row type through TestWithParam, so the integer and the text rows need a
// class each.
class JsonIntegerReadTest : public testing::TestWithParam<IntRow> {};

TEST_P(JsonIntegerReadTest, ReadsTheNearestIntegerOrZero) {
    const IntRow& row = GetParam();
    const JsonDocument document = JsonDocument::Parse(J(row.json));
    // Stops the row here because ReadInt throws on an invalid document. It also keeps a parse
    // failure from being mistaken for a wrong read.
    ASSERT_TRUE(document.IsValid());
    EXPECT_EQ(document.ReadInt(J(row.path)), row.expected);
}

// The prefix Rows may be used again for the text reads, because gtest puts the suite name after it
// in the full test name. A row added to the table is picked up here without further changes.
INSTANTIATE_TEST_SUITE_P(Rows, JsonIntegerReadTest, testing::ValuesIn(IntRows), mirelo::test::RowName{});

// Stands apart from the table because a row reads one path only: the row with both 64-bit limits
// looks up min, which leaves the max member of its text unread. One more than this value,
// 9223372036854775808, reads as 0.
TEST(JsonIntegerRead, LargestInteger) {
    EXPECT_EQ(JsonDocument::Parse(J(R"({"max":9223372036854775807})")).ReadInt(u"max"_qs), Max);
}

// One ReadText call. Unlike the integer rows, the JSON and the expected text are QStrings, so J
// has to be written out in the table; only the path is converted in the test body.
struct TextRow {
    const char* name;
    QString json;
    // Dots separate names and brackets hold an index, so a.b[1].c takes member a, member b, the
    // second element, then member c. Names are taken exactly: a..b passes through a member with an
    // empty name, an empty path reads the member whose key is empty, and "desc " with its space
    // differs from "desc". A malformed index, as in a[x], a[0 or a[0]b, finds nothing and does not
    // throw.
    const char* path;
    // A QString can hold results that a zero-terminated UTF-8 literal cannot, such as a NUL
    // between two letters or a lone surrogate.
    QString expected;
};

// Values that are not strings are read as JSON text. A member that is null therefore gives the
// four letters null, while a missing member gives empty text, and a caller has to handle both.
// Numbers keep their digits and exponent spelling, so 73012345678901234567 survives although it
// exceeds 64 bits, and -1.0E+28 stays as written. Only relaxed spellings are completed: -007
// becomes -7, and -.5e becomes -0.5e0. In {b:1, "a":"\"q\"", "b":[]} the unquoted and the quoted b
// are the same key, so the first one is dropped.
const TextRow TextRows[] = {
    {.name = "string", .json = J(R"({"desc":"山里的晨雾"})"), .path = "desc", .expected = J("山里的晨雾")},
    {.name = "escaped slashes",
     .json = J(R"({"u":"https:\/\/a.example\/p"})"),
     .path = "u",
     .expected = J("https://a.example/p")},
    {.name = "escaped ampersand",
     .json = J(R"({"u":"a?x=1\u0026y=2"})"),
     .path = "u",
     .expected = J("a?x=1&y=2")},
    {.name = "surrogate pair from two escapes",
     .json = J(R"({"s":"\ud83d\ude00!"})"),
     .path = "s",
     .expected = J("\xF0\x9F\x98\x80!")},
    {.name = "lone surrogate stays one code unit",
     .json = J(R"({"s":"a\udc00"})"),
     .path = "s",
     .expected = J("a") + QChar(0xDC00)},
    {.name = "NUL inside a string",
     .json = J(R"({"s":"a\u0000b"})"),
     .path = "s",
     .expected = QString::fromUtf16(u"a\0b", 3)},
    {.name = "null", .json = J(R"({"aweme_id":null})"), .path = "aweme_id", .expected = J("null")},
    {.name = "true", .json = J(R"({"b":true})"), .path = "b", .expected = J("true")},
    {.name = "false", .json = J(R"({"b":false})"), .path = "b", .expected = J("false")},
    {.name = "integer",
     .json = J(R"({"aweme_id":7301234567890123456})"),
     .path = "aweme_id",
     .expected = J("7301234567890123456")},
    {.name = "negative integer", .json = J(R"({"v":-5})"), .path = "v", .expected = J("-5")},
    {.name = "integer written with leading zeros",
     .json = J(R"({"v":-007})"),
     .path = "v",
     .expected = J("-7")},
    {.name = "integer past 64 bits keeps its digits",
     .json = J(R"({"v":73012345678901234567})"),
     .path = "v",
     .expected = J("73012345678901234567")},
    {.name = "fraction", .json = J(R"({"v":0.5})"), .path = "v", .expected = J("0.5")},
    {.name = "fraction keeps its spelling",
     .json = J(R"({"v":-1.0E+28})"),
     .path = "v",
     .expected = J("-1.0E+28")},
    {.name = "relaxed fraction becomes standard",
     .json = J(R"({"v":-.5e})"),
     .path = "v",
     .expected = J("-0.5e0")},
    {.name = "array as JSON text",
     .json = J(R"({"a":[1, 'x', null, 2.50]})"),
     .path = "a",
     .expected = J(R"([1,"x",null,2.50])")},
    {.name = "object as JSON text with the later duplicate",
     .json = J(R"({"o":{b:1, "a":"\"q\"", "b":[]}})"),
     .path = "o",
     .expected = J(R"({"a":"\"q\"","b":[]})")},
    {.name = "missing member", .json = J(R"({"a":1})"), .path = "b", .expected = QString()},
    {.name = "empty string", .json = J(R"({"a":""})"), .path = "a", .expected = QString()},

    // paths
    {.name = "nested path",
     .json = J(R"({"a":{"b":[{"c":"x"},{"c":"y"}]}})"),
     .path = "a.b[1].c",
     .expected = J("y")},
    {.name = "index steps in a row",
     .json = J(R"({"m":[[1,2],[3,4]]})"),
     .path = "m[1][0]",
     .expected = J("3")},
    {.name = "index with leading zeros",
     .json = J(R"({"a":["x","y"]})"),
     .path = "a[01]",
     .expected = J("y")},
    {.name = "name step on an array", .json = J(R"({"a":["x"]})"), .path = "a.0", .expected = QString()},
    {.name = "index step on an object",
     .json = J(R"({"a":{"0":"x"}})"),
     .path = "a[0]",
     .expected = QString()},
    {.name = "name step on a string", .json = J(R"({"a":"x"})"), .path = "a.b", .expected = QString()},
    {.name = "name step on null", .json = J(R"({"a":null})"), .path = "a.b", .expected = QString()},
    {.name = "index step on a number", .json = J(R"({"a":5})"), .path = "a[0]", .expected = QString()},
    {.name = "index without digits", .json = J(R"({"a":["x"]})"), .path = "a[]", .expected = QString()},
    {.name = "index that is not a number",
     .json = J(R"({"a":["x"]})"),
     .path = "a[x]",
     .expected = QString()},
    {.name = "unclosed index", .json = J(R"({"a":["x"]})"), .path = "a[0", .expected = QString()},
    {.name = "text after an index", .json = J(R"({"a":["x"]})"), .path = "a[0]b", .expected = QString()},
    {.name = "huge index",
     .json = J(R"({"a":["x"]})"),
     .path = "a[99999999999999999999999]",
     .expected = QString()},
    {.name = "empty name", .json = J(R"({"":"e"})"), .path = "", .expected = J("e")},
    {.name = "empty name between dots",
     .json = J(R"({"a":{"":{"b":"x"}}})"),
     .path = "a..b",
     .expected = J("x")},
    {.name = "closing bracket is part of a name",
     .json = J(R"({"a]":"x"})"),
     .path = "a]",
     .expected = J("x")},
    {.name = "letter case matters", .json = J(R"({"Desc":"x"})"), .path = "desc", .expected = QString()},
    {.name = "names match code unit by code unit",
     .json = J(R"({"e\u0301":"decomposed"})"),
     .path = "\xC3\xA9",
     .expected = QString()},
    {.name = "unquoted key keeps its space",
     .json = J(R"({desc :"x"})"),
     .path = "desc ",
     .expected = J("x")},
    {.name = "unquoted key without the space is another name",
     .json = J(R"({desc :"x"})"),
     .path = "desc",
     .expected = QString()},
    {.name = "escaped key", .json = J(R"({"a\u0062":"x"})"), .path = "ab", .expected = J("x")},
    {.name = "top-level bare text has no members",
     .json = J("<html>,</html>"),
     .path = "html",
     .expected = QString()},
};

class JsonTextReadTest : public testing::TestWithParam<TextRow> {};

TEST_P(JsonTextReadTest, ReadsTheTextOrNothing) {
    const TextRow& row = GetParam();
    const JsonDocument document = JsonDocument::Parse(row.json);
    // ReadText would throw on an invalid document, so the rows that expect empty text prove a
    // lookup that found nothing, not a failed parse.
    ASSERT_TRUE(document.IsValid());
    // Qt treats a null QString and an empty one as equal, so this comparison does not tell a
    // missing member from a member holding "". Both kinds of row expect QString().
    EXPECT_EQ(document.ReadText(J(row.path)), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, JsonTextReadTest, testing::ValuesIn(TextRows), mirelo::test::RowName{});

} // namespace
