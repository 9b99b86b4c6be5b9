/*
 * Feeds texts to JsonDocument::Parse and checks the outcome: an accepted text must give a valid
 * document whose ToJson matches an expected string exactly, and a refused one must give an invalid
 * document. Two tables drive this, one for the accepted grammar and one for nesting depth, and a
 * parameterized test body runs once for each row. Two plain tests cover what rows cannot express:
 * reads on an invalid document throw, and parsed data stays readable after its source text is
 * gone. Validity is checked before Root is called, because Root throws when there is no document.
 */
#include "support/JsonTestText.h"
#include "support/RowName.h"

#include "json/JsonDocument.h"
#include <gtest/gtest.h>

using namespace mirelo;
using mirelo::test::J;

namespace {

// Wraps inner in depth copies of open and close, so depth 2 with "[", "1" and "]" gives [[1]]. One
// copy may open several containers: 16 copies of [{"a": make 32 levels. With an empty inner the
// last pair is itself the innermost value, so 32 bracket pairs put an empty array inside 31
// others.
QString Nested(int depth, const QString& open, const QString& inner, const QString& close) {
    // The closing piece is repeated as a unit, so it must hold its brackets in the reverse order
    // of open: [{"a": needs }] for the copies to pair up.
    return open.repeated(depth) + inner + close.repeated(depth);
}

// Rows fill these fields with designated initializers, which must follow the declaration order, so
// reordering the fields here stops the table from compiling.
struct ParseRow {
    const char* name;
    // As a QString this can also hold input that is built in code, such as a null string or U+FEFF
    // put in front of {}.
    QString text;
    const char* json; // the document as standard JSON text; nullptr: no document
};

// Each accepted text is compared through its standard JSON text, which shows the whole parsed tree.
const ParseRow ParseRows[] = {
    {.name = "standard JSON",
     .text = J(R"( {"a": [1, -2, "x", true, false, null, {}], "b": {"c": []}} )"),
     .json = R"({"a":[1,-2,"x",true,false,null,{}],"b":{"c":[]}})"},

    // comments
    {.name = "block and line comments where white space may stand",
     .text = J("/* lead */{\"a\" /*k*/ : /*v*/ 1 // line\n, // x\r\"b\":[/**/2/***/]/*end*/}"),
     .json = R"({"a":1,"b":[2]})"},
    {.name = "comment markers inside a string are text",
     .text = J(R"(["a/*b*/c//d"])"),
     .json = R"(["a/*b*/c//d"])"},
    {.name = "white space and a finished line comment alone", .text = J("  // nothing\n  "), .json = R"("")"},
    {.name = "a line comment cut by the end before the value", .text = J("// nothing"), .json = nullptr},
    {.name = "unterminated block comment before the value", .text = J("/* {\"a\":1}"), .json = nullptr},
    {.name = "unterminated block comment inside an object", .text = J(R"({"a":1 /*})"), .json = nullptr},
    {.name = "stray slash between values", .text = J("[1 / 2]"), .json = nullptr},
    {.name = "stray slash right after a number", .text = J(R"({"a":1/2})"), .json = nullptr},
    {.name = "stray slash before the value", .text = J("/ {}"), .json = nullptr},

    // quotes and keys
    {.name = "single-quoted strings and keys",
     .text = J(R"({'a':'it"s', "b":"it's"})"),
     .json = R"({"a":"it\"s","b":"it's"})"},
    {.name = "unquoted key keeps its trailing space",
     .text = J("{ status_code :0}"),
     .json = R"({"status_code ":0})"},
    {.name = "unquoted key runs over commas to the colon",
     .text = J(R"({a,"b":1})"),
     .json = R"({"a,\"b\"":1})"},
    {.name = "unquoted key without a colon", .text = J("{abc}"), .json = nullptr},
    {.name = "quoted key not followed by a colon", .text = J(R"({"a" 1})"), .json = nullptr},
    {.name = "quoted key followed by the end of the object", .text = J(R"({"a"})"), .json = nullptr},
    {.name = "duplicate key the later value counts",
     .text = J(R"({"a":1,"b":0,"a":{"x":2}})"),
     .json = R"({"b":0,"a":{"x":2}})"},

    // trailing commas and separators
    {.name = "trailing commas", .text = J("[1,2,]"), .json = "[1,2]"},
    {.name = "trailing comma in an object", .text = J(R"({"a":1,})"), .json = R"({"a":1})"},
    {.name = "element without a separator", .text = J("[1 2]"), .json = nullptr},
    {.name = "strings without a separator", .text = J(R"(["a" "b"])"), .json = nullptr},
    {.name = "member without a separator", .text = J(R"({"a":1 "b":2})"), .json = nullptr},
    {.name = "array closed by a brace", .text = J("[1}"), .json = nullptr},
    {.name = "object closed by a bracket", .text = J(R"({"a":1])"), .json = nullptr},
    {.name = "second comma before the closing brace", .text = J(R"({"a":1,,})"), .json = nullptr},

    // bare text values
    {.name = "bare text in an array", .text = J("[abc, 1]"), .json = R"(["abc",1])"},
    {.name = "bare text ends are cut and inner space stays",
     .text = J("[ a b \r\n, c\t]"),
     .json = R"(["a b","c"])"},
    {.name = "bare text as a member value",
     .text = J(R"({"a": hello world })"),
     .json = R"({"a":"hello world"})"},
    {.name = "bare text keeps backslashes and slashes",
     .text = J(R"([C:\temp, http://x/y])"),
     .json = R"(["C:\\temp","http://x/y"])"},
    {.name = "the words only in small letters",
     .text = J("[null, true , false\n, True, NULL, nul]"),
     .json = R"([null,true,false,"True","NULL","nul"])"},
    {.name = "a word followed by more text is text", .text = J("[true x]"), .json = R"(["true x"])"},
    {.name = "empty element slot before a comma", .text = J("[,1,,]"), .json = R"(["",1,""])"},
    {.name = "empty member value", .text = J(R"({"a":})"), .json = R"({"a":""})"},
    {.name = "bare text cut off by the end inside an array", .text = J("[abc"), .json = nullptr},
    {.name = "HTML page at the top level with commas and brackets",
     .text = J("<!DOCTYPE html>\n<html><body>a, b [c] {d}</body></html>\r\n"),
     .json = R"("<!DOCTYPE html>\n<html><body>a, b [c] {d}</body></html>")"},
    {.name = "white space alone", .text = J(" \r\n\t "), .json = R"("")"},
    {.name = "empty text", .text = QString(), .json = R"("")"},
    {.name = "word at the top level", .text = J(" true\n"), .json = "true"},
    {.name = "top-level null", .text = J("null"), .json = "null"},

    // text after the first value
    {.name = "text after the object", .text = J(R"({"a":1} trailing } garbage)"), .json = R"({"a":1})"},
    {.name = "open comment after the object", .text = J(R"({"a":1}/* unterminated)"), .json = R"({"a":1})"},
    {.name = "second value after a string", .text = J(R"("a" "b")"), .json = R"("a")"},
    {.name = "extra closing bracket", .text = J("[1]]"), .json = "[1]"},
    {.name = "text right after a top-level number", .text = J("1.2.3"), .json = "1.2"},

    // numbers
    {.name = "number spellings",
     .text = J("[01, -0, -01, 1.5, 1e2, 1E-2, 2e, 1., -]"),
     .json = "[1,0,-1,1.5,1e2,1E-2,2e0,1.0,0]"},
    {.name = "signs and dots start bare text", .text = J("[+1, .5]"), .json = R"(["+1",".5"])"},
    {.name = "second dot inside an array", .text = J("[1.2.3]"), .json = nullptr},
    {.name = "letters right after a number", .text = J("[1true]"), .json = nullptr},
    {.name = "64-bit limits stay integers",
     .text = J("[9223372036854775807,-9223372036854775808]"),
     .json = "[9223372036854775807,-9223372036854775808]"},
    {.name = "integers past 64 bits keep their digits",
     .text = J("[9223372036854775808, -0012345678901234567890123]"),
     .json = "[9223372036854775808,-12345678901234567890123]"},

    // strings and escapes
    {.name = "escapes",
     .text = J(R"(["\/\b\t\n\f\r\"\\\'\q\u0041\u00e9"])"),
     .json = R"(["/\b\t\n\f\r\"\\'qAé"])"},
    {.name = "x escape with two hex digits else x itself",
     .text = J(R"(["\x41\x4g\x"])"),
     .json = R"(["Ax4gx"])"},
    {.name = "surrogate pair from two escapes",
     .text = J(R"(["\ud83d\ude00"])"),
     .json = "[\"\xF0\x9F\x98\x80\"]"},
    {.name = "raw control characters inside a string",
     .text = J("[\"a\tb\nc\x01\"]"),
     .json = R"(["a\tb\nc\u0001"])"},
    {.name = "u escape with three hex digits", .text = J(R"(["\u123"])"), .json = nullptr},
    {.name = "u escape with a non-hex digit", .text = J(R"(["\u12G4"])"), .json = nullptr},
    {.name = "u escape cut by the end", .text = J(R"(["\u12)"), .json = nullptr},
    {.name = "backslash at the end", .text = J(R"("abc\)"), .json = nullptr},
    {.name = "string cut off", .text = J(R"(["abc)"), .json = nullptr},

    // cut-off answers
    {.name = "answer cut off in the middle of the object",
     .text =
         J(R"({"status_code":0,"item_list":[{"aweme_id":"7301234567890123456","video":{"play_addr":{"url_)"),
     .json = nullptr},
    {.name = "cut off after a key", .text = J(R"({"status_code")"), .json = nullptr},
    {.name = "cut off after the colon", .text = J(R"({"status_code":)"), .json = nullptr},
    {.name = "cut off after a comma", .text = J(R"({"status_code":0,)"), .json = nullptr},
    {.name = "cut off after a value", .text = J(R"({"status_code":0)"), .json = nullptr},

    // byte order mark
    {.name = "byte order mark before the value", .text = QString(QChar(0xFEFF)) + J("{}"), .json = "{}"},
};

class JsonParseTest : public testing::TestWithParam<ParseRow> {};

TEST_P(JsonParseTest, AcceptsWhatTheServiceSendsAndRefusesTheRest) {
    const ParseRow& row = GetParam();
    const JsonDocument document = JsonDocument::Parse(row.text);
    // The null pointer is the only mark of a refusal. Two accepted results look similar but are
    // not: a pair of quotes means a valid document holding an empty string, as white space alone
    // gives, and the word null means a valid document holding JSON null.
    if (row.json == nullptr) {
        EXPECT_FALSE(document.IsValid());
        // Without this return a correctly refused text would go on to the validity assertion below
        // and fail there.
        return;
    }
    // An ASSERT, not an EXPECT: Root would throw on an invalid document, and the row would then
    // fail with an exception instead of this plain message.
    ASSERT_TRUE(document.IsValid());
    // The comparison is on spelling, not on numeric value. [01, 2e, 1., -] must come out as
    // [1,2e0,1.0,0], with missing digits filled in, while 1E-2 must stay 1E-2 and not turn into
    // 0.01. Member order counts too: when a key repeats, the earlier member is dropped and the
    // later one keeps its own place.
    EXPECT_EQ(document.Root().ToJson(), J(row.json));
}

// Without an instantiation the TEST_P body has no rows to run on. The last argument names the test
// of each row; gtest wants such names unique within the suite and made of letters, digits and
// underscores, so row names with spaces cannot serve as they stand.
INSTANTIATE_TEST_SUITE_P(Rows, JsonParseTest, testing::ValuesIn(ParseRows), mirelo::test::RowName{});

// The worker does not test the parse: its first read must raise the error its guard catches.
TEST(JsonParse, ReadsOnNoDocumentRaise) {
    // Covers both ways to have no document: a parse that failed because the text ends after a
    // comma, and a default-constructed object that never parsed anything.
    const JsonDocument documents[] = {JsonDocument::Parse(J(R"({"status_code":0,)")), JsonDocument()};
    for (const auto& document : documents) {
        EXPECT_FALSE(document.IsValid());
        // The member status_code stood complete in the cut text, yet reading it must throw: a
        // failed parse gives out no part of what it had read before the cut.
        EXPECT_THROW(document.ReadInt(u"status_code"_qs), JsonReadError);
        // In a valid document a path that leads nowhere reads as empty text, so the throw is what
        // tells a failed parse from a missing member.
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
        // If the document shares the string's data, fill detaches and leaves that copy alone. If
        // it only pointed into the buffer, the characters would become x here and the reads below
        // would show it.
        text.fill(u'x');
    }
    EXPECT_EQ(document.ReadText(u"id"_qs), u"7301");
    EXPECT_EQ(document.ReadText(u"url"_qs), u"a&b");
    const JsonValue root = document.Root();
    // Drops the document's own hold on the parsed data, so the read that follows works only if the
    // JsonValue keeps the tree and its text alive by itself.
    document = JsonDocument();
    EXPECT_EQ(root.Member(u"id")->ToText(), u"7301");
}

struct NestingRow {
    const char* name;
    // Also the expected ToJson output when the row is accepted, so accepted rows must be written
    // in the writer's compact form, without white space or relaxed spellings.
    QString text;
    bool accepted;
};

// A value may lie inside 31 arrays and objects, not 32, and the limit holds however deep the text goes.
const NestingRow NestingRows[] = {
    {.name = "value inside 31 arrays", .text = Nested(31, u"["_qs, u"1"_qs, u"]"_qs), .accepted = true},
    {.name = "value inside 32 arrays", .text = Nested(32, u"["_qs, u"1"_qs, u"]"_qs), .accepted = false},
    {.name = "empty array inside 31 arrays", .text = Nested(32, u"["_qs, {}, u"]"_qs), .accepted = true},
    {.name = "empty array inside 32 arrays", .text = Nested(33, u"["_qs, {}, u"]"_qs), .accepted = false},
    {.name = "value inside 31 objects",
     .text = Nested(31, u"{\"a\":"_qs, u"1"_qs, u"}"_qs),
     .accepted = true},
    {.name = "value inside 32 objects",
     .text = Nested(32, u"{\"a\":"_qs, u"1"_qs, u"}"_qs),
     .accepted = false},
    {.name = "value inside 32 mixed containers",
     .text = Nested(16, u"[{\"a\":"_qs, u"1"_qs, u"}]"_qs),
     .accepted = false},
    {.name = "siblings do not add up",
     .text =
         u"["_qs + Nested(30, u"["_qs, u"1"_qs, u"]"_qs).repeated(3).replace(u"]["_qs, u"],["_qs) + u"]"_qs,
     .accepted = true},
    {.name = "10 MB of opening brackets", .text = QString(10 * 1024 * 1024, u'['), .accepted = false},
    {.name = "10 MB of opening braces", .text = u"{\"a\":"_qs.repeated(2 * 1024 * 1024), .accepted = false},
};

class JsonNestingTest : public testing::TestWithParam<NestingRow> {};

// Depth counts the containers open at one time, not all brackets: three siblings of 30 arrays
// inside one outer array open 91 arrays, yet the value lies inside 31. The two 10 MB rows are
// unclosed as well and would be refused anyway; what they add is that Parse must return at all and
// not run out of stack.
TEST_P(JsonNestingTest, HoldsAtThirtyOneLevels) {
    const NestingRow& row = GetParam();
    const JsonDocument document = JsonDocument::Parse(row.text);
    // Compares with the row's flag, so an unexpected acceptance fails just as an unexpected
    // refusal does, and the latter stops before Root can throw.
    ASSERT_EQ(document.IsValid(), row.accepted);
    if (row.accepted) {
        EXPECT_EQ(document.Root().ToJson(), row.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, JsonNestingTest, testing::ValuesIn(NestingRows), mirelo::test::RowName{});

} // namespace
