#include "save/ItemId.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

struct IdRow {
    const char* name;
    QString id;
    bool fits;
    QString reason = {}; // part of the reason for an id that does not fit
};

const IdRow IdRows[] = {
    {.name = "a real id of 19 digits", .id = u"6843223155354668813"_qs, .fits = true},
    {.name = "letters digits underscore and hyphen", .id = u"aZ09_-x"_qs, .fits = true},
    {.name = "one character", .id = u"7"_qs, .fits = true},
    {.name = "64 characters", .id = QString(64, u'9'), .fits = true},
    {.name = "65 characters", .id = QString(65, u'9'), .fits = false, .reason = u"65 characters long"_qs},
    {.name = "300 digits shortened in the reason",
     .id = QString(300, u'7'),
     .fits = false,
     .reason = u"\""_qs + QString(32, u'7') + u"\"… is 300 characters long; a file name takes at most 64"_qs},
    {.name = "empty", .id = QString(), .fits = false, .reason = u"aweme_id) is empty"_qs},
    {.name = "dot dot", .id = u".."_qs, .fits = false, .reason = u"\"..\" is no plain file name"_qs},
    {.name = "dot", .id = u"."_qs, .fits = false, .reason = u"\".\""_qs},
    {.name = "hidden file", .id = u".mp4"_qs, .fits = false, .reason = u"\".mp4\""_qs},
    {.name = "climbs out",
     .id = u"../6843223155354668813"_qs,
     .fits = false,
     .reason = u"\"../6843223155354668813\""_qs},
    {.name = "backslash", .id = u"a\\b"_qs, .fits = false, .reason = u"\"a\\b\""_qs},
    {.name = "drive letter", .id = u"C:x"_qs, .fits = false, .reason = u"\"C:x\""_qs},
    {.name = "line breaks and escape shown escaped",
     .id = u"a\n..\n\x1b[31mb"_qs,
     .fits = false,
     .reason = u"\"a\\n..\\n\\x1b[31mb\""_qs},
    {.name = "NUL", .id = QString::fromUtf16(u"a\0b", 3), .fits = false, .reason = u"\"a\\x00b\""_qs},
    {.name = "space", .id = u"a b"_qs, .fits = false, .reason = u"\"a b\""_qs},
    {.name = "full-width digits", .id = u"６８４"_qs, .fits = false, .reason = u"\"６８４\""_qs},
    {.name = "Arabic-Indic digits", .id = u"١٢٣"_qs, .fits = false, .reason = u"\"١٢٣\""_qs},
    {.name = "a placeholder is shown not filled", .id = u"%1%2"_qs, .fits = false, .reason = u"\"%1%2\""_qs},
};

class ItemIdRows : public testing::TestWithParam<IdRow> {};

TEST_P(ItemIdRows, FitsAFileNameOrSaysWhyNot) {
    const IdRow& row = GetParam();
    EXPECT_EQ(ItemIdFits(row.id), row.fits);
    QString reason;
    EXPECT_EQ(ItemIdFits(row.id, &reason), row.fits);
    EXPECT_EQ(reason.isEmpty(), row.fits) << reason.toStdString();
    EXPECT_TRUE(reason.contains(row.reason)) << reason.toStdString();
    for (const QChar c : reason)
        EXPECT_GE(c.unicode(), 0x20) << reason.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, ItemIdRows, testing::ValuesIn(IdRows), mirelo::test::RowName{});

// Where a share link's redirects end, and the item id taken from it.
struct AddressRow {
    const char* name;
    QString address;
    QString id;
};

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
