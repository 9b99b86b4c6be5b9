#include "text/EscapeControl.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

struct EscapeRow {
    const char* label;
    QString text;
    QString escaped;
};

TEST(EscapeControl, Table) {
    const EscapeRow rows[] = {
        {"plain ASCII stays", u"6843223155354668813"_qs, u"6843223155354668813"_qs},
        {"Chinese and emoji stay", u"小雨的作品 🌧"_qs, u"小雨的作品 🌧"_qs},
        {"backslashes and separators of a path stay", u"C:\\videos\\a b/c.mp4"_qs,
         u"C:\\videos\\a b/c.mp4"_qs},
        {"line break, return and tab by name", u"a\nb\rc\td"_qs, u"a\\nb\\rc\\td"_qs},
        {"an escape sequence loses its ESC", u"\x1b[31mred\x1b[0m"_qs, u"\\x1b[31mred\\x1b[0m"_qs},
        {"NUL and bell", QString::fromUtf16(u"a\0b\ac", 5), u"a\\x00b\\x07c"_qs},
        {"DEL", u"a\x7f"_qs, u"a\\x7f"_qs},
        {"C1 CSI, a one-unit escape", u"\u009b2J"_qs, u"\\x9b2J"_qs},
        {"C1 next line", u"a\u0085b"_qs, u"a\\x85b"_qs},
        {"line and paragraph separators", u"a\u2028b\u2029c"_qs, u"a\\u2028b\\u2029c"_qs},
        {"right-to-left override", u"evil\u202Egpj.mp4"_qs, u"evil\\u202egpj.mp4"_qs},
        {"bidi isolate and marks", u"\u2066x\u2069\u200F\u061C"_qs, u"\\u2066x\\u2069\\u200f\\u061c"_qs},
        {"no-break and ideographic space stay", u"a\u00A0b\u3000c"_qs, u"a\u00A0b\u3000c"_qs},
        {"empty", QString(), QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const QString escaped = EscapeControl(row.text);
        EXPECT_EQ(escaped, row.escaped);
        // Escaping what is escaped already changes nothing: no layer of the program doubles a backslash.
        EXPECT_EQ(EscapeControl(escaped), escaped);
        for (const QChar c : escaped)
            EXPECT_FALSE(IsEscapedControl(c.unicode())) << "U+" << std::hex << unsigned{c.unicode()};
    }
}

} // namespace
