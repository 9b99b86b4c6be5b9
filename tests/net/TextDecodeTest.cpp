#include "net/TextDecode.h"

#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace mirelo;

// Failures show the text, not its UTF-16 units.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

struct DecodeRow {
    const char* label;
    QByteArray body;
    QByteArray contentType;
    QString text;
    bool needsIcu = false; // charsets beyond Qt's built-in ones come from ICU
};

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

TEST(DecodeBody, Table) {
    const QByteArray cafeUtf8 = "caf\xC3\xA9";
    const QByteArray metaUtf8 = "<html><head><meta charset=\"utf-8\"></head><body>caf\xC3\xA9";
    const QString cafe = u8("caf\xC3\xA9");
    const QString mojibake = u8("caf\xC3\x83\xC2\xA9"); // the two UTF-8 bytes read one by one
    const QByteArray padding(1024, ' ');
    const DecodeRow rows[] = {
        // Charset from Content-Type.
        {"utf-8", cafeUtf8, "text/html; charset=utf-8", cafe},
        {"utf8 alias, quoted, parameter name in capitals", cafeUtf8, "text/plain; CHARSET=\"UTF8\"", cafe},
        {"charset after another parameter, no spaces", cafeUtf8, "text/plain;format=flowed;charset=utf-8",
         cafe},
        {"a quoted ; does not start a parameter", cafeUtf8, "text/plain; x=\"a;charset=utf-8\"", mojibake},
        {"charset of a non-text type counts", cafeUtf8, "application/json; charset=utf-8", cafe},
        {"iso-8859-1", "caf\xE9", "text/html; charset=ISO-8859-1", cafe},
        {"latin1 alias", "caf\xE9", "text/plain; charset=latin1", cafe},
        {"us-ascii keeps 8-bit bytes", "caf\xE9", "text/plain; charset=us-ascii", cafe},
        {"gbk", "\xC4\xE3\xBA\xC3", "text/html; charset=GBK", u8("\xE4\xBD\xA0\xE5\xA5\xBD"), true},
        {"utf-8 byte order mark dropped", "\xEF\xBB\xBFhi", "text/plain; charset=utf-8", u"hi"_qs},
        {"malformed utf-8 becomes U+FFFD",
         "a\xFF"
         "b",
         "text/plain; charset=utf-8", u"a\uFFFDb"_qs},
        {"utf-8 cut off at the end", "a\xC3", "text/plain; charset=utf-8", u"a\uFFFD"_qs},

        // Without a usable charset.
        {"text without charset is ISO-8859-1", "caf\xE9", "text/plain", cafe},
        {"unsupported charset is byte for byte", cafeUtf8, "application/json; charset=x-unknown", mojibake},
        {"json without charset is byte for byte", cafeUtf8, "application/json", mojibake},
        {"no Content-Type at all", cafeUtf8, "", mojibake},
        {"NUL and 0xFF survive", QByteArray("\0\xFF", 2), "application/octet-stream",
         QString(QChar(0)) + QChar(0xFF)},

        // Declared by the document.
        {"byte order mark of an html answer", "\xEF\xBB\xBF" + cafeUtf8, "text/html", cafe},
        {"utf-16le byte order mark", QByteArray("\xFF\xFEh\0i\0", 6), "text/html", u"hi"_qs},
        {"meta charset", metaUtf8, "text/html",
         u8("<html><head><meta charset=\"utf-8\"></head><body>caf\xC3\xA9")},
        {"meta http-equiv content",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset='utf-8'\">" + cafeUtf8, "text/html",
         u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset='utf-8'\">"_qs + cafe},
        {"meta unquoted, in capitals", "<META CHARSET=UTF-8>" + cafeUtf8, "text/html",
         u"<META CHARSET=UTF-8>"_qs + cafe},
        {"header charset wins over meta", metaUtf8, "text/html; charset=iso-8859-1",
         u8("<html><head><meta charset=\"utf-8\"></head><body>caf\xC3\x83\xC2\xA9")},
        {"meta stands in for an unsupported header charset", metaUtf8, "text/html; charset=bogus",
         u8("<html><head><meta charset=\"utf-8\"></head><body>caf\xC3\xA9")},
        {"meta after the first 1024 bytes does not count", padding + metaUtf8, "text/html",
         QString::fromLatin1(padding + metaUtf8)},
        {"commented-out meta does not count", "<!-- <meta charset=utf-8> -->" + cafeUtf8, "text/html",
         u"<!-- <meta charset=utf-8> -->"_qs + mojibake},
        {"meta claiming utf-16 is read as utf-8", "<meta charset=utf-16>" + cafeUtf8, "text/html",
         u"<meta charset=utf-16>"_qs + cafe},
        {"meta in a plain-text answer is text", "<meta charset=utf-8>" + cafeUtf8, "text/plain",
         u"<meta charset=utf-8>"_qs + mojibake},
        {"xml declaration", "<?xml version=\"1.0\" encoding='UTF-8'?><a>" + cafeUtf8 + "</a>",
         "application/rss+xml", u"<?xml version=\"1.0\" encoding='UTF-8'?><a>"_qs + cafe + u"</a>"_qs},
        {"xhtml meta", "<html><meta charset=utf-8/>" + cafeUtf8, "application/xhtml+xml",
         u"<html><meta charset=utf-8/>"_qs + cafe},
    };
    const bool haveIcu = QStringDecoder("GBK").isValid();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.needsIcu && !haveIcu)
            continue;
        EXPECT_EQ(DecodeBody(row.body, row.contentType), row.text);
    }
}

} // namespace
