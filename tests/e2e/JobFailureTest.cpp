/*
 * Runs one job for each row of a table of failures and checks that the host ends up idle with
 * nothing saved. A row arranges the scene and gives the link, then names the host calls expected
 * before the reset, the step that fails and its own extra checks. JobFailures does the rest the
 * same way for each row: start, wait, compare. Faults are put in through hooks and settings on the
 * simulated service, which must be in place before the job starts; a hook that returns nullopt
 * leaves the request to the usual answer.
 */
#include "e2e/NoVideoAnswers.h"
#include "e2e/Scene.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirelo::test {
namespace {

const QByteArray ItemId = "6843223155354668813";
const QByteArray ItemInfoPath = "/web/api/v2/aweme/iteminfo/";

// An https address on a loopback port nobody listens on.
QString UnreachableLink() {
    // The port in the zeroed address is 0, so bind lets the kernel pick a free one and getsockname
    // reads back which. The socket never listens and is closed, so a connection to that port is
    // refused.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return u"https://127.0.0.1:%1/iJ8kQzx/"_qs.arg(ntohs(address.sin_port));
}

// Both built-in item sources answer `body`.
SimulatedService::Hook ItemInfoAnswers(QByteArray body) {
    // The body is captured by value, since the hook is called long after this function has
    // returned.
    return [body](const ReceivedRequest& request) -> std::optional<Answer> {
        // Only the sources' own requests; a play address that leads to the same path is not their business.
        if (!AskedItemId(request) || TargetPath(request.target) == DetailRoute ||
            !request.target.contains('?'))
            return std::nullopt;
        // The status stays 200, so a job that fails does so over the content and not over HTTP.
        return Answer::WithBody(200, body, {"Content-Type: application/json; charset=utf-8"});
    };
}

QString Log(const char* prefix, const QString& address) {
    // The prefixes hold Chinese text in UTF-8, which fromLatin1 would garble.
    return u"AppendLog "_qs + QString::fromUtf8(prefix) + address;
}

int GetsOf(const ScriptedServer& server, const QByteArray& path) {
    int gets = 0;
    // Compares the path alone, so requests that differ only in their query are counted together.
    for (const ReceivedRequest& request : server.Requests())
        gets += TargetPath(request.target) == path ? 1 : 0;
    return gets;
}

QByteArray Video() {
    // Built once and then shared, so the rows that need its size or a piece of it see the same
    // bytes the service holds.
    static const QByteArray video = MakeVideo(256 * 1024, 7);
    return video;
}

QString AddItem(Scene& scene) {
    return scene.service.AddItem({ItemId, Video()});
}

QString ItemFile(Scene& scene) {
    // The name is appended directly, so downloadDir has to end with a separator.
    return scene.host.downloadDir + QString::fromLatin1(ItemId) + u".mp4"_qs;
}

QStringList NoLines(Scene&) {
    return {};
}

// The download began: both addresses are logged, whether or not it succeeds.
QStringList BothAddresses(Scene& scene) {
    return {Log("【VideoUrl】", scene.service.CleanPlayAddress(ItemId)),
            Log("【无水印】", scene.service.VideoUrl(ItemId))};
}

// The fields are filled by designated initializers, so the rows must keep to this order. arrange
// runs before the job, calls and check after it, when the addresses and requests they read are
// settled.
struct FailureRow {
    const char* name;
    // Prepares the scene; gives the share link to run.
    std::function<QString(Scene&)> arrange;
    std::function<QStringList(Scene&)> calls; // before the reset that ends every job
    JobStep failedAt;
    // Does nothing by default, because the test calls it for each row and an empty std::function
    // would throw.
    std::function<void(Scene&)> check = [](Scene&) {};
};

const FailureRow FailureRows[] = {
    {.name = "share link unreachable",
     .arrange = [](Scene&) { return UnreachableLink(); },
     // Without the share host's cookie the item-info API refuses: an empty answer.
     .calls = NoLines,
     .failedAt = JobStep::ShareLink,
     .check =
         [](Scene& scene) {
             // The job goes on with an empty id after the link failed and asks the API once, yet
             // the step reported is the first cause, ShareLink.
             EXPECT_EQ(scene.service.ItemInfoTargets(), QList<QByteArray>{ItemInfoPath + "?item_ids="});
         }},
    {.name = "redirected path without a video segment",
     .arrange =
         [](Scene& scene) {
             // The path holds a number, but not behind a video segment, so it must not be taken
             // for an item id.
             return scene.service.AddShareLink(
                 "/share/user/84937265012/?sec_uid=MS4wLjABAAAA&u_code=15b9142gf");
         },
     .calls = NoLines,
     .failedAt = JobStep::ItemId,
     .check =
         [](Scene& scene) {
             // The empty id reaches every source, which names no item: the job ends at their answers.
             EXPECT_EQ(scene.service.ItemInfoTargets().value(0), ItemInfoPath + "?item_ids=");
             // Three answers: item-info, slidesinfo and the feed are each asked in turn, since
             // none of them names an item.
             ExpectNothingPastTheAnswer(scene.service, 3);
         }},
    {.name = "share text without an address",
     .arrange = [](Scene&) { return u"7.43 复制打开抖音，看看【小雨的作品】"_qs; },
     // Asked for as it stands, which no fetcher can; the API then refuses a browser without the cookie.
     .calls = NoLines,
     .failedAt = JobStep::ShareLink,
     .check =
         [](Scene& scene) {
             EXPECT_TRUE(scene.service.ShareHost().Requests().empty());
             EXPECT_TRUE(scene.service.PlayHost().Requests().empty());
         }},
    {.name = "share link whose redirect trickles",
     .arrange =
         [](Scene& scene) {
             const QString link = AddItem(scene);
             JobSettings settings = scene.service.Settings();
             // The limit covers the whole call: bytes that keep trickling in do not extend it.
             // 1500 ms is what the reason later prints as 1.5 s.
             settings.fetcherLimits.textCallLimit = std::chrono::milliseconds(1500);
             scene.jobs->SetSettings(settings);
             scene.service.ShareHost().SetHandler([](const ReceivedRequest&) {
                 return Answer::Trickle(302, {"Location: /share/video/1/"}, 1000, 200);
             });
             return link;
         },
     .calls = NoLines,
     .failedAt = JobStep::ShareLink,
     .check =
         [](Scene& scene) {
             EXPECT_TRUE(scene.host.outcomes.value(0).reason.contains(u"took longer than 1.5 s"_qs));
             EXPECT_TRUE(scene.service.PlayHost().Requests().empty());
         }},
    {.name = "empty answer",
     .arrange =
         [](Scene& scene) {
             // An empty body ends at the same step as a cut-off answer but logs nothing, while the
             // cut-off one logs a line about a parse error.
             scene.service.OverridePages(ItemInfoAnswers({}));
             return AddItem(scene);
         },
     .calls = NoLines,
     .failedAt = JobStep::ItemInfo},
    {.name = "status_code not 0 logs nothing",
     .arrange =
         [](Scene& scene) {
             // The item_list is null as well, but the status code is judged first: the step is
             // StatusCode, not NoItem.
             scene.service.OverridePages(ItemInfoAnswers(
                 R"({"status_code":2053,"status_msg":"\u8be5\u5185\u5bb9\u6682\u65f6\u65e0\u6cd5\u67e5\u770b","item_list":null})"));
             return AddItem(scene);
         },
     .calls = NoLines,
     .failedAt = JobStep::StatusCode,
     .check =
         [](Scene& scene) {
             EXPECT_EQ(scene.host.outcomes.value(0).statusCode, 2053);
             EXPECT_TRUE(scene.service.PlayHost().Requests().empty());
         }},
    {.name = "answer cut off",
     .arrange =
         [](Scene& scene) {
             // The item has to be added first, as the service's own answer for it is what gets
             // cut. Half of a JSON object is never valid JSON, as its closing brace is gone.
             const QString link = AddItem(scene);
             const QByteArray whole = scene.service.ItemInfoJson(ItemId);
             scene.service.OverridePages(ItemInfoAnswers(whole.left(whole.size() / 2)));
             return link;
         },
     .calls = [](Scene&) { return QStringList{u"AppendLog 解析发生错误"_qs}; },
     .failedAt = JobStep::ItemInfo,
     .check = [](Scene& scene) { EXPECT_TRUE(scene.service.PlayHost().Requests().empty()); }},
    {.name = "download fails after its retry",
     .arrange =
         [](Scene& scene) {
             // The item sources and the play address work as usual; only the file host refuses, so
             // both addresses are known and logged.
             scene.service.OverrideFiles([](const ReceivedRequest&) { return Answer::WithBody(503, {}); });
             return AddItem(scene);
         },
     .calls = BothAddresses,
     .failedAt = JobStep::Download,
     .check =
         [](Scene& scene) {
             // The download and its retry.
             EXPECT_EQ(GetsOf(scene.service.FileHost(), TargetPath(scene.service.MediaTarget(ItemId))), 2);
         }},
    {.name = "video cut short of its length",
     .arrange =
         [](Scene& scene) {
             // Promises 262144 bytes, sends 87381 and closes. The leading "\r\n" ends the head
             // that HeadOnly leaves open. Only the missing length tells the job that the video is
             // incomplete.
             scene.service.OverrideFiles([](const ReceivedRequest&) {
                 return Answer::HeadOnly(200, {"Content-Type: video/mp4",
                                               "Content-Length: " + QByteArray::number(Video().size())})
                     .Send("\r\n" + Video().left(Video().size() / 3))
                     .Close();
             });
             return AddItem(scene);
         },
     .calls = BothAddresses,
     .failedAt = JobStep::Download},
    {.name = "save fails when the folder is deleted",
     .arrange =
         [](Scene& scene) {
             QDir(scene.host.downloadDir).removeRecursively();
             return AddItem(scene);
         },
     // Nothing was asked of the play host, so the second line names the play address itself.
     .calls =
         [](Scene& scene) {
             return QStringList{Log("【VideoUrl】", scene.service.CleanPlayAddress(ItemId)),
                                Log("【无水印】", scene.service.CleanPlayAddress(ItemId))};
         },
     .failedAt = JobStep::Save,
     .check =
         [](Scene& scene) {
             // The job must not create the folder again to get its file saved.
             EXPECT_FALSE(QDir(scene.host.downloadDir).exists());
             EXPECT_FALSE(QFile::exists(ItemFile(scene)));
         }},
};

class JobFailures : public testing::TestWithParam<FailureRow> {};

TEST_P(JobFailures, EndInTheIdleState) {
    const FailureRow& row = GetParam();
    Scene scene;
    scene.host.logEnabled = true;
    scene.host.openAnswer = true;
    // Runs after the host's answers are set, so a row could change them, and before the job
    // starts, so that overrides and settings apply to it.
    const QString link = row.arrange(scene);
    ASSERT_TRUE(scene.jobs->StartJob(1, link));
    ASSERT_TRUE(scene.host.WaitForJobs(1));

    EXPECT_EQ(scene.host.calls, row.calls(scene) + Scene::Reset());
    EXPECT_EQ(scene.host.callsOffHostThread, 0);
    const JobOutcome& outcome = scene.host.outcomes.value(0);
    // Compared as names so that a mismatch prints readable steps.
    EXPECT_EQ(StepName(outcome.failedAt), StepName(row.failedAt)) << outcome.reason.toStdString();
    EXPECT_FALSE(outcome.reason.isEmpty());
    EXPECT_EQ(outcome.link, link);
    // SavedFiles lists parts too, so a failed download must not leave even a part behind.
    EXPECT_TRUE(scene.SavedFiles().isEmpty());
    row.check(scene);
}

// The row names hold spaces, which gtest does not accept in test names, so RowName supplies the
// names. They must stay distinct, as gtest refuses duplicates.
INSTANTIATE_TEST_SUITE_P(Rows, JobFailures, testing::ValuesIn(FailureRows), RowName{});

} // namespace
} // namespace mirelo::test
