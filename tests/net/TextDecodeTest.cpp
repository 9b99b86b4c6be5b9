/*
 * Checks how DecodeBody turns the bytes of an answer and its Content-Type into text. Each row
 * gives both inputs and the exact text expected, and a single parameterised test compares them.
 * Together the rows fix an order: a charset in the header that can be used wins, then what an HTML
 * or XML document declares about itself, and failing both, each byte becomes the character of the
 * same number. Malformed input gives replacement characters and not an error.
 */
#include "net/TextDecode.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace mirelo;

namespace {

// `contentType` is the header's value as received, empty when there was none. A `body` holding NUL
// bytes needs an explicit length, as in QByteArray("\0\xFF", 2), because the plain constructor
// stops at the first NUL.
struct DecodeRow {
    const char* name;
    QByteArray body;
    QByteArray contentType;
    QString text;
    bool needsIcu = false; // charsets beyond Qt's built-in ones come from ICU
};

// Lets expected text be written as UTF-8 byte escapes. In a u"" literal, \xC3 would be one UTF-16
// unit and not the first byte of a character.
QString U8(const char* text) {
    return QString::fromUtf8(text);
}

const QByteArray CafeUtf8 = "caf\xC3\xA9";
// The same word behind a meta declaration. The expected texts keep the markup, since decoding
// removes nothing but a byte order mark.
const QByteArray MetaUtf8 = "<html><head><meta charset=\"utf-8\"></head><body>caf\xC3\xA9";
const QString Cafe = U8("caf\xC3\xA9");
// C3 becomes U+00C3 and A9 becomes U+00A9, so the five bytes give five characters where the right
// reading gives four.
const QString Mojibake = U8("caf\xC3\x83\xC2\xA9"); // the two UTF-8 bytes read one by one
// Fills the whole 1024-byte window that is searched for a declaration, so that whatever is
// appended lies outside it.
const QByteArray Padding(1024, ' ');

// Most rows use the same five bytes, so Cafe means that UTF-8 was chosen and Mojibake that the
// bytes were read singly. The gbk row's four bytes make two characters. In the malformed row the
// literal is split before "b", which would otherwise be read as another hex digit of \xFF.
const DecodeRow DecodeRows[] = {
    // Charset from Content-Type.
    {.name = "utf-8", .body = CafeUtf8, .contentType = "text/html; charset=utf-8", .text = Cafe},
    {.name = "utf8 alias quoted with the parameter name in capitals",
     .body = CafeUtf8,
     .contentType = "text/plain; CHARSET=\"UTF8\"",
     .text = Cafe},
    {.name = "charset after another parameter without spaces",
     .body = CafeUtf8,
     .contentType = "text/plain;format=flowed;charset=utf-8",
     .text = Cafe},
    {.name = "a quoted semicolon does not start a parameter",
     .body = CafeUtf8,
     .contentType = "text/plain; x=\"a;charset=utf-8\"",
     .text = Mojibake},
    {.name = "charset of a non-text type counts",
     .body = CafeUtf8,
     .contentType = "application/json; charset=utf-8",
     .text = Cafe},
    {.name = "iso-8859-1", .body = "caf\xE9", .contentType = "text/html; charset=ISO-8859-1", .text = Cafe},
    {.name = "latin1 alias", .body = "caf\xE9", .contentType = "text/plain; charset=latin1", .text = Cafe},
    {.name = "us-ascii keeps 8-bit bytes",
     .body = "caf\xE9",
     .contentType = "text/plain; charset=us-ascii",
     .text = Cafe},
    {.name = "gbk",
     .body = "\xC4\xE3\xBA\xC3",
     .contentType = "text/html; charset=GBK",
     .text = U8("\xE4\xBD\xA0\xE5\xA5\xBD"),
     .needsIcu = true},
    {.name = "utf-8 byte order mark dropped",
     .body = "\xEF\xBB\xBFhi",
     .contentType = "text/plain; charset=utf-8",
     .text = u"hi"_qs},
    {.name = "malformed utf-8 becomes U+FFFD",
     .body = "a\xFF"
             "b",
     .contentType = "text/plain; charset=utf-8",
     .text = u"a\uFFFDb"_qs},
    {.name = "utf-8 cut off at the end",
     .body = "a\xC3",
     .contentType = "text/plain; charset=utf-8",
     .text = u"a\uFFFD"_qs},

    // Without a usable charset.
    {.name = "text without charset is ISO-8859-1",
     .body = "caf\xE9",
     .contentType = "text/plain",
     .text = Cafe},
    {.name = "unsupported charset is byte for byte",
     .body = CafeUtf8,
     .contentType = "application/json; charset=x-unknown",
     .text = Mojibake},
    {.name = "json without charset is byte for byte",
     .body = CafeUtf8,
     .contentType = "application/json",
     .text = Mojibake},
    {.name = "no Content-Type at all", .body = CafeUtf8, .contentType = "", .text = Mojibake},
    {.name = "NUL and 0xFF survive",
     .body = QByteArray("\0\xFF", 2),
     .contentType = "application/octet-stream",
     .text = QString(QChar(0)) + QChar(0xFF)},

    // Declared by the document.
    {.name = "byte order mark of an html answer",
     .body = "\xEF\xBB\xBF" + CafeUtf8,
     .contentType = "text/html",
     .text = Cafe},
    {.name = "utf-16le byte order mark",
     .body = QByteArray("\xFF\xFEh\0i\0", 6),
     .contentType = "text/html",
     .text = u"hi"_qs},
    {.name = "meta charset",
     .body = MetaUtf8,
     .contentType = "text/html",
     .text = U8("<html><head><meta charset=\"utf-8\"></head><body>caf\xC3\xA9")},
    {.name = "meta http-equiv content",
     .body = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset='utf-8'\">" + CafeUtf8,
     .contentType = "text/html",
     .text = u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset='utf-8'\">"_qs + Cafe},
    {.name = "meta unquoted in capitals",
     .body = "<META CHARSET=UTF-8>" + CafeUtf8,
     .contentType = "text/html",
     .text = u"<META CHARSET=UTF-8>"_qs + Cafe},
    {.name = "header charset wins over meta",
     .body = MetaUtf8,
     .contentType = "text/html; charset=iso-8859-1",
     .text = U8("<html><head><meta charset=\"utf-8\"></head><body>caf\xC3\x83\xC2\xA9")},
    {.name = "meta stands in for an unsupported header charset",
     .body = MetaUtf8,
     .contentType = "text/html; charset=bogus",
     .text = U8("<html><head><meta charset=\"utf-8\"></head><body>caf\xC3\xA9")},
    {.name = "meta after the first 1024 bytes does not count",
     .body = Padding + MetaUtf8,
     .contentType = "text/html",
     .text = QString::fromLatin1(Padding + MetaUtf8)},
    {.name = "commented-out meta does not count",
     .body = "<!-- <meta charset=utf-8> -->" + CafeUtf8,
     .contentType = "text/html",
     .text = u"<!-- <meta charset=utf-8> -->"_qs + Mojibake},
    {.name = "meta claiming utf-16 is read as utf-8",
     .body = "<meta charset=utf-16>" + CafeUtf8,
     .contentType = "text/html",
     .text = u"<meta charset=utf-16>"_qs + Cafe},
    {.name = "meta in a plain-text answer is text",
     .body = "<meta charset=utf-8>" + CafeUtf8,
     .contentType = "text/plain",
     .text = u"<meta charset=utf-8>"_qs + Mojibake},
    {.name = "xml declaration",
     .body = "<?xml version=\"1.0\" encoding='UTF-8'?><a>" + CafeUtf8 + "</a>",
     .contentType = "application/rss+xml",
     .text = u"<?xml version=\"1.0\" encoding='UTF-8'?><a>"_qs + Cafe + u"</a>"_qs},
    {.name = "xhtml meta",
     .body = "<html><meta charset=utf-8/>" + CafeUtf8,
     .contentType = "application/xhtml+xml",
     .text = u"<html><meta charset=utf-8/>"_qs + Cafe},
};

class DecodeBodyTest : public testing::TestWithParam<DecodeRow> {};

TEST_P(DecodeBodyTest, DecodesByTheDeclaredCharset) {
    const DecodeRow& row = GetParam();
    // A Qt built without ICU cannot decode GBK, so the row is skipped there and not counted as a
    // failure. The probe asks for GBK by name; a row for another ICU charset would be judged by
    // GBK's presence.
    if (row.needsIcu && !QStringDecoder("GBK").isValid())
        GTEST_SKIP() << "this Qt has no ICU charsets";
    EXPECT_EQ(DecodeBody(row.body, row.contentType), row.text);
}

INSTANTIATE_TEST_SUITE_P(Rows, DecodeBodyTest, testing::ValuesIn(DecodeRows), mirelo::test::RowName{});

} // namespace
