/*
 * Runs the built program against a simulated service and checks two things: that resolving reports
 * an item without fetching media or writing files, and that a --name pattern makes folders below
 * the output folder and nowhere else. A CliScene holds the service and the folders of a test.
 * Items are added to the service first, which gives the links; the program then runs on them, and
 * the test looks at its exit code, its output, the requests the service saw and the files on disk.
 */
#include "cli/CliScene.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

// Resolving without downloading (-s, -g, --print), and names that make folders, through the built program.
namespace mirelo::test {
namespace {

const QByteArray VideoId = FirstId;
const QByteArray PostItemId = "7301234567890123456";

// Only the id and the video are given, so the author, description, date and duration the rows
// expect are the simulated service's own.
SimulatedService::Item VideoItem() {
    return {VideoId, MakeVideo(64 * 1024, 71)};
}

// Three images, the second a live photo with its clip.
SimulatedService::Item PostItem() {
    // The clip sits on the image at index 1, so in a list of addresses it must come between the
    // second and the third image.
    SimulatedService::Item item;
    item.id = PostItemId;
    item.images.resize(3);
    item.images[1].clip = MakeVideo(16 * 1024, 72);
    return item;
}

// Every file and folder below `folder`, relative to it, links included.
QStringList Tree(const QString& folder) {
    QStringList entries;
    // Hidden and System make leftovers count that a plain listing would pass over, such as dot
    // files and broken links. Links to folders are not followed, as FollowSymlinks is not set:
    // such a link is one entry, and what it points to is not listed.
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        entries.append(QDir(folder).relativeFilePath(walk.next()));
    // QDirIterator promises no order, so callers have to compare with a sorted list.
    entries.sort();
    return entries;
}

using Expected = std::function<QByteArray(const SimulatedService& service)>;

// One run of the program and what it must print. A row with out compares all of stdout byte for
// byte; a row without it has to pass --json. out is a function because the addresses come from the
// service, which exists only once the test has set up its scene.
struct ResolveRow {
    const char* name;
    QStringList options = {};
    bool post = false;
    bool ladder = false; // the video lists the renditions of today
    QString desc = {};   // the item's description, when the row sets one
    Expected out = {};   // all of stdout; unset: one --json record, checked against `record`
    // Only the fields listed here are compared; the record may hold more.
    QList<std::pair<QString, QJsonValue>> record = {};
};

// Without -f the rendition is play; with best and the ladder it is the 1080 H265 one, whose values
// are read from DefaultLadder and not written out again. A resolved item still carries file and
// bytes, empty and 0. A description with a line break and an escape character is printed with both
// spelled out, as \n and \x1b, so one item stays one line.
const ResolveRow ResolveRows[] = {
    {.name = "simulate tells what it found",
     .options = {u"-s"_qs, u"--json"_qs},
     .record = {{u"outcome"_qs, u"resolved"_qs},
                {u"kind"_qs, u"video"_qs},
                {u"desc"_qs, u"春天的第一场雨 #vlog"_qs},
                {u"author"_qs, u"小雨"_qs},
                {u"author_id"_qs, u"84937265012"_qs},
                {u"date"_qs, u"2020-06-26T07:03:20Z"_qs},
                {u"duration_ms"_qs, 15160},
                {u"width"_qs, 576},
                {u"height"_qs, 1024},
                {u"rendition"_qs, u"play"_qs},
                {u"file"_qs, QString()},
                {u"bytes"_qs, 0}}},
    {.name = "simulate a rendition",
     .options = {u"--simulate"_qs, u"-f"_qs, u"best"_qs, u"--json"_qs},
     .ladder = true,
     .record = {{u"outcome"_qs, u"resolved"_qs},
                {u"rendition"_qs,
                 QString::fromLatin1(
                     SimulatedService::DefaultLadder()[SimulatedService::Ladder1080H265].gearName)},
                {u"width"_qs, SimulatedService::DefaultLadder()[SimulatedService::Ladder1080H265].width},
                {u"height"_qs, SimulatedService::DefaultLadder()[SimulatedService::Ladder1080H265].height}}},
    {.name = "get url of a video is its clean play address",
     .options = {u"-g"_qs},
     .out =
         [](const SimulatedService& service) { return service.CleanPlayAddress(VideoId).toUtf8() + '\n'; }},
    {.name = "get url of the best rendition",
     .options = {u"-g"_qs, u"-f"_qs, u"best"_qs},
     .ladder = true,
     .out =
         [](const SimulatedService& service) {
             // A rendition can have several addresses; the first is the one printed.
             return service.RenditionUrls(VideoId, SimulatedService::Ladder1080H265).front().toUtf8() + '\n';
         }},
    {.name = "get url of a post its images its clip and the extras",
     .options = {u"--get-url"_qs, u"--cover"_qs, u"--music"_qs, u"--write-info-json"_qs},
     .post = true,
     .out =
         [](const SimulatedService& service) {
             using Variant = SimulatedService::ImageVariant;
             // Media come first, then the cover and the music. --write-info-json is among the
             // options too but adds no line.
             const QStringList lines{service.ImageUrl(PostItemId, 0, Variant::Jpeg),
                                     service.ImageUrl(PostItemId, 1, Variant::Jpeg),
                                     service.ClipUrl(PostItemId, 1),
                                     service.ImageUrl(PostItemId, 2, Variant::Jpeg),
                                     service.CoverUrl(PostItemId, SimulatedService::CoverField::Origin),
                                     service.MusicUrl(PostItemId)};
             return (lines.join(u'\n') + u'\n').toUtf8();
         }},
    {.name = "print fields one line per item",
     .options = {u"--print"_qs,
                 u"{n}|{id}|{kind}|{author}|{author_id}|{duration_ms}|{width}x{height}|{rendition}"_qs},
     .out =
         [](const SimulatedService&) {
             return "1|" + VideoId + "|video|小雨|84937265012|15160|576x1024|play\n";
         }},
    {.name = "print keeps a description on one line",
     .options = {u"--print"_qs, u"{desc}"_qs},
     .desc = u"two\nlines\u001b[2J"_qs,
     .out = [](const SimulatedService&) { return QByteArray("two\\nlines\\x1b[2J\n"); }},
    {.name = "print get url and json each in turn",
     .options = {u"--print"_qs, u"{kind} {id}"_qs, u"-g"_qs},
     .post = true,
     .out =
         [](const SimulatedService& service) {
             using Variant = SimulatedService::ImageVariant;
             // The --print line comes before the item's addresses, and a clip follows its own
             // image.
             const QStringList lines{u"images "_qs + QString::fromLatin1(PostItemId),
                                     service.ImageUrl(PostItemId, 0, Variant::Jpeg),
                                     service.ImageUrl(PostItemId, 1, Variant::Jpeg),
                                     service.ClipUrl(PostItemId, 1),
                                     service.ImageUrl(PostItemId, 2, Variant::Jpeg)};
             return (lines.join(u'\n') + u'\n').toUtf8();
         }},
};

class ResolveOnly : public testing::TestWithParam<ResolveRow> {};

TEST_P(ResolveOnly, FetchesNoMediaAndWritesNothing) {
    const ResolveRow& row = GetParam();
    CliScene scene;
    SimulatedService::Item item = row.post ? PostItem() : VideoItem();
    // The item gets its ladder and description before AddItem, so the service never offers a
    // half-made one.
    if (row.ladder)
        item.renditions = SimulatedService::DefaultLadder();
    if (!row.desc.isEmpty())
        item.desc = row.desc;
    const QString link = scene.service.AddItem(item);
    // A folder that is not there, which a download would make, and an archive a download would start.
    const QString output = scene.videos + u"/not made"_qs;
    const QString archive = scene.temp.path() + u"/archive.txt"_qs;

    // The output folder lies inside scene.videos, so the look at that tree at the end covers it as
    // well.
    const ProcessRun run = scene.Run(scene.Args(QStringList{u"-o"_qs, output, u"--archive"_qs, archive} +
                                                row.options + QStringList{link}));

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // An unset std::function is false, which sends the row to its record fields.
    if (row.out) {
        EXPECT_EQ(run.out, row.out(scene.service));
    } else {
        const QList<QJsonObject> records = run.JsonLines();
        // This has to stop the test, since records[0] is read next.
        ASSERT_EQ(records.size(), 1) << run.out.toStdString();
        for (const auto& [key, value] : row.record)
            EXPECT_EQ(records[0][key], value) << key.toStdString();
    }
    EXPECT_TRUE(run.err.contains("resolved")) << run.err.toStdString();
    // Nothing was asked of the hosts the media lie on, and nothing was made.
    EXPECT_EQ(scene.service.FileTargets(), QList<QByteArray>{});
    // The play host keeps its own list of requests, apart from FileTargets, so both have to be
    // empty.
    EXPECT_TRUE(scene.service.PlayHost().Requests().empty());
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_EQ(Tree(scene.videos), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Rows, ResolveOnly, testing::ValuesIn(ResolveRows), RowName{});

// An item already in the archive is reported archived, as a download would, and nothing is printed for it.
TEST(ResolveOnly, AnArchivedItemIsSkippedAndItsAddressNotPrinted) {
    CliScene scene;
    const QString link = scene.service.AddItem(VideoItem());
    // The archive holds one id per line. It is written before the run, so the item counts as
    // already downloaded.
    const QString archive = WriteBytes(scene.temp.path() + u"/archive.txt"_qs, VideoId + '\n');
    const ProcessRun run = scene.Run(scene.Args({u"-g"_qs, u"--archive"_qs, archive, link}));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_TRUE(run.err.contains("archived")) << run.err.toStdString();
    // The file is unchanged to the byte: the id is not added a second time.
    EXPECT_EQ(ReadBytes(archive), VideoId + '\n');
}

// A saved video's record names the rendition its file came from, not the one asked first: the best one
// answers 404 here, and the next one gives the file.
TEST(ResolveOnly, ASavedVideoNamesTheRenditionItCameFrom) {
    CliScene scene;
    SimulatedService::Item item = VideoItem();
    item.renditions = SimulatedService::DefaultLadder();
    // Only this entry of the item's own ladder changes. The expected values below come from a
    // fresh DefaultLadder.
    item.renditions[SimulatedService::Ladder1080H265].missing = true;
    const QString link = scene.service.AddItem(item);
    const SimulatedService::ServedRendition taken =
        SimulatedService::DefaultLadder()[SimulatedService::Ladder1080H264];

    const ProcessRun run = scene.Run(scene.Args({u"-f"_qs, u"best"_qs, u"--json"_qs, link}));

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QJsonObject> records = run.JsonLines();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0][u"outcome"_qs].toString(), u"saved"_qs);
    EXPECT_EQ(records[0][u"rendition"_qs].toString(), QString::fromLatin1(taken.gearName));
    // Width and height have to belong to the rendition that was taken too, so that the record does
    // not mix the two.
    EXPECT_EQ(records[0][u"width"_qs].toInt(), taken.width);
    EXPECT_EQ(records[0][u"height"_qs].toInt(), taken.height);
    EXPECT_EQ(records[0][u"author_id"_qs].toString(), u"84937265012"_qs);
}

// A --name pattern and the files it must lead to. items can be at most 2, as the test has two ids,
// and reported needs one entry for each item. An empty warning means that stderr is not checked,
// not that it has to be free of warnings.
struct FolderRow {
    const char* name;
    QString pattern;           // --name
    int items = 1;             // that many videos, each with its own id
    QStringList reported = {}; // the files --json reports, relative to -o
    QByteArray warning = {};   // in stderr
};

// {n} counts the links of the run from 1. When two items get the same name, the first keeps it and
// the second has its id added in brackets, in the same folder. A pattern that ends in .mp4 gives a
// file with that ending once, not twice.
const FolderRow FolderRows[] = {
    {.name = "a folder for the author",
     .pattern = u"{author}/{id}"_qs,
     .reported = {u"小雨/"_qs + QString::fromLatin1(FirstId) + u".mp4"_qs}},
    {.name = "folders two deep from the new fields",
     .pattern = u"{author_id}/{kind}/{n} {id}"_qs,
     .items = 2,
     .reported = {u"84937265012/video/1 "_qs + QString::fromLatin1(FirstId) + u".mp4"_qs,
                  u"84937265012/video/2 "_qs + QString::fromLatin1(MiddleId) + u".mp4"_qs}},
    {.name = "one name in one folder for two items",
     .pattern = u"{author}/same"_qs,
     .items = 2,
     .reported = {u"小雨/same.mp4"_qs, u"小雨/same ["_qs + QString::fromLatin1(MiddleId) + u"].mp4"_qs}},
    {.name = "a media extension is dropped with a warning",
     .pattern = u"{author}/{id}.mp4"_qs,
     .reported = {u"小雨/"_qs + QString::fromLatin1(FirstId) + u".mp4"_qs},
     .warning = "warning: --name ends in .mp4"},
};

class NameFolders : public testing::TestWithParam<FolderRow> {};

TEST_P(NameFolders, AreMadeBelowTheOutputFolder) {
    const FolderRow& row = GetParam();
    CliScene scene;
    const QByteArray ids[] = {FirstId, MiddleId};
    QStringList links;
    // MakeVideo gets another second argument for each item, 73 and then 74.
    for (int i = 0; i < row.items; ++i)
        links.append(scene.service.AddItem({ids[i], MakeVideo(32 * 1024, 73 + i)}));

    const ProcessRun run =
        scene.Run(scene.Args(QStringList{u"--name"_qs, row.pattern, u"--json"_qs} + links));

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QJsonObject> records = run.JsonLines();
    // The loop below indexes records by item, so a wrong count has to stop the test here.
    ASSERT_EQ(records.size(), row.items);
    QStringList files;
    for (int i = 0; i < row.items; ++i) {
        // Records are expected in the order of the links, so record i belongs to ids[i].
        EXPECT_EQ(records[i][u"file"_qs].toString(), scene.videos + u'/' + row.reported[i]);
        // The mark read from the file must be the id of its own item, which catches two downloads
        // that ended up under each other's names.
        EXPECT_EQ(ItemMarkOf(scene.videos + u'/' + row.reported[i]), ids[i]);
        files.append(row.reported[i]);
    }
    // Nothing else: no part left behind, no folder but those of the names.
    QStringList expected = files;
    for (const QString& file : files) {
        // Climbs from the file to the output folder: 84937265012/video/1 followed by the id gives
        // 84937265012/video, then 84937265012, then a dot, which ends the loop. This works because
        // the reported paths are relative; an absolute one would stay at the root and never reach
        // the dot.
        for (QString folder = QFileInfo(file).path(); folder != u"."_qs; folder = QFileInfo(folder).path()) {
            // Two files in one folder lead to the same parents, while Tree lists each folder once.
            if (!expected.contains(folder))
                expected.append(folder);
        }
    }
    // Tree returns its entries sorted, and the lists are compared in order.
    expected.sort();
    EXPECT_EQ(Tree(scene.videos), expected);
    if (!row.warning.isEmpty()) {
        EXPECT_TRUE(run.err.contains(row.warning)) << run.err.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, NameFolders, testing::ValuesIn(FolderRows), RowName{});

// A link planted where a name's folder goes is never followed: the item fails at its save and nothing
// lands where the link points.
TEST(NameFolders, APlantedLinkIsNotFollowed) {
    CliScene scene;
    const QString link = scene.service.AddItem(VideoItem());
    const QString outside = scene.temp.path() + u"/outside"_qs;
    ASSERT_TRUE(QDir().mkpath(outside));
    // The first argument is the target, the second the link. The link has the name that {author}
    // gives for this item, so it stands just where the program needs a folder. If it could not be
    // made, the run would simply save the file, hence the ASSERT.
    ASSERT_TRUE(QFile::link(outside, scene.videos + u"/小雨"_qs));

    const ProcessRun run = scene.Run(scene.Args({u"--name"_qs, u"{author}/{id}"_qs, u"--json"_qs, link}));

    // 1 means that an item failed; a usage error gives 2, as in the test below.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QList<QJsonObject> records = run.JsonLines();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0][u"outcome"_qs].toString(), u"failed"_qs);
    EXPECT_EQ(records[0][u"step"_qs].toString(), u"save"_qs);
    EXPECT_TRUE(records[0][u"reason"_qs].toString().contains(u"link"_qs)) << run.out.toStdString();
    EXPECT_EQ(Tree(outside), QStringList{});
    // The link itself is still there, neither removed nor replaced by a folder, and no part of a
    // download lies next to it.
    EXPECT_EQ(Tree(scene.videos), QStringList{u"小雨"_qs});
}

// A name that would leave the output folder is refused before anything is asked or made.
TEST(NameFolders, ANameOutOfTheFolderIsAUsageError) {
    CliScene scene;
    const QString link = scene.service.AddItem(VideoItem());
    // The three patterns climb to the parent folder, start at the root, and have an empty folder
    // name between two slashes.
    for (const QString& pattern : {u"../{id}"_qs, u"/tmp/{id}"_qs, u"{author}//{id}"_qs}) {
        // The runs share one test, so the trace tells which pattern a failed check belongs to.
        SCOPED_TRACE(pattern.toStdString());
        const ProcessRun run = scene.Run(scene.Args({u"--name"_qs, pattern, link}));
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("--name")) << run.err.toStdString();
    }
    // The scene is shared by the three runs, so this one check after the loop covers them
    // together.
    EXPECT_TRUE(scene.service.ItemRequests().isEmpty());
    // Looks through the whole temporary folder and not just scene.videos, since ../{id} would land
    // outside that. Other entries may exist there; only names with the item's id count.
    EXPECT_EQ(Tree(scene.temp.path()).filter(QString::fromLatin1(FirstId)), QStringList{});
}

} // namespace
} // namespace mirelo::test
