/*
 * Runs a table of addresses through ItemIdOfAddress() and compares the id that comes back. The
 * rows settle two things: which path marker wins when an address holds several, and how exactly a
 * marker must be spelled. Each row becomes a test of its own through the parameterised suite, so
 * one failing address does not hide the others.
 */
#include "job/ItemIdOfAddress.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

// Where a share link's redirects end, and the item id taken from it.
struct AddressRow {
    const char* name;
    QString address;
    // Empty when the address names no item. QString compares null and empty as equal, so either
    // result passes.
    QString id;
};

// The markers are tried in a fixed order, not by position: "/share/note/2/?from=/video/1/" gives
// "1" because "/video/" is looked for first, even in the query. Once "/video/" is found there is
// no falling back: with "?from=/video/1" the closing slash is missing and the result is empty, not
// the note's "2".
const AddressRow AddressRows[] = {
    {.name = "video share address",
     .address =
         u"https://www.iesdouyin.com/share/video/7301234567890123456/?region=CN&mid=7301234500000000001"
         u"&u_code=0&did=MS4wLjABAAAA&with_sec_did=1&titleType=title&from_ssr=1"_qs,
     .id = u"7301234567890123456"_qs},
    {.name = "image post share address",
     .address = u"https://www.iesdouyin.com/share/note/7301234567890123457/?region=CN&mid=7301234500000000002"
                u"&u_code=0&did=MS4wLjABAAAA&with_sec_did=1&titleType=title&schema_type=37&from_ssr=1"_qs,
     .id = u"7301234567890123457"_qs},
    {.name = "slides share address",
     .address = u"https://www.iesdouyin.com/share/slides/7301234567890123458/?region=CN"_qs,
     .id = u"7301234567890123458"_qs},
    {.name = "video before note",
     .address = u"https://www.iesdouyin.com/share/video/1/?from=/note/2/"_qs,
     .id = u"1"_qs},
    {.name = "video wherever it stands, as always",
     .address = u"https://www.iesdouyin.com/share/note/2/?from=/video/1/"_qs,
     .id = u"1"_qs},
    {.name = "video without a slash after it names none",
     .address = u"https://www.iesdouyin.com/share/note/2/?from=/video/1"_qs,
     .id = {}},
    {.name = "note before slides",
     .address = u"https://www.iesdouyin.com/share/note/2/?from=/slides/3/"_qs,
     .id = u"2"_qs},
    {.name = "note without a slash after it",
     .address = u"https://www.iesdouyin.com/share/note/7301234567890123457"_qs,
     .id = {}},
    {.name = "empty segment", .address = u"https://www.iesdouyin.com/share/note//"_qs, .id = {}},
    {.name = "other letter case", .address = u"https://www.iesdouyin.com/share/Note/2/"_qs, .id = {}},
    {.name = "notes is no note", .address = u"https://www.iesdouyin.com/share/notes/2/"_qs, .id = {}},
    {.name = "a user's page", .address = u"https://www.douyin.com/user/MS4wLjABAAAA/"_qs, .id = {}},
    {.name = "no address", .address = {}, .id = {}},
};

class ItemIdAddresses : public testing::TestWithParam<AddressRow> {};

TEST_P(ItemIdAddresses, CutFromVideoThenNoteThenSlides) {
    EXPECT_EQ(ItemIdOfAddress(GetParam().address), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Rows, ItemIdAddresses, testing::ValuesIn(AddressRows), mirelo::test::RowName{});

} // namespace
