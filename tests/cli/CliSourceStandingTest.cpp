#include "cli/CliInProcess.h"
#include "cli/CliScene.h"
#include "e2e/ItemSourceScenes.h"
#include "save/SourceCache.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

// What mirelo-cli remembers of the item sources: within a run, a source that refuses everyone is asked
// once; between runs, the cache spares a run of one link the refusal for a day; --check-sources asks them
// all and says what each answered.
namespace mirelo::test {
namespace {

QByteArray BatchId(int n) {
    return "74012345678901230" + QByteArray::number(10 + n);
}

// The item routes the service was asked on, by route, from request `from` on.
int AskedOn(const SimulatedService& service, QByteArrayView route, qsizetype from = 0) {
    int asked = 0;
    const QList<ReceivedRequest> requests = service.ItemRequests();
    for (qsizetype i = from; i < requests.size(); ++i)
        asked += TargetPath(requests[i].target) == route ? 1 : 0;
    return asked;
}

// The key a source of the run is cached under.
QString KeyOf(const CliScene& scene, int source) {
    return BuiltInItemSources(scene.service.Endpoint()).value(source).Key();
}

// What the cache holds before the run.
enum class CacheBefore {
    None,
    ItemInfoFresh,   // item-info refused everyone an hour ago
    ItemInfoExpired, // … 25 hours ago
    Damaged,         // a file of another shape
};

struct StandingRow {
    const char* name;
    CacheBefore cache = CacheBefore::None;
    QStringList options = {};
    int links = 3;
    int itemInfoAsked = 1;      // requests to the refusing item-info route over the whole batch
    QStringList backAfter = {}; // the cache's sources at the back afterwards
    bool cacheFile = true;      // a cache file is there afterwards
};

const StandingRow StandingRows[] = {
    {.name = "a batch asks the refusing source once",
     .cache = CacheBefore::None,
     .itemInfoAsked = 1,
     .backAfter = {u"item-info"_qs}},
    {.name = "a run after one that saw the refusal asks it not at all",
     .cache = CacheBefore::ItemInfoFresh,
     .links = 1,
     .itemInfoAsked = 0,
     .backAfter = {u"item-info"_qs}},
    {.name = "a standing older than a day counts no more",
     .cache = CacheBefore::ItemInfoExpired,
     .links = 1,
     .itemInfoAsked = 1,
     .backAfter = {u"item-info"_qs}},
    {.name = "a damaged cache is read as empty and written anew",
     .cache = CacheBefore::Damaged,
     .links = 2,
     .itemInfoAsked = 1,
     .backAfter = {u"item-info"_qs}},
    {.name = "no cache dir: neither read nor written",
     .cache = CacheBefore::None,
     .options = {u"--no-cache-dir"_qs},
     .itemInfoAsked = 1,
     .cacheFile = false},
    {.name = "no cache dir with a cache that knows",
     .cache = CacheBefore::ItemInfoFresh,
     .options = {u"--no-cache-dir"_qs},
     .links = 1,
     .itemInfoAsked = 1,
     .backAfter = {u"item-info"_qs}},
    {.name = "rm cache dir empties it first",
     .cache = CacheBefore::ItemInfoFresh,
     .options = {u"--rm-cache-dir"_qs},
     .links = 2,
     .itemInfoAsked = 1,
     .backAfter = {u"item-info"_qs}},
    {.name = "rm cache dir alone only empties it",
     .cache = CacheBefore::ItemInfoFresh,
     .options = {u"--rm-cache-dir"_qs},
     .links = 0,
     .itemInfoAsked = 0,
     .cacheFile = false},
};

class CliSourceStanding : public testing::TestWithParam<StandingRow> {};

TEST_P(CliSourceStanding, RefusingSourceAskedAsTheStandingSays) {
    const StandingRow& row = GetParam();
    CliScene scene; // item-info refuses every request with 11110, as the service does today
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString cache = scene.SourceCache();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).path()));
    const QByteArray itemInfoKey = KeyOf(scene, 0).toUtf8();
    switch (row.cache) {
    case CacheBefore::None:
        break;
    case CacheBefore::ItemInfoFresh:
        WriteBytes(cache, "mirelo-sources 1\n" + QByteArray::number(now.addSecs(-3600).toSecsSinceEpoch()) +
                              ' ' + itemInfoKey + '\n');
        break;
    case CacheBefore::ItemInfoExpired:
        WriteBytes(cache, "mirelo-sources 1\n" +
                              QByteArray::number(now.addSecs(-25 * 3600).toSecsSinceEpoch()) + ' ' +
                              itemInfoKey + '\n');
        break;
    case CacheBefore::Damaged:
        WriteBytes(cache, QByteArray("item-info\0\xff refused\n", 20) + itemInfoKey);
        break;
    }
    QStringList links;
    QList<QByteArray> videos;
    for (int i = 0; i < row.links; ++i) {
        videos.append(MakeVideo(48 * 1024 + i, 40 + i));
        links.append(scene.service.AddItem({BatchId(i), videos[i]}));
    }

    const ProcessRun run =
        scene.Run(scene.Args(row.options + QStringList{u"-v"_qs, u"-j"_qs, u"1"_qs} + links));

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (int i = 0; i < row.links; ++i)
        EXPECT_EQ(ReadFile(scene.FileOf(BatchId(i))), videos[i]);
    EXPECT_EQ(AskedOn(scene.service, ItemInfoRoute), row.itemInfoAsked);
    // Every link after the refusal goes straight to the source that answers.
    EXPECT_EQ(AskedOn(scene.service, SlidesInfoRoute), row.links);
    EXPECT_EQ(AskedOn(scene.service, FeedRoute), 0);
    const QString err = QString::fromUtf8(run.err);
    EXPECT_EQ(err.count(u"item sources: item-info: status code 11110"_qs), row.itemInfoAsked)
        << run.err.toStdString();
    if (row.itemInfoAsked > 0) {
        EXPECT_TRUE(err.contains(u"(refuses everyone); asked last from now on"_qs)) << run.err.toStdString();
    }
    EXPECT_EQ(QFileInfo::exists(cache), row.cacheFile);
    EXPECT_EQ(BackNames(ReadSourceCache(cache, QDateTime::currentDateTimeUtc())), row.backAfter);
}

INSTANTIATE_TEST_SUITE_P(Rows, CliSourceStanding, testing::ValuesIn(StandingRows), RowName{});

// --check-sources: each source asked once, whatever its standing, one row each; what it shows goes into
// the cache.
struct CheckRow {
    const char* name;
    SourceRow scene;        // the service's answers (first, secondRefuses, feed)
    QStringList cachedBack; // sources the cache puts last before the run
    int exitCode;
    QStringList answers; // what each row says, in the built-in order
    QStringList backAfter;
};

const CheckRow CheckRows[] = {
    {.name = "item-info refuses, the other two hold the item",
     .scene = {.name = "", .first = SimulatedService::ItemInfoMode::UnsignedStatus},
     .cachedBack = {u"item-info"_qs},
     .exitCode = 0,
     .answers = {u"status code 11110: the service refused the request because it carries no signature "
                 "(refuses everyone)"_qs,
                 u"item found"_qs, u"item found"_qs},
     .backAfter = {u"item-info"_qs}},
    {.name = "none holds the item",
     .scene = {.name = "",
               .first = SimulatedService::ItemInfoMode::Removed,
               .secondRefuses = true,
               .feed = SimulatedService::FeedMode::OthersOnly},
     .cachedBack = {},
     .exitCode = 1,
     .answers = {u"the item was removed or made private"_qs, u"empty answer (refuses everyone)"_qs,
                 u"the feed lists other items (2), not the one asked for"_qs},
     .backAfter = {u"slidesinfo"_qs}},
    {.name = "a source at the back that answers regains its place",
     .scene = {.name = "", .first = SimulatedService::ItemInfoMode::Forbidden},
     .cachedBack = {u"feed"_qs, u"slidesinfo"_qs},
     .exitCode = 0,
     .answers = {u"status 403 (refuses everyone)"_qs, u"item found"_qs, u"item found"_qs},
     .backAfter = {u"item-info"_qs}},
};

class CliCheckSources : public testing::TestWithParam<CheckRow> {};

TEST_P(CliCheckSources, AsksEverySourceAndSaysWhatEachAnswered) {
    const CheckRow& row = GetParam();
    CliScene scene;
    ArrangeService(scene.service, row.scene);
    const QString link = scene.service.AddItem({SourceItemId, MakeVideo(32 * 1024, 51)});
    SourceStanding::Learned cached;
    const QList<ItemSource> sources = BuiltInItemSources(scene.service.Endpoint());
    for (const ItemSource& source : sources) {
        if (row.cachedBack.contains(source.name))
            cached.back.append({source.Key(), QDateTime::currentDateTimeUtc().addSecs(-60)});
    }
    if (!cached.back.isEmpty()) {
        ASSERT_TRUE(WriteSourceCache(scene.SourceCache(), cached, QDateTime::currentDateTimeUtc()));
    }

    const ProcessRun run = scene.Run(scene.Args({u"--check-sources"_qs, link}));

    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
    const QStringList lines = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), sources.size()) << run.out.toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].startsWith(sources[i].name + u' ')) << lines[i].toStdString();
        EXPECT_TRUE(lines[i].contains(u"  "_qs + row.answers[i])) << lines[i].toStdString();
        EXPECT_TRUE(lines[i].contains(QRegularExpression(u"  \\(\\d+\\.\\d\\d s\\)$"_qs)))
            << lines[i].toStdString();
    }
    // Each source once, in the built-in order, whatever the cache said; nothing downloaded.
    QList<QByteArray> routes;
    for (const ReceivedRequest& request : scene.service.ItemRequests())
        routes.append(TargetPath(request.target));
    EXPECT_EQ(routes, (QList<QByteArray>{ItemInfoRoute.toByteArray(), SlidesInfoRoute.toByteArray(),
                                         FeedRoute.toByteArray()}));
    EXPECT_TRUE(scene.service.PlayHost().Requests().empty());
    EXPECT_EQ(scene.Files(), QStringList());
    EXPECT_EQ(run.err.contains("no item source holds item " + SourceItemId), row.exitCode != 0)
        << run.err.toStdString();
    EXPECT_EQ(BackNames(ReadSourceCache(scene.SourceCache(), QDateTime::currentDateTimeUtc())),
              row.backAfter);
}

INSTANTIATE_TEST_SUITE_P(Rows, CliCheckSources, testing::ValuesIn(CheckRows), RowName{});

// A rate limit's wait runs down on the terminal's progress line, and the link is saved after it.
TEST(CliRateLimit, WaitShownInTheProgressLine) {
    CliScene scene;
    scene.service.LimitRequests(1, "2");
    const QByteArray video = MakeVideo(32 * 1024, 52);
    const QString link = scene.service.AddItem({SourceItemId, video});

    const InProcessRun run = RunInProcess(scene.Args({link}), true);

    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(ReadFile(scene.FileOf(SourceItemId)), video);
    for (const char* left : {"2", "1"})
        EXPECT_TRUE(
            run.err.contains(u"[1/1] rate-limited by the service: asking item-info again in %1 s"_qs.arg(
                QLatin1StringView(left))))
            << run.err.toStdString();
}

} // namespace
} // namespace mirelo::test
