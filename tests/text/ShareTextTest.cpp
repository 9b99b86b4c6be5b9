/*
 * Checks how web addresses are found in text pasted from a share button, through two functions
 * that must agree. FirstAddress returns one address or an empty string, and AddressesIn returns
 * the distinct ones in the order they appear. The first table fixes where an address starts and
 * ends, the second what counts as a further address, and its test also compares FirstAddress with
 * the head of the list.
 */
#include "text/ShareText.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/ShareSample.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

using test::ShareLink;
using test::ShareText;

struct AddressRow {
    const char* name;
    QString text;
    QString address; // empty: none
};

const AddressRow AddressRows[] = {
    {.name = "bare link", .text = ShareLink, .address = ShareLink},
    {.name = "share text with Chinese around it", .text = ShareText, .address = ShareLink},
    {.name = "CJK right after the address",
     .text = u"看看"_qs + ShareLink + u"复制此链接，打开抖音"_qs,
     .address = ShareLink},
    {.name = "full-width comma right after", .text = ShareLink + u"，打开"_qs, .address = ShareLink},
    {.name = "full-width brackets around", .text = u"【"_qs + ShareLink + u"】"_qs, .address = ShareLink},
    {.name = "ideographic space after", .text = ShareLink + QChar(0x3000) + u"x"_qs, .address = ShareLink},
    {.name = "no-break space after", .text = ShareLink + QChar(0x00A0) + u"x"_qs, .address = ShareLink},
    {.name = "tab and line break end it", .text = u"a\t"_qs + ShareLink + u"\nnext"_qs, .address = ShareLink},
    {.name = "sentence full stop is not part of it",
     .text = u"see "_qs + ShareLink + u"."_qs,
     .address = ShareLink},
    {.name = "closing parenthesis it did not open",
     .text = u"(see "_qs + ShareLink + u")"_qs,
     .address = ShareLink},
    {.name = "parentheses inside are kept",
     .text = u"https://a.example/x_(y)/ z"_qs,
     .address = u"https://a.example/x_(y)/"_qs},
    {.name = "query and fragment kept",
     .text = u"→https://a.example/p?q=1&r=2#f 后"_qs,
     .address = u"https://a.example/p?q=1&r=2#f"_qs},
    {.name = "percent escapes kept",
     .text = u"https://a.example/%E4%B8%AD/"_qs,
     .address = u"https://a.example/%E4%B8%AD/"_qs},
    {.name = "quotes end it", .text = u"\"https://a.example/x\""_qs, .address = u"https://a.example/x"_qs},
    {.name = "angle brackets end it",
     .text = u"<https://a.example/x>"_qs,
     .address = u"https://a.example/x"_qs},
    {.name = "plain http", .text = u"链接 http://a.example/1 完"_qs, .address = u"http://a.example/1"_qs},
    {.name = "scheme in capitals", .text = u"HTTPS://A.example/1"_qs, .address = u"HTTPS://A.example/1"_qs},
    {.name = "first of two addresses",
     .text = u"https://a.example/1 https://b.example/2"_qs,
     .address = u"https://a.example/1"_qs},
    {.name = "http before https in the text",
     .text = u"http://a.example/1 https://b.example/2"_qs,
     .address = u"http://a.example/1"_qs},
    {.name = "scheme alone is skipped for a later address",
     .text = u"https:// 然后 https://b.example/2"_qs,
     .address = u"https://b.example/2"_qs},
    {.name = "no address in Chinese text",
     .text = u"7.43 复制打开抖音，看看【小明的作品】"_qs,
     .address = {}},
    {.name = "domain without scheme", .text = u"v.douyin.com/iRNBho6u/"_qs, .address = {}},
    {.name = "other scheme", .text = u"ftp://a.example/x"_qs, .address = {}},
    {.name = "scheme alone", .text = u"https://"_qs, .address = {}},
    {.name = "scheme with punctuation only", .text = u"https://.,"_qs, .address = {}},
    {.name = "empty", .text = {}, .address = {}},
};

class FirstAddressTest : public testing::TestWithParam<AddressRow> {};

TEST_P(FirstAddressTest, TakesTheFirstAddressOnce) {
    const AddressRow& row = GetParam();
    // A row without an address expects an empty string here, and the second call below then also
    // covers empty input.
    EXPECT_EQ(FirstAddress(row.text), row.address);
    // The command line takes the address out and the job takes it out again: the second time
    // must change nothing.
    EXPECT_EQ(FirstAddress(row.address), row.address);
}

INSTANTIATE_TEST_SUITE_P(Rows, FirstAddressTest, testing::ValuesIn(AddressRows), mirelo::test::RowName{});

// Every address of a text: the command line warns when a share text holds more than one.
struct AddressesRow {
    const char* name;
    QString text;
    QStringList addresses;
};

const AddressesRow AddressesRows[] = {
    {.name = "a share text holds one", .text = ShareText, .addresses = {ShareLink}},
    {.name = "two in their order",
     .text = u"看看 https://b.example/2 和 http://a.example/1。"_qs,
     .addresses = {u"https://b.example/2"_qs, u"http://a.example/1"_qs}},
    {.name = "the same one twice counts once",
     .text = ShareLink + u" 复制此链接 "_qs + ShareLink,
     .addresses = {ShareLink}},
    {.name = "an address in another's query is part of it",
     .text = u"https://a.example/r?next=https://b.example/2 完"_qs,
     .addresses = {u"https://a.example/r?next=https://b.example/2"_qs}},
    {.name = "a scheme alone is none",
     .text = u"https:// 然后 https://b.example/2"_qs,
     .addresses = {u"https://b.example/2"_qs}},
    {.name = "none", .text = u"复制打开抖音"_qs, .addresses = {}},
};

class AddressesInTest : public testing::TestWithParam<AddressesRow> {};

// An address that appears twice must not look like two different ones, as the number of entries
// decides whether the user is warned.
TEST_P(AddressesInTest, ListsEachAddressOnce) {
    const AddressesRow& row = GetParam();
    EXPECT_EQ(AddressesIn(row.text), row.addresses);
    // With an empty list value(0) gives a default QString instead of reading out of range, so the
    // row without addresses also checks that FirstAddress finds none.
    EXPECT_EQ(FirstAddress(row.text), row.addresses.value(0));
}

INSTANTIATE_TEST_SUITE_P(Rows, AddressesInTest, testing::ValuesIn(AddressesRows), mirelo::test::RowName{});

} // namespace
