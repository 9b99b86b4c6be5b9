/*
 * Runs the program as a process of its own against a simulated service, then checks the exit code,
 * the output streams, the JSON records and the files on disk. Each test builds its own CliScene,
 * so no state passes between tests. The path is the same throughout: an item is shaped, AddItem
 * turns it into a link, Args and Run pass that link to the program, and the result is compared
 * with the bytes the service offers. Changes to an item come before AddItem. Tests that read a
 * record first assert that there is exactly one, since the index that follows would be out of
 * range without it.
 */
#include "cli/CliScene.h"
#include "e2e/ImagePostScenes.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>

// Image posts, the extras beside an item and the choice of rendition, through the built program.
namespace mirelo::test {
namespace {

// Keeps the order of the record's "files" array, which callers compare. A record without that key
// gives an empty list, and an entry that is not a string becomes an empty string, so it still
// counts towards the size.
QStringList JsonFiles(const QJsonObject& record) {
    QStringList files;
    for (const QJsonValue& file : record[u"files"_qs].toArray())
        files.append(file.toString());
    return files;
}

class CliImagePosts : public testing::TestWithParam<PostRow> {};

TEST_P(CliImagePosts, SavesEveryImageOrNamesTheFirstThatFailed) {
    const PostRow& row = GetParam();
    CliScene scene;
    SimulatedService::Item item = PostItem();
    // A row may leave arrange out, and calling an empty std::function throws; the post then stays
    // as PostItem makes it.
    if (row.arrange)
        row.arrange(item);
    const QString link = scene.service.AddItem(item);

    const ProcessRun run = scene.Run(scene.Args({u"--json"_qs, link}));

    EXPECT_FALSE(run.crashed);
    // One flag decides the rest: with no failing step the run must exit with 0 and report "saved",
    // otherwise with 1 and "failed".
    const bool saved = row.failedAt == JobStep::None;
    EXPECT_EQ(run.exitCode, saved ? 0 : 1) << run.err.toStdString();
    // The folder is checked for failing rows too, while the record's files and byte count are
    // compared further down for saved posts alone.
    ExpectFolderAsTheRowSays(scene.service, scene.videos, row);
    const QList<QJsonObject> records = run.JsonLines();
    // One link gives one record, however many files the post has.
    ASSERT_EQ(records.size(), 1) << run.out.toStdString();
    const QJsonObject& record = records[0];
    EXPECT_EQ(record[u"outcome"_qs].toString(), saved ? u"saved"_qs : u"failed"_qs);
    EXPECT_EQ(record[u"kind"_qs].toString(), u"images"_qs);
    EXPECT_EQ(record[u"step"_qs].toString(), row.step);
    // Only the start of the reason is compared, so the text after it is free; an empty reason in
    // the row accepts any text.
    EXPECT_TRUE(record[u"reason"_qs].toString().startsWith(row.reason)) << run.out.toStdString();
    QStringList expected;
    qint64 bytes = 0;
    for (const ExpectedFile& file : row.files) {
        expected.append(scene.videos + u'/' + file.name);
        // The record's byte count covers the whole post: files of 300 and 200 bytes would have to
        // be reported as 500.
        bytes += file.bytes(scene.service).size();
    }
    if (saved) {
        EXPECT_EQ(JsonFiles(record), expected);
        // "file" repeats the first path of "files". value(0) gives an empty string for a row
        // without files, where an index would be out of range.
        EXPECT_EQ(record[u"file"_qs].toString(), expected.value(0));
        EXPECT_EQ(record[u"bytes"_qs].toInteger(), bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CliImagePosts, testing::ValuesIn(PostRows()), RowName{});

// Standard output lists the media alone, one path a line, so that a player can be handed them; the extras
// are only in --json's files.
TEST(CliImagePost, StdoutListsTheMediaOnly) {
    CliScene scene;
    const QString link = scene.service.AddItem(PostItem());

    const ProcessRun run =
        scene.Run(scene.Args({u"--cover"_qs, u"--music"_qs, u"--write-info-json"_qs, u"-q"_qs, link}));

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString id = QString::fromLatin1(PostId);
    // The second picture has a .jpg and an .mp4 under the same number, so four paths carry the
    // numbers 01 to 03.
    const QString lines = scene.videos + u'/' + id + u"_01.jpg\n"_qs + scene.videos + u'/' + id +
                          u"_02.jpg\n"_qs + scene.videos + u'/' + id + u"_02.mp4\n"_qs + scene.videos + u'/' +
                          id + u"_03.jpg\n"_qs;
    EXPECT_EQ(QString::fromUtf8(run.out), lines);
    // The order counts in this comparison: the extras, with a dot after the id, come before the
    // media, with an underscore.
    EXPECT_EQ(scene.Files(),
              (QStringList{id + u".cover.jpg"_qs, id + u".info.json"_qs, id + u".music.mp3"_qs,
                           id + u"_01.jpg"_qs, id + u"_02.jpg"_qs, id + u"_02.mp4"_qs, id + u"_03.jpg"_qs}));
}

// A second run over the same folder finds the post's files by their marks and downloads nothing again.
TEST(CliImagePost, ASecondRunKeepsThePost) {
    CliScene scene;
    const QString link = scene.service.AddItem(PostItem());
    // Without a successful first run there would be nothing to keep, so the test stops here if it
    // fails.
    ASSERT_EQ(scene.Run(scene.Args({u"-q"_qs, link})).exitCode, 0);
    // The count is taken between the two runs; an equal count at the end shows that the second run
    // asked for no file again.
    const qsizetype asked = scene.service.FileTargets().size();

    const ProcessRun again = scene.Run(scene.Args({u"--json"_qs, link}));

    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    const QList<QJsonObject> records = again.JsonLines();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0][u"outcome"_qs].toString(), u"exists"_qs);
    // A kept post still lists its files in the record: three .jpg and one .mp4.
    EXPECT_EQ(JsonFiles(records[0]).size(), 4);
    EXPECT_EQ(scene.service.FileTargets().size(), asked);
}

// A post named by a template is recorded in the archive once, after all of its files; a post that fails
// is not, so the next run tries it again.
TEST(CliImagePost, TheArchiveRecordsAWholePostOnce) {
    CliScene scene;
    const QString whole = scene.service.AddItem(PostItem());
    SimulatedService::Item broken = PostItem();
    // The two posts need different ids, as both the file names and the archive entries are built
    // from them.
    broken.id = "7301234567890123457";
    // Index 2 is the third image, so the post breaks after its earlier images; none of its paths
    // may show up on standard output.
    broken.images[2].host = SimulatedService::ImageHost::Html;
    const QString failing = scene.service.AddItem(broken);
    const QString archive = scene.temp.filePath(u"archive.txt"_qs);
    // Both runs share these options, so the second reads the archive the first wrote. The template
    // gives the stem and the number follows it, as in "post ID_01.jpg".
    const QStringList options{u"--name"_qs, u"post {id}"_qs, u"--archive"_qs, archive, u"-q"_qs};

    const ProcessRun run = scene.Run(scene.Args(options + QStringList{whole, failing}));

    // One failed link is enough for exit code 1, though the other post was saved.
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QString id = QString::fromLatin1(PostId);
    EXPECT_EQ(QString::fromUtf8(run.out), scene.videos + u"/post "_qs + id + u"_01.jpg\n"_qs + scene.videos +
                                              u"/post "_qs + id + u"_02.jpg\n"_qs + scene.videos +
                                              u"/post "_qs + id + u"_02.mp4\n"_qs + scene.videos +
                                              u"/post "_qs + id + u"_03.jpg\n"_qs);
    // Four files were saved but the archive holds a single line, and the id of the failed post is
    // absent.
    EXPECT_EQ(ReadFile(archive), PostId + '\n');

    const ProcessRun again = scene.Run(scene.Args(options + QStringList{u"--json"_qs, whole}));
    ASSERT_EQ(again.JsonLines().size(), 1);
    // The files are still in the folder, yet the outcome is "archived" and not "exists": the
    // archive has the first word.
    EXPECT_EQ(again.JsonLines()[0][u"outcome"_qs].toString(), u"archived"_qs);
}

// The item's JSON counts as part of the item: when it cannot be put in place the item fails, and says so.
TEST(CliExtra, AnInfoJsonThatCannotBeWrittenFailsTheItem) {
    CliScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(64 * 1024, 73)});
    const QString blocked = scene.videos + u'/' + QString::fromLatin1(FirstId) + u".info.json"_qs;
    // This has to come before the run. mkpath also makes the videos folder above it.
    ASSERT_TRUE(QDir().mkpath(blocked)); // a folder stands at the JSON's name

    const ProcessRun run = scene.Run(scene.Args({u"--write-info-json"_qs, u"--json"_qs, link}));

    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QList<QJsonObject> records = run.JsonLines();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0][u"outcome"_qs].toString(), u"failed"_qs);
    // Only the prefix that names the failing part is fixed; the cause after it is left open.
    EXPECT_TRUE(records[0][u"reason"_qs].toString().startsWith(u"the item's JSON: "_qs))
        << run.out.toStdString();
    // The failed run must leave the folder in its way as it was.
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

// One run with extras. Fields left out keep their defaults: an unchanged item, no options, no
// warnings and the play address's video.
struct ExtrasRow {
    const char* name;
    std::function<void(SimulatedService::Item&)> arrange = {};
    QStringList options = {};
    // Expected: the files beside the video ("ID" stands for the id) with what each holds, and the
    // warnings on stderr.
    QStringList files = {};
    // Replaces ExtraBytes for a row whose extras hold something else. It is not called for .mp4 or
    // .info.json, which the test checks in other ways.
    std::function<QByteArray(const SimulatedService&, const QString&)> bytes = {};
    QStringList warnings = {};
    int rendition = -1; // the ladder step the video is; -1: the play address's video, and no ladder
};

// The usual content of an extra: the origin cover or the music. Any other ending gives empty
// bytes, so a new kind of extra needs a case here or a bytes function in its row.
QByteArray ExtraBytes(const SimulatedService& service, const QString& ending) {
    if (ending == u".cover.jpg"_qs || ending == u".cover.webp"_qs)
        return service.CoverBytes(FirstId, SimulatedService::CoverField::Origin);
    if (ending == u".music.mp3"_qs || ending == u".music.m4a"_qs)
        return service.MusicBytes(FirstId);
    return {};
}

// In the row with limits the video is 64 * 1024 = 65,536 bytes and --max-size=64K is the same
// number, so a file exactly at its limit passes. The cover and the music are held to 1,024 and 100
// bytes instead, and exceed them.
const ExtrasRow ExtrasRows[] = {
    {.name = "the best rendition and every extra the answer holds",
     .options = {u"-f"_qs, u"best"_qs, u"--write-info-json"_qs, u"--cover"_qs, u"--music"_qs},
     .files = {u".cover.jpg"_qs, u".info.json"_qs, u".mp4"_qs, u".music.mp3"_qs},
     .rendition = SimulatedService::Ladder1080H265},
    {.name = "the plain cover when there is no origin cover",
     .arrange =
         [](SimulatedService::Item& item) { item.originCoverListing = SimulatedService::Listing::Absent; },
     .options = {u"--cover"_qs},
     .files = {u".cover.jpg"_qs, u".mp4"_qs},
     .bytes =
         [](const SimulatedService& service, const QString&) {
             // The ending can be ignored because the cover is the only extra in this row.
             return service.CoverBytes(FirstId, SimulatedService::CoverField::Plain);
         }},
    {.name = "fields the answer lacks are reported and skipped",
     .arrange =
         [](SimulatedService::Item& item) {
             // Both cover fields have to go: with the origin cover alone absent, the plain one
             // would be saved and no warning given.
             item.originCoverListing = SimulatedService::Listing::Absent;
             item.coverListing = SimulatedService::Listing::NoAddresses;
             item.musicListing = SimulatedService::Listing::Absent;
         },
     .options = {u"--cover"_qs, u"--music"_qs, u"--write-info-json"_qs},
     .files = {u".info.json"_qs, u".mp4"_qs},
     .warnings = {u"no cover"_qs, u"no music"_qs}},
    {.name = "a cover and music past their own limits are left out, the video keeps its own",
     .options = {u"--cover"_qs, u"--music"_qs, u"--max-image-size"_qs, u"1K"_qs, u"--max-music-size=100"_qs,
                 u"--max-size=64K"_qs},
     .files = {u".mp4"_qs},
     .warnings = {u"the cover: the file host announces"_qs,
                  u"more than the limit of 1.00 KiB (1,024 bytes)"_qs,
                  u"the music: the file host announces"_qs, u"more than the limit of 100"_qs}},
    {.name = "no extras unless asked", .files = {u".mp4"_qs}},
};

class CliExtras : public testing::TestWithParam<ExtrasRow> {};

TEST_P(CliExtras, SavesTheExtrasBesideTheVideo) {
    const ExtrasRow& row = GetParam();
    CliScene scene;
    SimulatedService::Item item{FirstId, MakeVideo(64 * 1024, 71)};
    // Ladder steps are indexes and 0 is a valid one, so -1 marks a row without a ladder.
    if (row.rendition >= 0)
        item.renditions = SimulatedService::DefaultLadder();
    if (row.arrange)
        row.arrange(item);
    const QString link = scene.service.AddItem(item);

    const ProcessRun run = scene.Run(scene.Args(row.options + QStringList{u"--json"_qs, link}));

    // An extra that is lacking or too large costs a warning, not the item, so rows with warnings
    // also exit with 0.
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString id = QString::fromLatin1(FirstId);
    QStringList expected;
    // Each entry is an ending put after the id. The rows list them in the order in which
    // scene.Files() returns them, as the comparison below is ordered.
    for (const QString& ending : row.files)
        expected.append(id + ending);
    // The list must match exactly, so an extra nobody asked for or a leftover file fails the test
    // as well.
    EXPECT_EQ(scene.Files(), expected);
    EXPECT_EQ(ReadFile(scene.FileOf(FirstId)),
              row.rendition < 0 ? item.video : scene.service.RenditionBytes(FirstId, row.rendition));
    for (const QString& ending : row.files) {
        const QString path = scene.videos + u'/' + id + ending;
        // The JSON is checked by two fields instead of byte by byte; the video was already
        // compared above.
        if (ending == u".info.json"_qs) {
            const QJsonObject json = QJsonDocument::fromJson(ReadFile(path)).object();
            EXPECT_EQ(json[u"aweme_id"_qs].toString(), id);
            EXPECT_EQ(json[u"desc"_qs].toString(), item.desc);
        } else if (ending != u".mp4"_qs) {
            EXPECT_EQ(ReadFile(path),
                      row.bytes ? row.bytes(scene.service, ending) : ExtraBytes(scene.service, ending))
                << ending.toStdString();
        }
    }
    const QList<QJsonObject> records = run.JsonLines();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0][u"kind"_qs].toString(), u"video"_qs);
    // The record puts the video first, though .cover.jpg and .info.json come before it in the
    // folder list. The extras count towards the size.
    EXPECT_EQ(JsonFiles(records[0]).value(0), scene.FileOf(FirstId));
    EXPECT_EQ(JsonFiles(records[0]).size(), row.files.size());
    const QString err = QString::fromUtf8(run.err);
    // Each entry is looked for on its own, so two entries may match parts of the same line, such
    // as the start of the cover's warning and its limit.
    for (const QString& warning : row.warnings)
        EXPECT_TRUE(err.contains(warning)) << run.err.toStdString();
    if (row.warnings.isEmpty()) {
        EXPECT_FALSE(err.contains(u"none is saved"_qs)) << run.err.toStdString();
    }
    // Nothing was asked for at an empty address.
    for (const QByteArray& target : scene.service.FileTargets())
        EXPECT_FALSE(target.isEmpty() || target == "/");
}

INSTANTIATE_TEST_SUITE_P(Rows, CliExtras, testing::ValuesIn(ExtrasRows), RowName{});

// One choice of -f. A row without taken expects the play address's video, which is also where the
// choice ends when no fitting rendition answers.
struct FormatRow {
    const char* name;
    QString format;
    QList<int> missing = {}; // ladder steps that answer 404
    int taken = -1;          // the ladder step saved; -1: the play address's video
    QString logged = {};     // part of the -v line naming the rendition
};

// With "best", a missing 1080 H.265 step leads to 1080 H.264. With "h264", both H.264 steps
// missing leads to the play address, although the H.265 step still answers: the format bars it
// even as a last resort.
const FormatRow FormatRows[] = {
    {.name = "play takes the play address", .format = u"play"_qs},
    {.name = "best takes the largest picture a player opens",
     .format = u"best"_qs,
     .taken = SimulatedService::Ladder1080H265,
     .logged = u"H.265"_qs},
    {.name = "h264 takes the largest H.264 picture",
     .format = u"h264"_qs,
     .taken = SimulatedService::Ladder1080H264,
     .logged = u"H.264"_qs},
    {.name = "a rendition that answers 404 gives way to the next",
     .format = u"best"_qs,
     .missing = {SimulatedService::Ladder1080H265},
     .taken = SimulatedService::Ladder1080H264},
    {.name = "when every rendition is gone the play address is left",
     .format = u"h264"_qs,
     .missing = {SimulatedService::Ladder1080H264, SimulatedService::Ladder720H264}},
};

class CliFormats : public testing::TestWithParam<FormatRow> {};

TEST_P(CliFormats, ChoosesTheRendition) {
    const FormatRow& row = GetParam();
    CliScene scene;
    SimulatedService::Item item{FirstId, MakeVideo(64 * 1024, 72)};
    // The "play" row gets the ladder too, which shows that the play address is taken although
    // renditions are on offer.
    item.renditions = SimulatedService::DefaultLadder();
    for (const int step : row.missing)
        item.renditions[step].missing = true;
    const QString link = scene.service.AddItem(item);

    const ProcessRun run = scene.Run(scene.Args({u"-f"_qs, row.format, u"-v"_qs, link}));

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // -1 is no ladder step and must not reach RenditionBytes.
    const QByteArray expected = row.taken < 0 ? item.video : scene.service.RenditionBytes(FirstId, row.taken);
    EXPECT_EQ(ReadFile(scene.FileOf(FirstId)), expected);
    // This step must not even be asked for, in any row; the saved bytes alone would not show a
    // request that was made and then dropped.
    EXPECT_FALSE(scene.service.Requested(
        scene.service.RenditionUrls(FirstId, SimulatedService::Ladder2160Bytevc2).value(0)));
    // The file host's 404 for a rendition is final: it is asked for once before the next is tried.
    for (const int step : row.missing) {
        const QString gone = scene.service.RenditionUrls(FirstId, step).value(0);
        EXPECT_EQ(scene.service.RequestCount(gone), 1) << gone.toStdString();
    }
    // Any text contains the empty string, so a row without logged has nothing to check here.
    if (!row.logged.isEmpty()) {
        EXPECT_TRUE(QString::fromUtf8(run.err).contains(row.logged)) << run.err.toStdString();
    }
    // Renditions that were tried and given up leave no file beside the video.
    EXPECT_EQ(scene.Files(), QStringList{QString::fromLatin1(FirstId) + u".mp4"_qs});
}

INSTANTIATE_TEST_SUITE_P(Rows, CliFormats, testing::ValuesIn(FormatRows), RowName{});

} // namespace
} // namespace mirelo::test
