#include "cli/CliScene.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/TestFiles.h"

#include <QFileInfo>
#include <QList>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

// --retries against the file host: what is tried again, how long it waits first, and what never is.
namespace mirelo::test {
namespace {

struct RetryRow {
    const char* name;
    QStringList options = {};
    // The first requests for the video get these statuses, the later ones the video.
    QList<int> refusals = {};
    QByteArray retryAfter = {}; // sent with each refusal when not empty
    int limited = 0;            // the first requests for the item answer 429 with Retry-After: 1
    int exitCode = 0;
    int requests = 0; // for the video's address, all told
    QString err = {}; // a piece of stderr
};

const RetryRow RetryRows[] = {
    {.name = "a 503 then the file is saved after one retry",
     .refusals = {503},
     .exitCode = 0,
     .requests = 2,
     .err = u"[1/1] saved "_qs},
    {.name = "a 429 waits as long as its Retry-After asks, then the file is saved",
     .options = {u"-v"_qs},
     .refusals = {429},
     .retryAfter = "2",
     .exitCode = 0,
     .requests = 2,
     .err = u"[1/1] download failed (status 429); trying again in 2 s"_qs},
    {.name = "two rate limits of the item source are waited out, then the file is saved",
     .limited = 2,
     .exitCode = 0,
     .requests = 1,
     .err = u"[1/1] saved "_qs},
    {.name = "retries 0 waits out no rate limit",
     .options = {u"--retries"_qs, u"0"_qs},
     .limited = 1,
     .exitCode = 1,
     .requests = 0,
     .err = u"rate limit: item-info: status 429"_qs},
    {.name = "the backoff doubles from one second",
     .options = {u"-v"_qs},
     .refusals = {503, 503},
     .exitCode = 0,
     .requests = 3,
     .err = u"trying again in 2 s"_qs},
    {.name = "retries 0 fails at the first 503",
     .options = {u"--retries"_qs, u"0"_qs},
     .refusals = {503},
     .exitCode = 1,
     .requests = 1,
     .err = u"download: status 503"_qs},
    {.name = "the tries run out",
     .options = {u"--retries=1"_qs},
     .refusals = {503, 503, 503},
     .exitCode = 1,
     .requests = 2,
     .err = u"download: status 503"_qs},
    {.name = "a 404 is never tried again",
     .refusals = {404, 404, 404},
     .exitCode = 1,
     .requests = 1,
     .err = u"status 404"_qs},
    {.name = "a Retry-After of an hour ends the tries and says so",
     .refusals = {503, 503, 503},
     .retryAfter = "3600",
     .exitCode = 1,
     .requests = 1,
     .err =
         u"status 503; the server asks to wait 3600 s before the next try (Retry-After), longer than the 60 "
         "s waited at most"_qs},
};

class CliRetryTest : public testing::TestWithParam<RetryRow> {};

TEST_P(CliRetryTest, TriesAgainOnlyWhatMayPass) {
    const RetryRow& row = GetParam();
    CliScene scene;
    const QByteArray video = MakeVideo(64 * 1024, 5);
    const QString link = scene.service.AddItem({FirstId, video});
    const QByteArray path = TargetPath(scene.service.MediaTarget(FirstId));
    const auto asked = std::make_shared<std::atomic<int>>(0);
    scene.service.OverrideFiles([path, asked, row](const ReceivedRequest& request) -> std::optional<Answer> {
        if (TargetPath(request.target) != path)
            return std::nullopt;
        const int at = (*asked)++;
        if (at >= row.refusals.size())
            return std::nullopt;
        QList<QByteArray> headers;
        if (!row.retryAfter.isEmpty())
            headers.append("Retry-After: " + row.retryAfter);
        return Answer::WithBody(row.refusals[at], "busy", headers);
    });

    if (row.limited > 0)
        scene.service.LimitRequests(row.limited, "1");

    const ProcessRun run = scene.Run(scene.Args(row.options + QStringList{link}));

    EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
    EXPECT_EQ(asked->load(), row.requests) << run.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(run.err).contains(row.err)) << run.err.toStdString();
    if (row.exitCode == 0) {
        EXPECT_EQ(ReadFile(scene.FileOf(FirstId)), video);
    } else {
        EXPECT_FALSE(QFileInfo::exists(scene.FileOf(FirstId)));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CliRetryTest, testing::ValuesIn(RetryRows), RowName{});

} // namespace
} // namespace mirelo::test
