#include "cli/CliScene.h"
#include "e2e/NoVideoAnswers.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

// Names made from a template can be one name for two items. Through the built program: neither item
// loses its video to the other, in one run or across runs, with --overwrite or without, and each video is
// archived once it is in place.
namespace mirelo::test {
namespace {

const QByteArray IdA = FirstId;
const QByteArray IdB = MiddleId;
const QByteArray OtherId = "7000000000000000001"; // an item this run does not ask for

// Every item of the simulated service is by the same author.
const QString Author = u"小雨"_qs;

QString Tagged(const QString& name, const QByteArray& id) {
    return name + u" ["_qs + QString::fromLatin1(id) + u']';
}

QByteArray VideoA() {
    return MakeVideo(256 * 1024, 81);
}
QByteArray VideoB() {
    return MakeVideo(256 * 1024 + 7, 82);
}

// Whole videos an earlier run saved: a file is kept only when it is whole.
const QByteArray EarlierA = MakeVideo(64 * 1024, 91);
const QByteArray EarlierB = MakeVideo(64 * 1024, 92);

// A file in the folder, without ".mp4". For `holds` "A" or "B" that item's video, marked with its id;
// any other `holds` is the file's bytes, with `mark` as its mark.
struct FileAt {
    QString name;
    QByteArray holds;
    std::optional<QByteArray> mark = std::nullopt;
};

struct CollisionRow {
    const char* name;
    QString pattern;           // --name
    QStringList options = {};  // besides --name, --archive and --json
    QList<FileAt> before = {}; // in the folder before the run
    QList<FileAt> after;       // every file in the folder after it
    QStringList outcomes;      // of A and B, in --json's words
    QStringList reported;      // the files --json reports for A and B, without ".mp4"
    bool atOnce = false;       // both downloads slow enough to overlap
    // With atOnce, either job may be the first to choose: what B first would leave.
    QList<FileAt> afterIfBFirst = {};
    QStringList reportedIfBFirst = {};
    QString desc = {}; // both items' description, when the row sets one
};

const QString LongName = QString(167, u'x');

const CollisionRow CollisionRows[] = {
    {.name = "one author one after the other",
     .pattern = u"{author}"_qs,
     .after = {{Author, "A"}, {Tagged(Author, IdB), "B"}},
     .outcomes = {u"saved"_qs, u"saved"_qs},
     .reported = {Author, Tagged(Author, IdB)}},
    {.name = "one author both at once",
     .pattern = u"{author}"_qs,
     .options = {u"-j"_qs, u"2"_qs},
     .after = {{Author, "A"}, {Tagged(Author, IdB), "B"}},
     .outcomes = {u"saved"_qs, u"saved"_qs},
     .reported = {Author, Tagged(Author, IdB)},
     .atOnce = true,
     .afterIfBFirst = {{Author, "B"}, {Tagged(Author, IdA), "A"}},
     .reportedIfBFirst = {Tagged(Author, IdA), Author}},
    {.name = "a rerun finds each its own file",
     .pattern = u"{author}"_qs,
     .before = {{Author, EarlierA, IdA}, {Tagged(Author, IdB), EarlierB, IdB}},
     .after = {{Author, EarlierA, IdA}, {Tagged(Author, IdB), EarlierB, IdB}},
     .outcomes = {u"exists"_qs, u"exists"_qs},
     .reported = {Author, Tagged(Author, IdB)}},
    {.name = "overwrite replaces each its own file",
     .pattern = u"{author}"_qs,
     .options = {u"--overwrite"_qs},
     .before = {{Author, EarlierA, IdA}, {Tagged(Author, IdB), EarlierB, IdB}},
     .after = {{Author, "A"}, {Tagged(Author, IdB), "B"}},
     .outcomes = {u"saved"_qs, u"saved"_qs},
     .reported = {Author, Tagged(Author, IdB)}},
    {.name = "overwrite never replaces another item's file",
     .pattern = u"{author}"_qs,
     .options = {u"--overwrite"_qs},
     .before = {{Author, "another item's video", OtherId}},
     .after = {{Author, "another item's video", OtherId},
               {Tagged(Author, IdA), "A"},
               {Tagged(Author, IdB), "B"}},
     .outcomes = {u"saved"_qs, u"saved"_qs},
     .reported = {Tagged(Author, IdA), Tagged(Author, IdB)}},
    {.name = "the name's owner takes it back",
     .pattern = u"{author}"_qs,
     .options = {u"--overwrite"_qs},
     .before = {{Author, EarlierB, IdB}},
     .after = {{Author, "B"}, {Tagged(Author, IdA), "A"}},
     .outcomes = {u"saved"_qs, u"saved"_qs},
     .reported = {Tagged(Author, IdA), Author}},
    {.name = "unmarked file at a name without the id",
     .pattern = u"{author}"_qs,
     .options = {u"--overwrite"_qs},
     .before = {{Author, "a file of the user's"}},
     .after = {{Author, "a file of the user's"}, {Tagged(Author, IdA), "A"}, {Tagged(Author, IdB), "B"}},
     .outcomes = {u"saved"_qs, u"saved"_qs},
     .reported = {Tagged(Author, IdA), Tagged(Author, IdB)}},
    {.name = "unmarked file at a name with the id is kept",
     .pattern = u"{id}"_qs,
     .before = {{QString::fromLatin1(IdA), EarlierA}},
     // Whole, it is the item's own: marked as such from now on.
     .after = {{QString::fromLatin1(IdA), EarlierA, IdA}, {QString::fromLatin1(IdB), "B"}},
     .outcomes = {u"exists"_qs, u"saved"_qs},
     .reported = {QString::fromLatin1(IdA), QString::fromLatin1(IdB)}},
    {.name = "unmarked file at a name with the id is overwritten",
     .pattern = u"{id}"_qs,
     .options = {u"--overwrite"_qs},
     .before = {{QString::fromLatin1(IdA), EarlierA}},
     .after = {{QString::fromLatin1(IdA), "A"}, {QString::fromLatin1(IdB), "B"}},
     .outcomes = {u"saved"_qs, u"saved"_qs},
     .reported = {QString::fromLatin1(IdA), QString::fromLatin1(IdB)}},
    {.name = "another item's mark at a name with the id",
     .pattern = u"{id}"_qs,
     .options = {u"--overwrite"_qs},
     .before = {{QString::fromLatin1(IdA), "not A", OtherId}},
     .after = {{QString::fromLatin1(IdA), "not A", OtherId},
               {Tagged(QString::fromLatin1(IdA), IdA), "A"},
               {QString::fromLatin1(IdB), "B"}},
     .outcomes = {u"saved"_qs, u"saved"_qs},
     .reported = {Tagged(QString::fromLatin1(IdA), IdA), QString::fromLatin1(IdB)}},
    // 167 bytes, then four-byte characters the cut at 169 bytes must not split.
    {.name = "a long name is cut so that the id still fits",
     .pattern = u"{desc}"_qs,
     .after = {{LongName, "A"}, {Tagged(LongName, IdB), "B"}},
     .outcomes = {u"saved"_qs, u"saved"_qs},
     .reported = {LongName, Tagged(LongName, IdB)},
     .desc = LongName + QString::fromUcs4(std::u32string(5, U'\U0001F30A').c_str())},
};

class NameCollision : public testing::TestWithParam<CollisionRow> {};

TEST_P(NameCollision, EachItemKeepsItsVideo) {
    const CollisionRow& row = GetParam();
    CliScene scene;
    const QByteArray videos[] = {VideoA(), VideoB()};
    const QByteArray ids[] = {IdA, IdB};
    QStringList links;
    for (int i = 0; i < 2; ++i) {
        SimulatedService::Item item{ids[i], videos[i]};
        if (row.atOnce) {
            // 16 pieces 40 ms apart: each download runs while the other chooses its name.
            item.chunkBytes = 16 * 1024;
            item.chunkPauseMs = 40;
        }
        if (!row.desc.isEmpty())
            item.desc = row.desc;
        links.append(scene.service.AddItem(item));
    }
    const auto pathOf = [&scene](const QString& name) { return scene.videos + u'/' + name + u".mp4"_qs; };
    for (const FileAt& file : row.before) {
        WriteBytes(pathOf(file.name), file.holds);
        if (file.mark)
            SetItemMark(pathOf(file.name), *file.mark);
    }
    const QString archive = scene.temp.path() + u"/archive.txt"_qs;

    const ProcessRun run =
        scene.Run(scene.Args(QStringList{u"--name"_qs, row.pattern, u"--archive"_qs, archive, u"--json"_qs} +
                             row.options + links));

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QJsonObject> records = run.JsonLines();
    ASSERT_EQ(records.size(), 2) << run.out.toStdString();
    const bool bFirst = !row.reportedIfBFirst.isEmpty() &&
                        records[0][u"file"_qs].toString() == pathOf(row.reportedIfBFirst[0]);
    const QStringList& reported = bFirst ? row.reportedIfBFirst : row.reported;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "A" : "B");
        EXPECT_EQ(records[i][u"outcome"_qs].toString(), row.outcomes[i]);
        EXPECT_EQ(records[i][u"file"_qs].toString(), pathOf(reported[i]));
    }
    QStringList expectedFiles;
    for (const FileAt& file : bFirst ? row.afterIfBFirst : row.after) {
        SCOPED_TRACE(file.name.toStdString());
        expectedFiles.append(file.name + u".mp4"_qs);
        if (file.holds == "A" || file.holds == "B") {
            const int item = file.holds == "A" ? 0 : 1;
            EXPECT_TRUE(ReadFile(pathOf(file.name)) == videos[item])
                << "not the video of " << file.holds.data();
            EXPECT_EQ(ItemMarkOf(pathOf(file.name)), ids[item]);
        } else {
            EXPECT_EQ(ReadFile(pathOf(file.name)), file.holds);
            EXPECT_EQ(ItemMarkOf(pathOf(file.name)), file.mark);
        }
        EXPECT_LE(QFile::encodeName(file.name).size() + 4, 255);
    }
    expectedFiles.sort();
    EXPECT_EQ(scene.Files(), expectedFiles);
    // Saved or found in place, both are archived, each once.
    QList<QByteArray> archived = ReadBytes(archive).split('\n');
    std::sort(archived.begin(), archived.end());
    EXPECT_EQ(archived, (QList<QByteArray>{QByteArray(), IdA, IdB}));
}

INSTANTIATE_TEST_SUITE_P(Rows, NameCollision, testing::ValuesIn(CollisionRows), RowName{});

// An answer whose aweme_id is JSON null: its text read, "null", names the file, as it always has. But
// it is no item's id: the file carries no mark, the archive never learns it (a "null" line already there
// skips nothing), and no file at the name is ever the item's, to keep or to replace. Each null item, in one
// run or in the next, gets a name of its own.
TEST(CliNames, NullIdsAreSavedEachUnderItsOwnNameNeitherMarkedNorArchived) {
    CliScene scene;
    const QByteArray nullItem = LastId;
    const QByteArray otherNullItem = "6843223155354668816";
    const QByteArray video = MakeVideo(128 * 1024, 83);
    const QByteArray otherVideo = MakeVideo(128 * 1024, 84);
    const QString nullLink = scene.service.AddItem({nullItem, video});
    const QString otherNullLink = scene.service.AddItem({otherNullItem, otherVideo});
    const QString link = scene.service.AddItem({IdA, VideoA()});
    scene.service.OverridePages(
        ItemInfoBodies({{nullItem, WithAwemeId(scene.service, nullItem, "null")},
                        {otherNullItem, WithAwemeId(scene.service, otherNullItem, "null")}}));
    const QString archive = scene.temp.path() + u"/archive.txt"_qs;
    const auto nullFile = [&scene](const QString& name) { return scene.videos + u'/' + name + u".mp4"_qs; };

    const ProcessRun first =
        scene.Run(scene.Args({u"--archive"_qs, archive, u"--json"_qs, nullLink, otherNullLink, link}));
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    QList<QJsonObject> records = first.JsonLines();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0][u"outcome"_qs].toString(), u"saved"_qs);
    EXPECT_EQ(records[0][u"id"_qs].toString(), u"null"_qs);
    EXPECT_EQ(records[0][u"file"_qs].toString(), nullFile(u"null"_qs));
    EXPECT_EQ(records[1][u"outcome"_qs].toString(), u"saved"_qs);
    EXPECT_EQ(records[1][u"file"_qs].toString(), nullFile(u"null [2]"_qs));
    EXPECT_EQ(ReadFile(nullFile(u"null"_qs)), video);
    EXPECT_EQ(ReadFile(nullFile(u"null [2]"_qs)), otherVideo);
    EXPECT_EQ(ItemMarkOf(nullFile(u"null"_qs)), std::nullopt);
    EXPECT_EQ(ItemMarkOf(nullFile(u"null [2]"_qs)), std::nullopt);
    EXPECT_EQ(ItemMarkOf(scene.FileOf(IdA)), IdA);
    EXPECT_EQ(ReadBytes(archive), IdA + '\n');

    // Again, with --overwrite and a "null" line some other program put in the archive: not skipped as
    // archived, nothing kept or replaced, nothing archived; the next number.
    WriteBytes(archive, "null\n" + IdA + '\n');
    const ProcessRun second =
        scene.Run(scene.Args({u"--archive"_qs, archive, u"--json"_qs, u"--overwrite"_qs, nullLink, link}));
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    records = second.JsonLines();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0][u"outcome"_qs].toString(), u"saved"_qs);
    EXPECT_EQ(records[0][u"file"_qs].toString(), nullFile(u"null [3]"_qs));
    EXPECT_EQ(records[1][u"outcome"_qs].toString(), u"archived"_qs);
    EXPECT_EQ(ReadBytes(archive), "null\n" + IdA + '\n');
    EXPECT_EQ(ReadFile(nullFile(u"null"_qs)), video);
    EXPECT_EQ(ReadFile(nullFile(u"null [2]"_qs)), otherVideo);
    EXPECT_EQ(ReadFile(nullFile(u"null [3]"_qs)), video);
    EXPECT_EQ(scene.Files(), (QStringList{QString::fromLatin1(IdA) + u".mp4"_qs, u"null [2].mp4"_qs,
                                          u"null [3].mp4"_qs, u"null.mp4"_qs}));
}

} // namespace
} // namespace mirelo::test
