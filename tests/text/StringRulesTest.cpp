#include "text/StringRules.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

struct CopyRow {
    const char* label;
    QString str, key1, key2;
    QString result, rest;
};

TEST(MyCopyStr, Table) {
    const QString id = QStringLiteral("7301234567890123456");
    const CopyRow rows[] = {
        {"id between keys", u"/share/video/"_qs + id + u"/?region=CN"_qs, u"/video/"_qs, u"/"_qs, id,
         u"?region=CN"_qs},
        {"key1 absent", u"/share/note/123/"_qs, u"/video/"_qs, u"/"_qs, {}, u"/share/note/123/"_qs},
        {"key1 empty", u"/video/1/"_qs, {}, u"/"_qs, {}, u"/video/1/"_qs},
        {"str empty", {}, u"/video/"_qs, u"/"_qs, {}, {}},
        {"only the first key1 counts", u"/video/1/video/2/"_qs, u"/video/"_qs, u"/"_qs, u"1"_qs,
         u"video/2/"_qs},
        {"key1 is case-sensitive", u"/VIDEO/1/"_qs, u"/video/"_qs, u"/"_qs, {}, u"/VIDEO/1/"_qs},
        {"key2 directly behind key1", u"/video//x"_qs, u"/video/"_qs, u"/"_qs, {}, u"x"_qs},
        {"key2 absent keeps the rest", u"/video/123?x=1"_qs, u"/video/"_qs, u"/"_qs, {}, u"123?x=1"_qs},
        {"key2 empty keeps the rest", u"/video/123/"_qs, u"/video/"_qs, {}, {}, u"123/"_qs},
        {"key2 searched behind key1 only", u"a/video/b"_qs, u"/video/"_qs, u"/"_qs, {}, u"b"_qs},
        {"multi-unit key2", u"<a>x</a>tail"_qs, u"<a>"_qs, u"</a>"_qs, u"x"_qs, u"tail"_qs},
        {"surrogate pair is two units",
         QString::fromUtf8("k\xF0\x9F\x98\x80v\xF0\x9F\x98\x80"),
         QStringLiteral("k"),
         QString::fromUtf8("\xF0\x9F\x98\x80"),
         {},
         QString::fromUtf8("v\xF0\x9F\x98\x80")},
        {"lone high surrogate as key2", QString::fromUtf8("kab\xF0\x9F\x98\x80z"), QStringLiteral("k"),
         QString(QChar(0xD83D)), QStringLiteral("ab"), QString(QChar(0xDE00)) + u"z"_qs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        QString str = row.str;
        EXPECT_EQ(MyCopyStr(str, row.key1, row.key2), row.result);
        EXPECT_EQ(str, row.rest);
    }
}

struct ReplaceRow {
    const char* label;
    QString str, a, b, result;
};

TEST(ReplaceStr, Table) {
    const ReplaceRow rows[] = {
        {"watermark path", u"http://v.example/aweme/v1/playwm/?video_id=v0&ratio=720p"_qs, u"/playwm/"_qs,
         u"/play/"_qs, u"http://v.example/aweme/v1/play/?video_id=v0&ratio=720p"_qs},
        {"capitals replaced, b inserted as passed", u"x/PLAYWM/y/PlayWm/z"_qs, u"/playwm/"_qs, u"/play/"_qs,
         u"x/play/y/play/z"_qs},
        {"ratio", u"a&ratio=720P&b=720p"_qs, u"=720p"_qs, u"=1080p"_qs, u"a&ratio=1080p&b=1080p"_qs},
        {"mixed case kept around", u"AbCxYz"_qs, u"X"_qs, u"-"_qs, u"AbC-Yz"_qs},
        {"non-overlapping", u"aaa"_qs, u"aa"_qs, u"b"_qs, u"ba"_qs},
        {"inserted text not searched again", u"/playwm//playwm/"_qs, u"/playwm/"_qs, u"/x/playwm/"_qs,
         u"/x/playwm//x/playwm/"_qs},
        {"a absent", u"abc"_qs, u"d"_qs, u"e"_qs, u"abc"_qs},
        {"a empty", u"abc"_qs, {}, u"e"_qs, u"abc"_qs},
        {"str empty", {}, u"a"_qs, u"b"_qs, {}},
        {"b empty deletes", u"a-b-c"_qs, u"-"_qs, {}, u"abc"_qs},
        {"sharp s keeps positions",
         QString::fromUtf8("\xC3\x9F"
                           "ab\xC3\x9F"
                           "AB"),
         u"ab"_qs, u"x"_qs,
         QString::fromUtf8("\xC3\x9F"
                           "x\xC3\x9F"
                           "x")},
        {"non-ASCII letters fold per unit", QString::fromUtf8("\xC3\xA9t\xC3\xA9"),
         QString::fromUtf8("\xC3\x89T"), u"e"_qs, QString::fromUtf8("e\xC3\xA9")},
        {"whole text", u"abc"_qs, u"ABC"_qs, u""_qs, u""_qs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(ReplaceStr(row.str, row.a, row.b), row.result);
    }
}

TEST(UpperCaseUnits, KeepsLength) {
    const QString text = QString::fromUtf8("stra\xC3\x9F"
                                           "e \xF0\x9F\x98\x80 \xC4\xB1") +
                         QChar(0xD800);
    const QString upper = UpperCaseUnits(text);
    ASSERT_EQ(upper.size(), text.size());
    EXPECT_EQ(upper.left(4), u"STRA"_qs);
    EXPECT_EQ(upper.at(4), QChar(0xDF)); // ß has no single-unit capital
    EXPECT_EQ(upper.at(7), text.at(7));  // surrogate halves unchanged
    EXPECT_EQ(upper.back(), QChar(0xD800));
}

struct TrimRow {
    const char* label;
    QString in, out;
};

TEST(TrimControl, Table) {
    const TrimRow rows[] = {
        {"tab and spaces in front, CR LF behind", u"\t  https://v.example/x/ \r\n"_qs,
         u"https://v.example/x/"_qs},
        {"inner blanks stay", u" a b\tc "_qs, u"a b\tc"_qs},
        {"NBSP stays", QString(QChar(0xA0)) + u"a"_qs, QString(QChar(0xA0)) + u"a"_qs},
        {"ideographic space stays", u"a"_qs + QChar(0x3000), u"a"_qs + QChar(0x3000)},
        {"NUL and other C0 go", QString(QChar(0)) + u"\x01\x1f a\x7f"_qs + QChar(0), u"a\x7f"_qs},
        {"only control units", u" \t\r\n "_qs, {}},
        {"empty", {}, {}},
        {"untouched", u"abc"_qs, u"abc"_qs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(TrimControl(row.in), row.out);
    }
}

} // namespace
