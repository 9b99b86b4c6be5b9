#include "save/NameClaims.h"

#include "save/ItemMark.h"
#include "save/OutputFolder.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

// The name a video goes to when the host's name may be another item's, decided from the marks in the
// folder and from what the other jobs of the run took.
namespace mirelo::test {
namespace {

const QString Id = u"6843223155354668813"_qs;
const QByteArray OtherId = "7000000000000000001";

// What stands at a name before the choice ("NAME" stands for the name, "TAGGED" for "NAME [Id]").
struct Standing {
    QString name;
    enum { Unmarked, MarkedThis, MarkedOther, MarkedTooLong, Link, Folder } kind;
};

struct ChoiceRow {
    const char* name;
    QList<Standing> folder;
    bool nameHoldsId;
    bool otherItemClaimed = false; // another item of the run took NAME
    bool nullId = false;
    std::optional<QString> chosen; // none: no name is left
    bool ours = false;
};

const ChoiceRow ChoiceRows[] = {
    {.name = "free name", .folder = {}, .nameHoldsId = false, .chosen = u"NAME"_qs},
    {.name = "this item's mark",
     .folder = {{u"NAME"_qs, Standing::MarkedThis}},
     .nameHoldsId = false,
     .chosen = u"NAME"_qs,
     .ours = true},
    {.name = "another item's mark",
     .folder = {{u"NAME"_qs, Standing::MarkedOther}},
     .nameHoldsId = true,
     .chosen = u"TAGGED"_qs},
    {.name = "a mark too long for an id",
     .folder = {{u"NAME"_qs, Standing::MarkedTooLong}},
     .nameHoldsId = true,
     .chosen = u"TAGGED"_qs},
    {.name = "unmarked at a name without the id",
     .folder = {{u"NAME"_qs, Standing::Unmarked}},
     .nameHoldsId = false,
     .chosen = u"TAGGED"_qs},
    {.name = "unmarked at a name with the id",
     .folder = {{u"NAME"_qs, Standing::Unmarked}},
     .nameHoldsId = true,
     .chosen = u"NAME"_qs,
     .ours = true},
    {.name = "unmarked at the tagged name is this item's",
     .folder = {{u"NAME"_qs, Standing::MarkedOther}, {u"TAGGED"_qs, Standing::Unmarked}},
     .nameHoldsId = false,
     .chosen = u"TAGGED"_qs,
     .ours = true},
    {.name = "claimed by another item of the run",
     .folder = {},
     .nameHoldsId = true,
     .otherItemClaimed = true,
     .chosen = u"TAGGED"_qs},
    {.name = "both names another item's",
     .folder = {{u"NAME"_qs, Standing::MarkedOther}, {u"TAGGED"_qs, Standing::MarkedOther}},
     .nameHoldsId = true,
     .chosen = std::nullopt},
    // The save refuses a link or a folder at its name, and says so; the name is not passed over.
    {.name = "link at the name left to the save",
     .folder = {{u"NAME"_qs, Standing::Link}},
     .nameHoldsId = false,
     .chosen = u"NAME"_qs},
    {.name = "folder at the name left to the save",
     .folder = {{u"NAME"_qs, Standing::Folder}},
     .nameHoldsId = false,
     .chosen = u"NAME"_qs},
    // The text of a null id names no item: no mark is ever this item's, an unmarked name of it is.
    {.name = "null id and a file marked null",
     .folder = {{u"NAME"_qs, Standing::MarkedThis}},
     .nameHoldsId = true,
     .nullId = true,
     .chosen = u"TAGGED"_qs},
    {.name = "null id and an unmarked file",
     .folder = {{u"NAME"_qs, Standing::Unmarked}},
     .nameHoldsId = true,
     .nullId = true,
     .chosen = u"NAME"_qs,
     .ours = true},
};

class NameChoiceTest : public testing::TestWithParam<ChoiceRow> {};

TEST_P(NameChoiceTest, NeverTakesAnotherItemsName) {
    const ChoiceRow& row = GetParam();
    QTemporaryDir temp;
    const QString name = u"小雨 #vlog"_qs;
    const ItemFields item{
        .id = row.nullId ? u"null"_qs : Id, .desc = {}, .author = {}, .created = 0, .nullId = row.nullId};
    const auto spell = [&](const QString& placeholder) {
        return placeholder == u"NAME"_qs ? name : WithIdTag(name, item.id);
    };
    for (const Standing& standing : row.folder) {
        const QString path = temp.filePath(spell(standing.name) + u".mp4"_qs);
        switch (standing.kind) {
        case Standing::Link:
            ASSERT_TRUE(QFile::link(temp.filePath(u"elsewhere"_qs), path));
            continue;
        case Standing::Folder:
            ASSERT_TRUE(QDir().mkpath(path));
            continue;
        default:
            WriteBytes(path, "earlier");
        }
        if (standing.kind == Standing::MarkedThis)
            SetItemMark(path, item.id.toLatin1());
        else if (standing.kind == Standing::MarkedOther)
            SetItemMark(path, OtherId);
        else if (standing.kind == Standing::MarkedTooLong)
            SetItemMark(path, Id.toLatin1().repeated(5));
    }
    NameClaims claims;
    const std::shared_ptr<OutputFolder> folder = OutputFolder::Open(temp.path());
    ASSERT_TRUE(folder);
    if (row.otherItemClaimed) {
        const ItemFields other{.id = QString::fromLatin1(OtherId), .desc = {}, .author = {}, .created = 0};
        ASSERT_EQ(claims.Choose(folder->Fd(), name, other, row.nameHoldsId).value_or(NameChoice{}).name,
                  name);
    }

    QString error;
    const std::optional<NameChoice> choice = claims.Choose(folder->Fd(), name, item, row.nameHoldsId, &error);
    ASSERT_EQ(choice.has_value(), row.chosen.has_value()) << error.toStdString();
    if (!choice) {
        EXPECT_TRUE(error.contains(WithIdTag(name, item.id) + u".mp4"_qs)) << error.toStdString();
        return;
    }
    EXPECT_EQ(choice->name, spell(*row.chosen));
    EXPECT_EQ(choice->ours, row.ours);
    // Taken now: another item asking for the same name goes elsewhere.
    const ItemFields third{.id = u"7000000000000000002"_qs, .desc = {}, .author = {}, .created = 0};
    const std::optional<NameChoice> after = claims.Choose(folder->Fd(), choice->name, third, true);
    EXPECT_TRUE(!after || after->name != choice->name);
}

INSTANTIATE_TEST_SUITE_P(Rows, NameChoiceTest, testing::ValuesIn(ChoiceRows), RowName{});

TEST(NameClaims, ANameGivenUpIsFreeAgainOnlyWhenEveryJobOfItsItemGaveItUp) {
    QTemporaryDir temp;
    const std::shared_ptr<OutputFolder> folder = OutputFolder::Open(temp.path());
    ASSERT_TRUE(folder);
    const ItemFields item{.id = Id, .desc = {}, .author = {}, .created = 0};
    const ItemFields other{.id = QString::fromLatin1(OtherId), .desc = {}, .author = {}, .created = 0};
    NameClaims claims;
    // The same link twice in one run: two jobs of one item share its name.
    ASSERT_EQ(claims.Choose(folder->Fd(), u"n"_qs, item, false)->name, u"n"_qs);
    ASSERT_EQ(claims.Choose(folder->Fd(), u"n"_qs, item, false)->name, u"n"_qs);
    claims.Release(u"n"_qs, item.id);
    EXPECT_EQ(claims.Choose(folder->Fd(), u"n"_qs, other, false)->name, WithIdTag(u"n"_qs, other.id));
    claims.Release(u"n"_qs, other.id); // not its name: changes nothing
    claims.Release(u"n"_qs, item.id);
    EXPECT_EQ(claims.Choose(folder->Fd(), u"n"_qs, other, false)->name, u"n"_qs);
}

TEST(ItemMark, WrittenOnTheOpenFileAndReadWithoutFollowingLinks) {
    QTemporaryDir temp;
    const QString path = WriteBytes(temp.filePath(u"v.mp4"_qs), "video");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WriteItemMark(fd, Id)) << "the test folder's file system keeps no extended attributes";
    ::close(fd);
    EXPECT_EQ(ItemMarkOf(path), Id.toLatin1());
    ASSERT_TRUE(QFile::link(path, temp.filePath(u"link.mp4"_qs)));
    const std::shared_ptr<OutputFolder> folder = OutputFolder::Open(temp.path());
    ASSERT_TRUE(folder);
    EXPECT_EQ(ReadItemMark(folder->Fd(), "v.mp4"), Id);
    EXPECT_EQ(ReadItemMark(folder->Fd(), "link.mp4"), std::nullopt);
    EXPECT_EQ(ReadItemMark(folder->Fd(), "missing.mp4"), std::nullopt);
}

} // namespace
} // namespace mirelo::test
