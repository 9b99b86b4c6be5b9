#include "cli/CliScene.h"
#include "e2e/ItemSourceScenes.h"
#include "save/SourceCache.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

// The item sources through the built program: the rows every front end runs, with the options they need.
namespace mirelo::test {
namespace {

class CliItemSources : public testing::TestWithParam<SourceRow> {};

TEST_P(CliItemSources, AsksTheSourcesInOrder) {
    const SourceRow& row = GetParam();
    CliScene scene;
    ArrangeService(scene.service, row);
    const QByteArray video = MakeVideo(96 * 1024, 32);
    const QString link = scene.service.AddItem({SourceItemId, video});
    // The rows wait out a rate limit once at most, as one retry does.
    QStringList arguments{u"--ca-file"_qs, scene.service.CaFile(), u"-o"_qs, scene.videos, u"--json"_qs,
                          u"-v"_qs,        u"--retries"_qs,        u"1"_qs};
    if (row.templates) {
        for (const QString& address : row.templates(scene.service))
            arguments << u"--item-source"_qs << address;
    } else {
        arguments << u"--api-endpoint"_qs << scene.service.Endpoint();
    }
    if (row.referer)
        arguments << u"--referer"_qs << *row.referer;
    if (!row.cookies.isEmpty())
        arguments << u"--cookies"_qs << WriteBytes(scene.temp.filePath(u"cookies.txt"_qs), row.cookies);

    const ProcessRun run = scene.Run(arguments + QStringList{link});

    EXPECT_FALSE(run.crashed);
    const bool saved = row.failedAt == JobStep::None;
    EXPECT_EQ(run.exitCode, saved ? 0 : 1) << run.err.toStdString();
    const QList<QJsonObject> records = run.JsonLines();
    ASSERT_EQ(records.size(), 1) << run.out.toStdString();
    const QJsonObject& record = records[0];
    EXPECT_EQ(record[u"outcome"_qs].toString(), saved ? u"saved"_qs : u"failed"_qs);
    EXPECT_EQ(record[u"step"_qs].toString(), row.step);
    const QString reason = record[u"reason"_qs].toString();
    for (const QString& part : row.reason)
        EXPECT_TRUE(reason.contains(part)) << reason.toStdString();
    if (saved)
        EXPECT_EQ(ReadFile(scene.FileOf(SourceItemId)), video);
    else
        EXPECT_EQ(scene.Files(), QStringList());
    const QString err = QString::fromUtf8(run.err);
    EXPECT_EQ(err.contains(u"[1/1] hint: "_qs), row.hint) << run.err.toStdString();
    // The hint names the way to see what each source answers.
    EXPECT_EQ(err.contains(u"mirelo-cli --check-sources LINK"_qs), row.hint) << run.err.toStdString();
    // Neither a template's query nor a cookie's value is ever printed, not even with -v.
    EXPECT_FALSE(run.out.contains("aid=6383") || run.err.contains("aid=6383")) << run.err.toStdString();
    for (const QByteArray& secret : {BrowserCookieValue, QByteArray("sid0815")})
        EXPECT_FALSE(run.out.contains(secret) || run.err.contains(secret)) << run.err.toStdString();
    ExpectAskedAsTheRowSays(scene.service, row);
    // What the run learned is in the cache for the next one.
    EXPECT_EQ(BackNames(ReadSourceCache(scene.SourceCache(), QDateTime::currentDateTimeUtc())), row.back);
}

INSTANTIATE_TEST_SUITE_P(Rows, CliItemSources, testing::ValuesIn(SourceRows()), RowName{});

} // namespace
} // namespace mirelo::test
