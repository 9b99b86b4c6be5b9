#include "support/JsonTestText.h"

#include "json/JsonDocument.h"
#include <gtest/gtest.h>
#include <limits>

using namespace mirelo;
using mirelo::test::J;

namespace {

constexpr qint64 Max = std::numeric_limits<qint64>::max();
constexpr qint64 Min = std::numeric_limits<qint64>::min();

struct IntRow {
    const char* label;
    const char* json;
    const char* path;
    qint64 expected;
};

TEST(JsonIntegerRead, Table) {
    const IntRow rows[] = {
        {"integer", R"({"status_code":8})", "status_code", 8},
        {"negative integer", R"({"v":-42})", "v", -42},
        {"64-bit limits", R"({"max":9223372036854775807,"min":-9223372036854775808})", "min", Min},
        {"missing member", R"({"status_msg":"ok"})", "status_code", 0},
        {"true", R"({"status_code":true})", "status_code", 1},
        {"false", R"({"status_code":false})", "status_code", 0},
        {"null", R"({"status_code":null})", "status_code", 0},
        {"object", R"({"status_code":{"a":1}})", "status_code", 0},
        {"array", R"({"status_code":[1]})", "status_code", 0},
        {"letter case of the key matters", R"({"Status_Code":5})", "status_code", 0},
        {"the later of duplicate keys", R"({"status_code":0,"status_code":5})", "status_code", 5},

        // fractions: nearest integer, ties to even
        {"0.4", R"({"v":0.4})", "v", 0},
        {"0.5", R"({"v":0.5})", "v", 0},
        {"0.6", R"({"v":0.6})", "v", 1},
        {"1.5", R"({"v":1.5})", "v", 2},
        {"2.5", R"({"v":2.5})", "v", 2},
        {"3.5", R"({"v":3.5})", "v", 4},
        {"-0.5", R"({"v":-0.5})", "v", 0},
        {"-1.5", R"({"v":-1.5})", "v", -2},
        {"-2.5", R"({"v":-2.5})", "v", -2},
        {"-2.6", R"({"v":-2.6})", "v", -3},
        {"just below one half", R"({"v":0.49999999999999994})", "v", 0},
        {"exponent", R"({"v":1e2})", "v", 100},
        {"relaxed spelling", R"({"v":2.e1})", "v", 20},
        {"largest double below 2^63", R"({"v":9.223372036854775e18})", "v", 9223372036854774784},
        {"2^63 as a fraction", R"({"v":9.2233720368547758e18})", "v", 0},
        {"huge fraction", R"({"v":1e300})", "v", 0},
        {"exponent overflow", R"({"v":1e99999})", "v", 0},
        {"exponent underflow", R"({"v":-1e-99999})", "v", 0},
        {"integer past 64 bits", R"({"v":9223372036854775808})", "v", 0},
        {"negative integer past 64 bits", R"({"v":-9223372036854775809})", "v", 0},

        // strings spelling integers
        {"string 0", R"({"status_code":"0"})", "status_code", 0},
        {"string 12", R"({"v":"12"})", "v", 12},
        {"leading spaces and a sign", R"({"v":"   -12"})", "v", -12},
        {"plus sign", R"({"v":"+7"})", "v", 7},
        {"leading zeros", R"({"v":"007"})", "v", 7},
        {"string 64-bit limits", R"({"v":"-9223372036854775808"})", "v", Min},
        {"string past 64 bits", R"({"v":"9223372036854775808"})", "v", 0},
        {"string far past 64 bits", R"({"v":"123456789012345678901234567890"})", "v", 0},
        {"trailing space", R"({"v":"12 "})", "v", 0},
        {"leading tab", R"({"v":"\t12"})", "v", 0},
        {"sign alone", R"({"v":"-"})", "v", 0},
        {"space after the sign", R"({"v":"- 1"})", "v", 0},
        {"empty string", R"({"v":""})", "v", 0},
        {"not a number", R"({"status_code":"error"})", "status_code", 0},
        {"hexadecimal", R"({"v":"0x1F"})", "v", 0},
        {"fraction in a string", R"({"v":"1.5"})", "v", 0},
        {"fullwidth digits", R"({"v":"１２"})", "v", 0},
        {"bare text spelling a number", R"({"v": +42 })", "v", 42},

        // paths
        {"array element", R"({"a":[5,6,7]})", "a[2]", 7},
        {"index past the end", R"({"a":[5,6,7]})", "a[3]", 0},
        {"top-level array has no names", "[1,2]", "[0]", 0},
        {"HTML page", "<html><body>status_code: 7</body></html>", "status_code", 0},
        {"white space alone", "  \n", "status_code", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const JsonDocument document = JsonDocument::Parse(J(row.json));
        ASSERT_TRUE(document.IsValid());
        EXPECT_EQ(document.ReadInt(J(row.path)), row.expected);
    }
    EXPECT_EQ(JsonDocument::Parse(J(R"({"max":9223372036854775807})")).ReadInt(u"max"_qs), Max);
}

struct TextRow {
    const char* label;
    QString json;
    const char* path;
    QString expected;
};

TEST(JsonTextRead, Table) {
    const TextRow rows[] = {
        {"string", J(R"({"desc":"山里的晨雾"})"), "desc", J("山里的晨雾")},
        {"escaped slashes", J(R"({"u":"https:\/\/a.example\/p"})"), "u", J("https://a.example/p")},
        {"escaped ampersand", J(R"({"u":"a?x=1\u0026y=2"})"), "u", J("a?x=1&y=2")},
        {"surrogate pair from two escapes", J(R"({"s":"\ud83d\ude00!"})"), "s", J("\xF0\x9F\x98\x80!")},
        {"lone surrogate stays one code unit", J(R"({"s":"a\udc00"})"), "s", J("a") + QChar(0xDC00)},
        {"NUL inside a string", J(R"({"s":"a\u0000b"})"), "s", QString::fromUtf16(u"a\0b", 3)},
        {"null", J(R"({"aweme_id":null})"), "aweme_id", J("null")},
        {"true", J(R"({"b":true})"), "b", J("true")},
        {"false", J(R"({"b":false})"), "b", J("false")},
        {"integer", J(R"({"aweme_id":7301234567890123456})"), "aweme_id", J("7301234567890123456")},
        {"negative integer", J(R"({"v":-5})"), "v", J("-5")},
        {"integer written with leading zeros", J(R"({"v":-007})"), "v", J("-7")},
        {"integer past 64 bits keeps its digits", J(R"({"v":73012345678901234567})"), "v",
         J("73012345678901234567")},
        {"fraction", J(R"({"v":0.5})"), "v", J("0.5")},
        {"fraction keeps its spelling", J(R"({"v":-1.0E+28})"), "v", J("-1.0E+28")},
        {"relaxed fraction becomes standard", J(R"({"v":-.5e})"), "v", J("-0.5e0")},
        {"array as JSON text", J(R"({"a":[1, 'x', null, 2.50]})"), "a", J(R"([1,"x",null,2.50])")},
        {"object as JSON text, later duplicate kept", J(R"({"o":{b:1, "a":"\"q\"", "b":[]}})"), "o",
         J(R"({"a":"\"q\"","b":[]})")},
        {"missing member", J(R"({"a":1})"), "b", QString()},
        {"empty string", J(R"({"a":""})"), "a", QString()},

        // paths
        {"nested path", J(R"({"a":{"b":[{"c":"x"},{"c":"y"}]}})"), "a.b[1].c", J("y")},
        {"index steps in a row", J(R"({"m":[[1,2],[3,4]]})"), "m[1][0]", J("3")},
        {"index with leading zeros", J(R"({"a":["x","y"]})"), "a[01]", J("y")},
        {"name step on an array", J(R"({"a":["x"]})"), "a.0", QString()},
        {"index step on an object", J(R"({"a":{"0":"x"}})"), "a[0]", QString()},
        {"name step on a string", J(R"({"a":"x"})"), "a.b", QString()},
        {"name step on null", J(R"({"a":null})"), "a.b", QString()},
        {"index step on a number", J(R"({"a":5})"), "a[0]", QString()},
        {"index without digits", J(R"({"a":["x"]})"), "a[]", QString()},
        {"index that is not a number", J(R"({"a":["x"]})"), "a[x]", QString()},
        {"unclosed index", J(R"({"a":["x"]})"), "a[0", QString()},
        {"text after an index", J(R"({"a":["x"]})"), "a[0]b", QString()},
        {"huge index", J(R"({"a":["x"]})"), "a[99999999999999999999999]", QString()},
        {"empty name", J(R"({"":"e"})"), "", J("e")},
        {"empty name between dots", J(R"({"a":{"":{"b":"x"}}})"), "a..b", J("x")},
        {"closing bracket is part of a name", J(R"({"a]":"x"})"), "a]", J("x")},
        {"letter case matters", J(R"({"Desc":"x"})"), "desc", QString()},
        {"names match code unit by code unit", J(R"({"e\u0301":"decomposed"})"), "\xC3\xA9", QString()},
        {"unquoted key keeps its space", J(R"({desc :"x"})"), "desc ", J("x")},
        {"unquoted key without the space is another name", J(R"({desc :"x"})"), "desc", QString()},
        {"escaped key", J(R"({"a\u0062":"x"})"), "ab", J("x")},
        {"top-level bare text has no members", J("<html>,</html>"), "html", QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const JsonDocument document = JsonDocument::Parse(row.json);
        ASSERT_TRUE(document.IsValid());
        EXPECT_EQ(document.ReadText(J(row.path)), row.expected);
    }
}

} // namespace
