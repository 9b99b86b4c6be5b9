/*
 * Runs ItemIdFits over a table of ids to pin down which ones may become part of a file name. The
 * accepted rows hold 1 to 64 ASCII letters, digits, underscores or hyphens; the refused ones are
 * too long, empty, or contain dots, separators, spaces, control characters or digits of other
 * scripts. One test takes each row and asks both with and without a reason, so the two forms must
 * give the same answer.
 */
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

// The rows of 64 and 65 characters sit on either side of the limit. For 300 digits the reason
// quotes only the first 32 but still gives the full length. The NUL row passes its length of 3
// explicitly, since fromUtf16 would otherwise stop at the NUL and test just "a".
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
    {.name = "empty", .id = QString(), .fits = false, .reason = u"item id is empty"_qs},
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
    // Every string contains the empty one, so for ids that fit this line proves nothing and the
    // isEmpty check above does the work.
    EXPECT_TRUE(reason.contains(row.reason)) << reason.toStdString();
    // Control characters of the id must appear escaped, so that a line feed cannot split the
    // message.
    for (const QChar c : reason)
        EXPECT_GE(c.unicode(), 0x20) << reason.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, ItemIdRows, testing::ValuesIn(IdRows), mirelo::test::RowName{});

} // namespace
