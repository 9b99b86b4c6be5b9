#include "text/ShareText.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

const QString Link = u"https://v.douyin.com/iRNBho6u/"_qs;
// A share text as the phone app copies it: the address between Chinese sentences and codes.
const QString ShareText =
    u"7.43 复制打开抖音，看看【小明的作品】今天的晚霞 # 日落 "_qs + Link + u" 09/08 xXa:/ Q@K.wF"_qs;

struct AddressRow {
    const char* label;
    QString text;
    QString address; // empty: none
};

TEST(FirstAddress, Table) {
    const AddressRow rows[] = {
        {"bare link", Link, Link},
        {"share text with Chinese around it", ShareText, Link},
        {"CJK right after the address", u"看看"_qs + Link + u"复制此链接，打开抖音"_qs, Link},
        {"full-width comma right after", Link + u"，打开"_qs, Link},
        {"full-width brackets around", u"【"_qs + Link + u"】"_qs, Link},
        {"ideographic space after", Link + QChar(0x3000) + u"x"_qs, Link},
        {"no-break space after", Link + QChar(0x00A0) + u"x"_qs, Link},
        {"tab and line break end it", u"a\t"_qs + Link + u"\nnext"_qs, Link},
        {"sentence full stop is not part of it", u"see "_qs + Link + u"."_qs, Link},
        {"closing parenthesis it did not open", u"(see "_qs + Link + u")"_qs, Link},
        {"parentheses inside are kept", u"https://a.example/x_(y)/ z"_qs, u"https://a.example/x_(y)/"_qs},
        {"query and fragment kept", u"→https://a.example/p?q=1&r=2#f 后"_qs,
         u"https://a.example/p?q=1&r=2#f"_qs},
        {"percent escapes kept", u"https://a.example/%E4%B8%AD/"_qs, u"https://a.example/%E4%B8%AD/"_qs},
        {"quotes end it", u"\"https://a.example/x\""_qs, u"https://a.example/x"_qs},
        {"angle brackets end it", u"<https://a.example/x>"_qs, u"https://a.example/x"_qs},
        {"plain http", u"链接 http://a.example/1 完"_qs, u"http://a.example/1"_qs},
        {"scheme in capitals", u"HTTPS://A.example/1"_qs, u"HTTPS://A.example/1"_qs},
        {"first of two addresses", u"https://a.example/1 https://b.example/2"_qs, u"https://a.example/1"_qs},
        {"http before https in the text", u"http://a.example/1 https://b.example/2"_qs,
         u"http://a.example/1"_qs},
        {"scheme alone is skipped for a later address", u"https:// 然后 https://b.example/2"_qs,
         u"https://b.example/2"_qs},
        {"no address in Chinese text", u"7.43 复制打开抖音，看看【小明的作品】"_qs, {}},
        {"domain without scheme", u"v.douyin.com/iRNBho6u/"_qs, {}},
        {"other scheme", u"ftp://a.example/x"_qs, {}},
        {"scheme alone", u"https://"_qs, {}},
        {"scheme with punctuation only", u"https://.,"_qs, {}},
        {"empty", {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(FirstAddress(row.text), row.address);
        // The command line takes the address out and the job takes it out again: the second time
        // must change nothing.
        EXPECT_EQ(FirstAddress(row.address), row.address);
    }
}

} // namespace
