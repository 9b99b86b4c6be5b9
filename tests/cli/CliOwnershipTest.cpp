#include "cli/CliScene.h"
#include "e2e/ImagePostScenes.h"
#include "save/PartRecord.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QJsonArray>
#include <QMap>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/xattr.h>
#include <vector>

// Whose file is it: through the built program, an item never takes, keeps, reports or replaces a file of
// another item, whatever names the two are given, and a file it keeps is its own and whole.
namespace mirelo::test {
namespace {

// One item of a row: a video, or a post of three images whose second is a live photo ("NAME_02.mp4").
struct RowItem {
    enum Kind { Video, Post } kind;
    QString desc; // what --name '{desc}' names it
};

struct SharingRow {
    const char* name;
    RowItem first;
    RowItem second;
    QStringList options = {}; // besides --name '{desc}' and --json
    bool secondMoves;         // a name the second item writes is the first one's: it goes to "NAME [ID]"
};

const SharingRow SharingRows[] = {
    {.name = "video then post",
     .first = {RowItem::Video, u"小雨"_qs},
     .second = {RowItem::Post, u"小雨"_qs},
     .secondMoves = false},
    {.name = "post then video",
     .first = {RowItem::Post, u"小雨"_qs},
     .second = {RowItem::Video, u"小雨"_qs},
     .secondMoves = false},
    {.name = "a clip meeting another item's NAME_02 video",
     .first = {RowItem::Video, u"P_02"_qs},
     .second = {RowItem::Post, u"P"_qs},
     .secondMoves = true},
    {.name = "extras meeting extras",
     .first = {RowItem::Post, u"X"_qs},
     .second = {RowItem::Video, u"X"_qs},
     .options = {u"--write-info-json"_qs, u"--cover"_qs},
     .secondMoves = true},
};

// How the row is run: the first item, then the second (default, or with --overwrite and the first again),
// or both in one run at once.
enum class Mode { OneAfterTheOther, Overwrite, AtOnce };

struct SharingCase {
    std::string name;
    SharingRow row;
    Mode mode;
};

std::vector<SharingCase> SharingCases() {
    std::vector<SharingCase> cases;
    for (const SharingRow& row : SharingRows) {
        cases.push_back({std::string(row.name), row, Mode::OneAfterTheOther});
        cases.push_back({std::string(row.name) + " with --overwrite", row, Mode::Overwrite});
        cases.push_back({std::string(row.name) + " with -j 2", row, Mode::AtOnce});
    }
    return cases;
}

SimulatedService::Item MakeItem(const RowItem& wanted, const QByteArray& id, unsigned seed, bool slow) {
    SimulatedService::Item item;
    if (wanted.kind == RowItem::Post) {
        item = PostItem();
        item.id = id;
        item.images[1].clip = MakeVideo(48 * 1024, seed);
    } else {
        item.id = id;
        item.video = MakeVideo(256 * 1024, seed);
        if (slow) {
            item.chunkBytes = 32 * 1024;
            item.chunkPauseMs = 30;
        }
    }
    item.desc = wanted.desc;
    return item;
}

// Every entry of the folder: its bytes and its mark.
using FolderState = QMap<QString, QPair<QByteArray, std::optional<QByteArray>>>;

FolderState StateOf(const QString& dir) {
    FolderState state;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QString path = dir + u'/' + name;
        state.insert(name, {ReadFile(path), ItemMarkOf(path)});
    }
    return state;
}

QStringList ReportedFiles(const QJsonObject& record) {
    QStringList files;
    for (const QJsonValue& file : record[u"files"_qs].toArray())
        files.append(QFileInfo(file.toString()).fileName());
    return files;
}

// The files one item reported: all of them there, under one stem, and each carrying the item's mark.
void ExpectItsOwn(const FolderState& folder, const QJsonObject& record, const QByteArray& id,
                  const QString& stem) {
    SCOPED_TRACE("item " + id.toStdString());
    const QStringList files = ReportedFiles(record);
    EXPECT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(folder.contains(file));
        EXPECT_EQ(folder[file].second, id) << "a file it reports is not its own";
        const QString after = file.mid(stem.size());
        EXPECT_TRUE(file.startsWith(stem) && (after.startsWith(u'.') || after.startsWith(u'_')))
            << "not under its one name " << stem.toStdString();
    }
}

class TwoItemsOneFolder : public testing::TestWithParam<SharingCase> {};

TEST_P(TwoItemsOneFolder, NeitherTakesTheOthersFiles) {
    const SharingRow& row = GetParam().row;
    const Mode mode = GetParam().mode;
    CliScene scene;
    const QByteArray firstId = FirstId;
    const QByteArray secondId = MiddleId;
    const QString firstLink = scene.service.AddItem(MakeItem(row.first, firstId, 101, mode == Mode::AtOnce));
    const QString secondLink =
        scene.service.AddItem(MakeItem(row.second, secondId, 102, mode == Mode::AtOnce));
    const QStringList options = QStringList{u"--name"_qs, u"{desc}"_qs, u"--json"_qs} + row.options;
    const QString secondStem =
        row.secondMoves ? row.second.desc + u" ["_qs + QString::fromLatin1(secondId) + u']' : row.second.desc;

    if (mode == Mode::AtOnce) {
        const ProcessRun run =
            scene.Run(scene.Args(options + QStringList{u"-j"_qs, u"2"_qs, firstLink, secondLink}));
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QList<QJsonObject> records = run.JsonLines();
        ASSERT_EQ(records.size(), 2);
        const FolderState folder = StateOf(scene.videos);
        // Either may claim its names first; when the names meet, exactly the other one moves.
        const QString tagged[] = {row.first.desc + u" ["_qs + QString::fromLatin1(firstId) + u']',
                                  row.second.desc + u" ["_qs + QString::fromLatin1(secondId) + u']'};
        const bool moved[] = {ReportedFiles(records[0]).value(0).startsWith(tagged[0]),
                              ReportedFiles(records[1]).value(0).startsWith(tagged[1])};
        if (row.secondMoves)
            EXPECT_NE(moved[0], moved[1]) << "both or neither went elsewhere";
        else
            EXPECT_FALSE(moved[0] || moved[1]);
        ExpectItsOwn(folder, records[0], firstId, moved[0] ? tagged[0] : row.first.desc);
        ExpectItsOwn(folder, records[1], secondId, moved[1] ? tagged[1] : row.second.desc);
        QStringList all = ReportedFiles(records[0]) + ReportedFiles(records[1]);
        all.sort();
        EXPECT_EQ(QStringList(folder.keys()), all) << "files reported twice, or left over";
        return;
    }

    const ProcessRun first = scene.Run(scene.Args(options + QStringList{firstLink}));
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const FolderState before = StateOf(scene.videos);
    ASSERT_FALSE(before.isEmpty());

    QStringList links{secondLink};
    QStringList more;
    if (mode == Mode::Overwrite) {
        links.append(firstLink); // the first replaces its own files, and only those
        more = {u"--overwrite"_qs};
    }
    const ProcessRun second = scene.Run(scene.Args(options + more + links));
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    const QList<QJsonObject> records = second.JsonLines();
    ASSERT_EQ(records.size(), links.size());
    EXPECT_EQ(records[0][u"outcome"_qs].toString(), u"saved"_qs);
    const FolderState after = StateOf(scene.videos);
    for (auto file = before.constBegin(); file != before.constEnd(); ++file) {
        SCOPED_TRACE(file.key().toStdString());
        ASSERT_TRUE(after.contains(file.key())) << "the first item's file is gone";
        EXPECT_TRUE(after[file.key()].first == file.value().first) << "the first item's file changed";
        EXPECT_EQ(after[file.key()].second, file.value().second);
    }
    ExpectItsOwn(after, records[0], secondId, secondStem);
    if (mode == Mode::Overwrite) {
        // The first item replaced exactly its own files.
        EXPECT_EQ(records[1][u"outcome"_qs].toString(), u"saved"_qs);
        QStringList replaced = ReportedFiles(records[1]);
        replaced.sort();
        EXPECT_EQ(replaced, QStringList(before.keys()));
    }
    QStringList all = QStringList(before.keys()) + ReportedFiles(records[0]);
    all.sort();
    EXPECT_EQ(QStringList(after.keys()), all) << "files left over";
}

INSTANTIATE_TEST_SUITE_P(Rows, TwoItemsOneFolder, testing::ValuesIn(SharingCases()), RowName{});

// One id, one lane: a link to an item another link of the run leads to waits for it and reports its
// outcome on a line of its own, counted under it. It asks nothing once its id is known, downloads
// nothing, and is never a failure of its own, whether the first is still running or has ended.
struct LaneRow {
    const char* name;
    QString jobs; // -j
};

const LaneRow LaneRows[] = {
    {.name = "while the first runs", .jobs = u"2"_qs},
    {.name = "after the first ended", .jobs = u"1"_qs},
};

class CliOneIdOneLane : public testing::TestWithParam<LaneRow> {};

TEST_P(CliOneIdOneLane, TheSecondLinkTakesTheFirstOnesOutcome) {
    const LaneRow& row = GetParam();
    // What one link to the item asks of the item sources, alone.
    qsizetype askedByOne = 0;
    {
        CliScene alone;
        const QString link = alone.service.AddItem({FirstId, MakeVideo(64 * 1024, 111)});
        ASSERT_EQ(alone.Run(alone.Args({link})).exitCode, 0);
        askedByOne = alone.service.ItemRequests().size();
    }
    CliScene scene;
    const QByteArray video = MakeVideo(1024 * 1024, 112);
    // 16 pieces 30 ms apart: the second link meets the first one mid-download.
    const QString link = scene.service.AddItem({FirstId, video, 64 * 1024, 30});
    const QString sameItem = scene.service.AddShareLink(FirstId, SimulatedService::SharePage::Video);
    const QString archive = scene.temp.filePath(u"archive.txt"_qs);

    const ProcessRun run =
        scene.Run(scene.Args({u"-j"_qs, row.jobs, u"--json"_qs, u"--archive"_qs, archive, link, sameItem}));

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QJsonObject> records = run.JsonLines();
    ASSERT_EQ(records.size(), 2) << run.out.toStdString();
    EXPECT_EQ(records[1][u"link"_qs].toString(), sameItem);
    for (const QJsonObject& record : records) {
        EXPECT_EQ(record[u"outcome"_qs].toString(), u"saved"_qs)
            << record[u"reason"_qs].toString().toStdString();
        EXPECT_EQ(record[u"file"_qs].toString(), scene.FileOf(FirstId));
        EXPECT_EQ(record[u"bytes"_qs].toInteger(), video.size());
    }
    EXPECT_TRUE(run.err.contains("2 saved, 0 kept, 0 archived, 0 failed")) << run.err.toStdString();
    EXPECT_EQ(scene.service.CompleteDownloads(FirstId), 1);
    EXPECT_EQ(scene.service.ShareHost().Requests().size(), 2u);
    EXPECT_EQ(scene.service.ItemRequests().size(), askedByOne) << "the second link asked for the item";
    EXPECT_TRUE(ReadFile(scene.FileOf(FirstId)) == video);
    EXPECT_EQ(scene.Files(), QStringList{QString::fromLatin1(FirstId) + u".mp4"_qs});
    EXPECT_EQ(ReadFile(archive), FirstId + '\n');
}

INSTANTIATE_TEST_SUITE_P(Rows, CliOneIdOneLane, testing::ValuesIn(LaneRows), RowName{});

// A file at the name counts as kept only when it is this item's and whole; a broken one of its own is
// downloaded again and replaced, marked or not.
struct BrokenRow {
    const char* name;
    QByteArray bytes;               // at ID.mp4 before the run
    std::optional<QByteArray> mark; // its mark
    bool kept;
};

QByteArray ThousandRandomBytes() {
    std::mt19937 random(7053);
    QByteArray bytes;
    while (bytes.size() < 1000)
        bytes.append(static_cast<char>(random() & 0xff));
    return bytes;
}

const QByteArray EarlierVideo = MakeVideo(96 * 1024, 113);

const BrokenRow BrokenRows[] = {
    {.name = "emptied", .bytes = {}, .mark = FirstId, .kept = false},
    {.name = "emptied and unmarked", .bytes = {}, .mark = std::nullopt, .kept = false},
    {.name = "a thousand random bytes", .bytes = ThousandRandomBytes(), .mark = std::nullopt, .kept = false},
    {.name = "cut short", .bytes = EarlierVideo.first(50 * 1024), .mark = FirstId, .kept = false},
    {.name = "whole", .bytes = EarlierVideo, .mark = FirstId, .kept = true},
    {.name = "whole and unmarked", .bytes = EarlierVideo, .mark = std::nullopt, .kept = true},
};

class CliBrokenFile : public testing::TestWithParam<BrokenRow> {};

TEST_P(CliBrokenFile, IsNeverKept) {
    const BrokenRow& row = GetParam();
    CliScene scene;
    const QByteArray video = MakeVideo(128 * 1024, 114);
    const QString link = scene.service.AddItem({FirstId, video});
    WriteBytes(scene.FileOf(FirstId), row.bytes);
    if (row.mark)
        SetItemMark(scene.FileOf(FirstId), *row.mark);

    const ProcessRun run = scene.Run(scene.Args({u"--json"_qs, link}));

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QJsonObject> records = run.JsonLines();
    ASSERT_EQ(records.size(), 1);
    const QByteArray expected = row.kept ? row.bytes : video;
    EXPECT_EQ(records[0][u"outcome"_qs].toString(), row.kept ? u"exists"_qs : u"saved"_qs);
    EXPECT_EQ(records[0][u"bytes"_qs].toInteger(), expected.size());
    EXPECT_EQ(scene.service.CompleteDownloads(FirstId), row.kept ? 0 : 1);
    EXPECT_TRUE(ReadFile(scene.FileOf(FirstId)) == expected);
    EXPECT_EQ(ItemMarkOf(scene.FileOf(FirstId)), FirstId);
    EXPECT_EQ(scene.Files(), QStringList{QString::fromLatin1(FirstId) + u".mp4"_qs});
}

INSTANTIATE_TEST_SUITE_P(Rows, CliBrokenFile, testing::ValuesIn(BrokenRows), RowName{});

// A post's clip "P_02.mp4" downloads into the part ".P_02.mp4.part", which is also the part of a video
// named "P_02": the post never opens, empties or takes over another item's resumable download, which a
// later run of that video goes on with.
TEST(CliOwnership, APostsClipLeavesAnotherItemsResumablePartAlone) {
    CliScene scene;
    const QByteArray video = MakeVideo(512 * 1024, 115);
    SimulatedService::Item videoItem{FirstId, video};
    videoItem.desc = u"P_02"_qs;
    const QString videoLink = scene.service.AddItem(videoItem);
    SimulatedService::Item post = PostItem();
    post.id = MiddleId;
    post.desc = u"P"_qs;
    const QString postLink = scene.service.AddItem(post);
    // What a killed run of the video left: its first half, recorded for it with the file host's validator.
    const QString part = scene.videos + u"/.P_02.mp4.part"_qs;
    WriteBytes(part, video.first(video.size() / 2));
    const QByteArray record = PartRecord{QString::fromLatin1(FirstId), video.size(),
                                         '"' + QByteArray::number(qHash(video), 16) + '"', u"P_02.mp4"_qs}
                                  .Encode();
    ASSERT_EQ(::setxattr(QFile::encodeName(part).constData(), PartRecord::Attribute, record.constData(),
                         static_cast<size_t>(record.size()), 0),
              0);
    const QStringList name{u"--name"_qs, u"{desc}"_qs, u"--json"_qs};

    const ProcessRun postRun = scene.Run(scene.Args(name + QStringList{postLink}));

    EXPECT_EQ(postRun.exitCode, 0) << postRun.err.toStdString();
    ASSERT_EQ(postRun.JsonLines().size(), 1);
    const QString moved = u"P ["_qs + QString::fromLatin1(MiddleId) + u']';
    for (const QString& file : ReportedFiles(postRun.JsonLines()[0]))
        EXPECT_TRUE(file.startsWith(moved)) << file.toStdString();
    EXPECT_TRUE(ReadFile(part) == video.first(video.size() / 2)) << "the video's part was touched";

    const ProcessRun videoRun = scene.Run(scene.Args(name + QStringList{videoLink}));
    EXPECT_EQ(videoRun.exitCode, 0) << videoRun.err.toStdString();
    EXPECT_TRUE(ReadFile(scene.videos + u"/P_02.mp4"_qs) == video);
    const auto requests = scene.service.FileHost().Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().Header("Range"), "bytes=" + QByteArray::number(video.size() / 2) + '-')
        << "the video did not go on with its part";
}

} // namespace
} // namespace mirelo::test
