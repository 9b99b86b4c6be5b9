/*
 * Feeds the same ids to IsSafeItemId() and ItemIdProblem() and demands that they agree: an id is
 * safe exactly when no reason is given. The reasons must quote a bad id in a form that can be
 * printed, so control characters appear escaped and long ids shortened.
 */
#include "job/ItemId.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using namespace mirelo;

namespace {

struct IdRow {
    const char* label;
    QString id;
    bool safe;
    // Stays empty for safe ids. contains() is true for an empty string, so for those rows the
    // isEmpty() check alone proves that no reason was given.
    QString reason = {}; // part of the reason for an unsafe id
};

TEST(ItemId, Table) {
    // The longest id accepted has 64 characters; of the 300 digits only the first 32 are quoted.
    // The NUL row passes its length of 3, since otherwise the string would end after "a".
    const IdRow rows[] = {
        {"a real id: 19 digits", u"6843223155354668813"_qs, true},
        {"letters, digits, _ and -", u"aZ09_-x"_qs, true},
        {"one character", u"7"_qs, true},
        {"64 characters", QString(64, u'9'), true},
        {"65 characters", QString(65, u'9'), false, u"65 characters long"_qs},
        {"300 digits, shortened in the reason", QString(300, u'7'), false,
         u"\""_qs + QString(32, u'7') + u"\"… is 300 characters long; a file name takes at most 64"_qs},
        {"empty", QString(), false, u"aweme_id) is empty"_qs},
        {"..", u".."_qs, false, u"\"..\" is no plain file name"_qs},
        {".", u"."_qs, false, u"\".\""_qs},
        {"hidden file", u".mp4"_qs, false, u"\".mp4\""_qs},
        {"climbs out", u"../6843223155354668813"_qs, false, u"\"../6843223155354668813\""_qs},
        {"backslash", u"a\\b"_qs, false, u"\"a\\b\""_qs},
        {"drive letter", u"C:x"_qs, false, u"\"C:x\""_qs},
        {"line breaks and escape, shown escaped", u"a\n..\n\x1b[31mb"_qs, false,
         u"\"a\\n..\\n\\x1b[31mb\""_qs},
        {"NUL", QString::fromUtf16(u"a\0b", 3), false, u"\"a\\x00b\""_qs},
        {"space", u"a b"_qs, false, u"\"a b\""_qs},
        {"full-width digits", u"６８４"_qs, false, u"\"６８４\""_qs},
        {"Arabic-Indic digits", u"١٢٣"_qs, false, u"\"١٢٣\""_qs},
        {"a placeholder is shown, not filled", u"%1%2"_qs, false, u"\"%1%2\""_qs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(IsSafeItemId(row.id), row.safe);
        const QString reason = ItemIdProblem(row.id);
        EXPECT_EQ(reason.isEmpty(), row.safe) << reason.toStdString();
        EXPECT_TRUE(reason.contains(row.reason)) << reason.toStdString();
        for (const QChar c : reason)
            EXPECT_GE(c.unicode(), 0x20) << reason.toStdString();
    }
}

} // namespace
