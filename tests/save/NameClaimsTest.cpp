#include "save/NameClaims.h"

#include "save/ItemMark.h"
#include "save/OutputFolder.h"
#include "save/PartRecord.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"
#include "support/VideoBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/xattr.h>
#include <unistd.h>

// The name an item's files go to when the host's name may be another item's, decided from the marks and
// the part records in the folder, for every name the item's files may take, and from what the other jobs
// of the run took.
namespace mirelo::test {
namespace {

const QString Id = u"6843223155354668813"_qs;
const QByteArray OtherId = "7000000000000000001";

// What an item may write after its NAME: a video with its cover, and a post of one piece (an image named
// by its bytes, a live photo's clip beside it).
const ClaimEndings VideoEndings{
    .files = {u".mp4"_qs, u".cover.jpg"_qs, u".cover.png"_qs, u".cover.webp"_qs, u".cover.heic"_qs},
    .parts = {u".mp4"_qs, u".cover"_qs}};
const ClaimEndings PostEndings{
    .files = {u"_01.jpg"_qs, u"_01.png"_qs, u"_01.webp"_qs, u"_01.heic"_qs, u"_01.mp4"_qs},
    .parts = {u"_01"_qs, u"_01.mp4"_qs}};

// What stands in the folder before the choice. `file` starts with NAME (the host's name), TAGGED ("NAME
// [Id]", or "NAME [2]" for a null id) or ".NAME" (a part).
struct Standing {
    QString file;
    enum Kind {
        Unmarked,
        MarkedThis,
        MarkedOther,
        MarkedTooLong,
        Link,
        Folder,
        PartOfThis,          // its record names this item and this file
        PartOfThisFrom12,    // this item's, as release 1.2 recorded it: no file named
        PartOfOther,         // another item's resumable download
        PartOfThisOtherFile, // this item's, but for another file
        PartUnrecorded,      // bytes nobody recorded
        PartEmpty,           // created, nothing written, no record
    } kind;
};

struct ChoiceRow {
    const char* name;
    QList<Standing> folder;
    bool nameHoldsId;
    ClaimEndings endings = VideoEndings;
    QString otherItemClaimed = {}; // another item of the run took these files' name
    bool nullId = false;
    bool separateNulls = true;     // with a null id: its unmarked files are not its own (the command line)
    std::optional<QString> chosen; // NAME or TAGGED; none: no name is left
};

const ChoiceRow ChoiceRows[] = {
    {.name = "free name", .folder = {}, .nameHoldsId = false, .chosen = u"NAME"_qs},
    {.name = "this item's mark",
     .folder = {{u"NAME.mp4"_qs, Standing::MarkedThis}},
     .nameHoldsId = false,
     .chosen = u"NAME"_qs},
    {.name = "another item's mark",
     .folder = {{u"NAME.mp4"_qs, Standing::MarkedOther}},
     .nameHoldsId = true,
     .chosen = u"TAGGED"_qs},
    {.name = "a mark too long for an id",
     .folder = {{u"NAME.mp4"_qs, Standing::MarkedTooLong}},
     .nameHoldsId = true,
     .chosen = u"TAGGED"_qs},
    {.name = "unmarked at a name without the id",
     .folder = {{u"NAME.mp4"_qs, Standing::Unmarked}},
     .nameHoldsId = false,
     .chosen = u"TAGGED"_qs},
    {.name = "unmarked at a name with the id",
     .folder = {{u"NAME.mp4"_qs, Standing::Unmarked}},
     .nameHoldsId = true,
     .chosen = u"NAME"_qs},
    {.name = "unmarked at the tagged name is this item's",
     .folder = {{u"NAME.mp4"_qs, Standing::MarkedOther}, {u"TAGGED.mp4"_qs, Standing::Unmarked}},
     .nameHoldsId = false,
     .chosen = u"TAGGED"_qs},
    {.name = "claimed by another item of the run",
     .folder = {},
     .nameHoldsId = true,
     .otherItemClaimed = u"NAME.mp4"_qs,
     .chosen = u"TAGGED"_qs},
    {.name = "both names another item's",
     .folder = {{u"NAME.mp4"_qs, Standing::MarkedOther}, {u"TAGGED.mp4"_qs, Standing::MarkedOther}},
     .nameHoldsId = true,
     .chosen = std::nullopt},
    // The save refuses a link or a folder at its name, and says so; the name is not passed over.
    {.name = "link at the name left to the save",
     .folder = {{u"NAME.mp4"_qs, Standing::Link}},
     .nameHoldsId = false,
     .chosen = u"NAME"_qs},
    {.name = "folder at the name left to the save",
     .folder = {{u"NAME.mp4"_qs, Standing::Folder}},
     .nameHoldsId = false,
     .chosen = u"NAME"_qs},
    // Every name the item will write counts, with every ending its bytes may give it.
    {.name = "another item's cover under any ending",
     .folder = {{u"NAME.cover.webp"_qs, Standing::MarkedOther}},
     .nameHoldsId = true,
     .chosen = u"TAGGED"_qs},
    {.name = "another item's video where the post's clip goes",
     .folder = {{u"NAME_01.mp4"_qs, Standing::MarkedOther}},
     .nameHoldsId = true,
     .endings = PostEndings,
     .chosen = u"TAGGED"_qs},
    {.name = "another item's video beside a post's still image",
     .folder = {{u"NAME_01.mp4"_qs, Standing::Unmarked}},
     .nameHoldsId = false,
     .endings = PostEndings,
     .chosen = u"TAGGED"_qs},
    {.name = "this item's files everywhere",
     .folder = {{u"NAME.mp4"_qs, Standing::MarkedThis}, {u"NAME.cover.jpg"_qs, Standing::MarkedThis}},
     .nameHoldsId = false,
     .chosen = u"NAME"_qs},
    {.name = "another item claimed one of the extras",
     .folder = {},
     .nameHoldsId = true,
     .otherItemClaimed = u"NAME.cover.png"_qs,
     .chosen = u"TAGGED"_qs},
    // A part is a file too: the item takes one only when its record names the item and the file.
    {.name = "this item's part",
     .folder = {{u".NAME.mp4.part"_qs, Standing::PartOfThis}},
     .nameHoldsId = false,
     .chosen = u"NAME"_qs},
    {.name = "this item's part as release 1.2 recorded it",
     .folder = {{u".NAME.mp4.part"_qs, Standing::PartOfThisFrom12}},
     .nameHoldsId = false,
     .chosen = u"NAME"_qs},
    {.name = "another item's download in the clip's part",
     .folder = {{u".NAME_01.mp4.part"_qs, Standing::PartOfOther}},
     .nameHoldsId = true,
     .endings = PostEndings,
     .chosen = u"TAGGED"_qs},
    {.name = "this item's part for another file",
     .folder = {{u".NAME.cover.part"_qs, Standing::PartOfThisOtherFile}},
     .nameHoldsId = true,
     .chosen = u"TAGGED"_qs},
    {.name = "a part with bytes nobody recorded",
     .folder = {{u".NAME.mp4.part"_qs, Standing::PartUnrecorded}},
     .nameHoldsId = true,
     .chosen = u"TAGGED"_qs},
    {.name = "an empty part nobody recorded",
     .folder = {{u".NAME.mp4.part"_qs, Standing::PartEmpty}},
     .nameHoldsId = false,
     .chosen = u"NAME"_qs},
    // The text of a null id names no item: no mark is ever this item's; on the command line no file is,
    // and a later null item takes the next number.
    {.name = "null id and a file marked null",
     .folder = {{u"NAME.mp4"_qs, Standing::MarkedThis}},
     .nameHoldsId = true,
     .nullId = true,
     .chosen = u"TAGGED"_qs},
    {.name = "null id and an unmarked file on the command line",
     .folder = {{u"NAME.mp4"_qs, Standing::Unmarked}},
     .nameHoldsId = true,
     .nullId = true,
     .chosen = u"TAGGED"_qs},
    {.name = "null id and an unmarked file in the window",
     .folder = {{u"NAME.mp4"_qs, Standing::Unmarked}},
     .nameHoldsId = true,
     .nullId = true,
     .separateNulls = false,
     .chosen = u"NAME"_qs},
    {.name = "null id and a part of another null item",
     .folder = {{u".NAME.mp4.part"_qs, Standing::PartOfThis}},
     .nameHoldsId = true,
     .nullId = true,
     .chosen = u"TAGGED"_qs},
};

// Every entry of the folder with its bytes and attributes, to show that choosing touches nothing.
QStringList Snapshot(const QString& dir) {
    QStringList state;
    for (const QFileInfo& entry : QDir(dir).entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        char record[4096];
        const ssize_t size = ::lgetxattr(QFile::encodeName(entry.filePath()).constData(),
                                         PartRecord::Attribute, record, sizeof record);
        state.append(
            entry.fileName() + u' ' + QString::number(entry.size()) + u' ' +
            (entry.isSymLink() ? QString() : QString::fromLatin1(ReadFile(entry.filePath()).toHex())) + u' ' +
            QString::fromUtf8(size > 0 ? QByteArray(record, size) : QByteArray()));
    }
    return state;
}

void SetRecord(const QString& path, const QByteArray& record) {
    if (::setxattr(QFile::encodeName(path).constData(), PartRecord::Attribute, record.constData(),
                   static_cast<size_t>(record.size()), 0) != 0)
        ADD_FAILURE() << "cannot record " << path.toStdString();
}

class NameChoiceTest : public testing::TestWithParam<ChoiceRow> {};

TEST_P(NameChoiceTest, NeverTakesAnotherItemsName) {
    const ChoiceRow& row = GetParam();
    QTemporaryDir temp;
    const QString name = u"小雨 #vlog"_qs;
    const QString itemId = row.nullId ? u"null"_qs : Id;
    const QString tagged = row.nullId ? name + u" [2]"_qs : WithIdTag(name, itemId);
    const auto spell = [&](QString placeholder) {
        if (placeholder.startsWith(u"TAGGED"_qs))
            return tagged + placeholder.mid(6);
        if (placeholder.startsWith(u".NAME"_qs))
            return u'.' + name + placeholder.mid(5);
        return name + placeholder.mid(4);
    };
    for (const Standing& standing : row.folder) {
        const QString file = spell(standing.file);
        const QString path = temp.filePath(file);
        // The name the part is for: without the leading "." and the ".part".
        const QString partFor = file.mid(1).chopped(5);
        switch (standing.kind) {
        case Standing::Link:
            ASSERT_TRUE(QFile::link(temp.filePath(u"elsewhere"_qs), path));
            continue;
        case Standing::Folder:
            ASSERT_TRUE(QDir().mkpath(path));
            continue;
        case Standing::PartEmpty:
            WriteBytes(path, {});
            continue;
        default:
            WriteBytes(path, "earlier");
        }
        switch (standing.kind) {
        case Standing::MarkedThis:
            SetItemMark(path, itemId.toLatin1());
            break;
        case Standing::MarkedOther:
            SetItemMark(path, OtherId);
            break;
        case Standing::MarkedTooLong:
            SetItemMark(path, Id.toLatin1().repeated(5));
            break;
        case Standing::PartOfThis:
            SetRecord(path, PartRecord{itemId, 100, "\"v\"", partFor}.Encode());
            break;
        case Standing::PartOfThisFrom12:
            SetRecord(path, "mirelo-part 1\n" + itemId.toLatin1() + "\n100\n\"v\"");
            break;
        case Standing::PartOfOther:
            SetRecord(path, PartRecord{QString::fromLatin1(OtherId), 100, "\"v\"", partFor}.Encode());
            break;
        case Standing::PartOfThisOtherFile:
            SetRecord(path, PartRecord{itemId, -1, {}, name + u"_01"_qs}.Encode());
            break;
        default:
            break;
        }
    }
    NameClaims claims;
    const std::shared_ptr<OutputFolder> folder = OutputFolder::Open(temp.path());
    ASSERT_TRUE(folder);
    if (!row.otherItemClaimed.isEmpty()) {
        const FileOwner other{
            .itemId = QString::fromLatin1(OtherId), .nullId = false, .unmarkedIsOurs = true};
        const ClaimEndings just{.files = {spell(row.otherItemClaimed).mid(name.size())}, .parts = {}};
        ASSERT_EQ(claims.Choose(folder->Fd(), name, other, just).value_or(NameChoice{}).name, name);
    }
    const QStringList before = Snapshot(temp.path());

    const FileOwner owner{.itemId = itemId,
                          .nullId = row.nullId,
                          .unmarkedIsOurs = row.nameHoldsId && !(row.nullId && row.separateNulls)};
    QString error;
    const std::optional<NameChoice> choice = claims.Choose(folder->Fd(), name, owner, row.endings, &error);

    EXPECT_EQ(Snapshot(temp.path()), before) << "choosing a name touched the folder";
    ASSERT_EQ(choice.has_value(), row.chosen.has_value()) << error.toStdString();
    if (!choice) {
        EXPECT_TRUE(error.contains(tagged + u".mp4"_qs)) << error.toStdString();
        return;
    }
    EXPECT_EQ(choice->name, spell(*row.chosen));
    EXPECT_EQ(choice->owner.itemId, itemId);
    // At the tagged name an unmarked file is this item's: the name holds the id (a null id's number
    // does not).
    const bool unmarkedIsOurs = *row.chosen == u"TAGGED"_qs && !row.nullId ? true : owner.unmarkedIsOurs;
    EXPECT_EQ(choice->owner.unmarkedIsOurs, unmarkedIsOurs);
    // Taken now, every file of it: another item asking for the same name goes elsewhere.
    const FileOwner third{.itemId = u"7000000000000000002"_qs, .nullId = false, .unmarkedIsOurs = true};
    const ClaimEndings last{.files = {row.endings.files.back()}, .parts = {}};
    const std::optional<NameChoice> after = claims.Choose(folder->Fd(), choice->name, third, last);
    EXPECT_TRUE(!after || after->name != choice->name);
}

INSTANTIATE_TEST_SUITE_P(Rows, NameChoiceTest, testing::ValuesIn(ChoiceRows), RowName{});

TEST(NameClaims, ANameGivenUpIsFreeAgainOnlyWhenEveryJobOfItsItemGaveItUp) {
    QTemporaryDir temp;
    const std::shared_ptr<OutputFolder> folder = OutputFolder::Open(temp.path());
    ASSERT_TRUE(folder);
    const FileOwner item{.itemId = Id, .nullId = false, .unmarkedIsOurs = false};
    const FileOwner other{.itemId = QString::fromLatin1(OtherId), .nullId = false, .unmarkedIsOurs = false};
    NameClaims claims;
    // Two jobs of one item share its name.
    const std::optional<NameChoice> first = claims.Choose(folder->Fd(), u"n"_qs, item, VideoEndings);
    const std::optional<NameChoice> second = claims.Choose(folder->Fd(), u"n"_qs, item, VideoEndings);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->name, u"n"_qs);
    ASSERT_EQ(second->name, u"n"_qs);
    claims.Release(*first);
    const std::optional<NameChoice> meanwhile = claims.Choose(folder->Fd(), u"n"_qs, other, VideoEndings);
    ASSERT_TRUE(meanwhile);
    EXPECT_EQ(meanwhile->name, WithIdTag(u"n"_qs, other.itemId));
    claims.Release(*meanwhile); // its names, not the item's: changes nothing for them
    claims.Release(*second);
    EXPECT_EQ(claims.Choose(folder->Fd(), u"n"_qs, other, VideoEndings).value_or(NameChoice{}).name, u"n"_qs);
}

// Items whose answers give no id share the text "null", never a name: each later one takes the next
// number, and a number given up is free again.
TEST(NameClaims, NullItemsOfOneRunTakeANameEach) {
    QTemporaryDir temp;
    const std::shared_ptr<OutputFolder> folder = OutputFolder::Open(temp.path());
    ASSERT_TRUE(folder);
    const FileOwner null{.itemId = u"null"_qs, .nullId = true, .unmarkedIsOurs = false};
    NameClaims claims;
    QStringList names;
    std::optional<NameChoice> second;
    for (int item = 0; item < 3; ++item) {
        const std::optional<NameChoice> choice = claims.Choose(folder->Fd(), u"null"_qs, null, VideoEndings);
        ASSERT_TRUE(choice);
        names.append(choice->name);
        if (item == 1)
            second = choice;
    }
    EXPECT_EQ(names, (QStringList{u"null"_qs, u"null [2]"_qs, u"null [3]"_qs}));
    claims.Release(*second);
    EXPECT_EQ(claims.Choose(folder->Fd(), u"null"_qs, null, VideoEndings).value_or(NameChoice{}).name,
              u"null [2]"_qs);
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
