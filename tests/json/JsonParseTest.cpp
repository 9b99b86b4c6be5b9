#include "support/JsonTestText.h"

#include "json/JsonDocument.h"
#include <gtest/gtest.h>

using namespace mirelo;
using mirelo::test::J;

namespace {

QString Nested(int depth, const QString& open, const QString& inner, const QString& close) {
    return open.repeated(depth) + inner + close.repeated(depth);
}

struct ParseRow {
    const char* label;
    QString text;
    const char* json; // the document as standard JSON text; nullptr: no document
};

// Each accepted text is compared through its standard JSON text, which shows the whole parsed tree.
TEST(JsonParse, Table) {
    const ParseRow rows[] = {
        {"standard JSON", J(R"( {"a": [1, -2, "x", true, false, null, {}], "b": {"c": []}} )"),
         R"({"a":[1,-2,"x",true,false,null,{}],"b":{"c":[]}})"},

        // comments
        {"block and line comments where white space may stand",
         J("/* lead */{\"a\" /*k*/ : /*v*/ 1 // line\n, // x\r\"b\":[/**/2/***/]/*end*/}"),
         R"({"a":1,"b":[2]})"},
        {"comment markers inside a string are text", J(R"(["a/*b*/c//d"])"), R"(["a/*b*/c//d"])"},
        {"white space and a finished line comment alone", J("  // nothing\n  "), R"("")"},
        {"a line comment cut by the end before the value", J("// nothing"), nullptr},
        {"unterminated block comment before the value", J("/* {\"a\":1}"), nullptr},
        {"unterminated block comment inside an object", J(R"({"a":1 /*})"), nullptr},
        {"stray slash between values", J("[1 / 2]"), nullptr},
        {"stray slash right after a number", J(R"({"a":1/2})"), nullptr},
        {"stray slash before the value", J("/ {}"), nullptr},

        // quotes and keys
        {"single-quoted strings and keys", J(R"({'a':'it"s', "b":"it's"})"), R"({"a":"it\"s","b":"it's"})"},
        {"unquoted key keeps its trailing space", J("{ status_code :0}"), R"({"status_code ":0})"},
        {"unquoted key runs over commas to the colon", J(R"({a,"b":1})"), R"({"a,\"b\"":1})"},
        {"unquoted key without a colon", J("{abc}"), nullptr},
        {"quoted key not followed by a colon", J(R"({"a" 1})"), nullptr},
        {"quoted key followed by the end of the object", J(R"({"a"})"), nullptr},
        {"duplicate key: the later value counts", J(R"({"a":1,"b":0,"a":{"x":2}})"),
         R"({"b":0,"a":{"x":2}})"},

        // trailing commas and separators
        {"trailing commas", J("[1,2,]"), "[1,2]"},
        {"trailing comma in an object", J(R"({"a":1,})"), R"({"a":1})"},
        {"element without a separator", J("[1 2]"), nullptr},
        {"strings without a separator", J(R"(["a" "b"])"), nullptr},
        {"member without a separator", J(R"({"a":1 "b":2})"), nullptr},
        {"array closed by a brace", J("[1}"), nullptr},
        {"object closed by a bracket", J(R"({"a":1])"), nullptr},
        {"second comma before the closing brace", J(R"({"a":1,,})"), nullptr},

        // bare text values
        {"bare text in an array", J("[abc, 1]"), R"(["abc",1])"},
        {"bare text ends are cut, inner space stays", J("[ a b \r\n, c\t]"), R"(["a b","c"])"},
        {"bare text as a member value", J(R"({"a": hello world })"), R"({"a":"hello world"})"},
        {"bare text keeps backslashes and slashes", J(R"([C:\temp, http://x/y])"),
         R"(["C:\\temp","http://x/y"])"},
        {"the words only in small letters", J("[null, true , false\n, True, NULL, nul]"),
         R"([null,true,false,"True","NULL","nul"])"},
        {"a word followed by more text is text", J("[true x]"), R"(["true x"])"},
        {"empty element slot before a comma", J("[,1,,]"), R"(["",1,""])"},
        {"empty member value", J(R"({"a":})"), R"({"a":""})"},
        {"bare text cut off by the end inside an array", J("[abc"), nullptr},
        {"HTML page at the top level, commas and brackets included",
         J("<!DOCTYPE html>\n<html><body>a, b [c] {d}</body></html>\r\n"),
         R"("<!DOCTYPE html>\n<html><body>a, b [c] {d}</body></html>")"},
        {"white space alone", J(" \r\n\t "), R"("")"},
        {"empty text", QString(), R"("")"},
        {"word at the top level", J(" true\n"), "true"},
        {"top-level null", J("null"), "null"},

        // text after the first value
        {"text after the object", J(R"({"a":1} trailing } garbage)"), R"({"a":1})"},
        {"open comment after the object", J(R"({"a":1}/* unterminated)"), R"({"a":1})"},
        {"second value after a string", J(R"("a" "b")"), R"("a")"},
        {"extra closing bracket", J("[1]]"), "[1]"},
        {"text right after a top-level number", J("1.2.3"), "1.2"},

        // numbers
        {"number spellings", J("[01, -0, -01, 1.5, 1e2, 1E-2, 2e, 1., -]"),
         "[1,0,-1,1.5,1e2,1E-2,2e0,1.0,0]"},
        {"signs and dots start bare text", J("[+1, .5]"), R"(["+1",".5"])"},
        {"second dot inside an array", J("[1.2.3]"), nullptr},
        {"letters right after a number", J("[1true]"), nullptr},
        {"64-bit limits stay integers", J("[9223372036854775807,-9223372036854775808]"),
         "[9223372036854775807,-9223372036854775808]"},
        {"integers past 64 bits keep their digits", J("[9223372036854775808, -0012345678901234567890123]"),
         "[9223372036854775808,-12345678901234567890123]"},

        // strings and escapes
        {"escapes", J(R"(["\/\b\t\n\f\r\"\\\'\q\u0041\u00e9"])"), R"(["/\b\t\n\f\r\"\\'qAé"])"},
        {"\\x with two hex digits, else x itself", J(R"(["\x41\x4g\x"])"), R"(["Ax4gx"])"},
        {"surrogate pair from two escapes", J(R"(["\ud83d\ude00"])"), "[\"\xF0\x9F\x98\x80\"]"},
        {"raw control characters inside a string", J("[\"a\tb\nc\x01\"]"), R"(["a\tb\nc\u0001"])"},
        {"\\u with three hex digits", J(R"(["\u123"])"), nullptr},
        {"\\u with a non-hex digit", J(R"(["\u12G4"])"), nullptr},
        {"\\u cut by the end", J(R"(["\u12)"), nullptr},
        {"backslash at the end", J(R"("abc\)"), nullptr},
        {"string cut off", J(R"(["abc)"), nullptr},

        // cut-off answers
        {"answer cut off in the middle of the object",
         J(R"({"status_code":0,"item_list":[{"aweme_id":"7301234567890123456","video":{"play_addr":{"url_)"),
         nullptr},
        {"cut off after a key", J(R"({"status_code")"), nullptr},
        {"cut off after the colon", J(R"({"status_code":)"), nullptr},
        {"cut off after a comma", J(R"({"status_code":0,)"), nullptr},
        {"cut off after a value", J(R"({"status_code":0)"), nullptr},

        // byte order mark
        {"byte order mark before the value", QString(QChar(0xFEFF)) + J("{}"), "{}"},

    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const JsonDocument document = JsonDocument::Parse(row.text);
        if (row.json == nullptr) {
            EXPECT_FALSE(document.IsValid());
            continue;
        }
        ASSERT_TRUE(document.IsValid());
        EXPECT_EQ(document.Root().ToJson(), J(row.json));
    }
}

// The worker does not test the parse: its first read must raise the error its guard catches.
TEST(JsonParse, ReadsOnNoDocumentRaise) {
    const JsonDocument documents[] = {JsonDocument::Parse(J(R"({"status_code":0,)")), JsonDocument()};
    for (const auto& document : documents) {
        EXPECT_FALSE(document.IsValid());
        EXPECT_THROW(document.ReadInt(u"status_code"_qs), JsonReadError);
        EXPECT_THROW(document.ReadText(u"item_list[0].aweme_id"_qs), JsonReadError);
        EXPECT_THROW(document.Root(), JsonReadError);
        EXPECT_THROW(document.Find(u"status_code"), JsonReadError);
    }
}

// Strings and keys without escapes point into the parsed text; the document must own that text, not borrow
// it.
TEST(JsonParse, DocumentOutlivesItsText) {
    JsonDocument document;
    {
        QString text = J(R"({"id":"7301", "url":"a\u0026b"})");
        document = JsonDocument::Parse(text);
        text.fill(u'x');
    }
    EXPECT_EQ(document.ReadText(u"id"_qs), u"7301");
    EXPECT_EQ(document.ReadText(u"url"_qs), u"a&b");
    const JsonValue root = document.Root();
    document = JsonDocument();
    EXPECT_EQ(root.Member(u"id")->ToText(), u"7301");
}

struct NestingRow {
    const char* label;
    QString text;
    bool accepted;
};

// A value may lie inside 31 arrays and objects, not 32, and the limit holds however deep the text goes.
TEST(JsonParse, NestingLimit) {
    const NestingRow rows[] = {
        {"value inside 31 arrays", Nested(31, u"["_qs, u"1"_qs, u"]"_qs), true},
        {"value inside 32 arrays", Nested(32, u"["_qs, u"1"_qs, u"]"_qs), false},
        {"empty array inside 31 arrays", Nested(32, u"["_qs, {}, u"]"_qs), true},
        {"empty array inside 32 arrays", Nested(33, u"["_qs, {}, u"]"_qs), false},
        {"value inside 31 objects", Nested(31, u"{\"a\":"_qs, u"1"_qs, u"}"_qs), true},
        {"value inside 32 objects", Nested(32, u"{\"a\":"_qs, u"1"_qs, u"}"_qs), false},
        {"value inside 32 mixed containers", Nested(16, u"[{\"a\":"_qs, u"1"_qs, u"}]"_qs), false},
        {"siblings do not add up",
         u"["_qs + Nested(30, u"["_qs, u"1"_qs, u"]"_qs).repeated(3).replace(u"]["_qs, u"],["_qs) + u"]"_qs,
         true},
        {"10 MB of opening brackets", QString(10 * 1024 * 1024, u'['), false},
        {"10 MB of opening braces", u"{\"a\":"_qs.repeated(2 * 1024 * 1024), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const JsonDocument document = JsonDocument::Parse(row.text);
        ASSERT_EQ(document.IsValid(), row.accepted);
        if (row.accepted) {
            EXPECT_EQ(document.Root().ToJson(), row.text);
        }
    }
}

} // namespace
