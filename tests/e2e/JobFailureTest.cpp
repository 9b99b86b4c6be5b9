#include "e2e/NoVideoAnswers.h"
#include "e2e/Scene.h"
#include "support/QtPrinting.h"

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

SimulatedService::Hook ItemInfoAnswers(QByteArray body) {
    return [body](const ReceivedRequest& request) -> std::optional<Answer> {
        // Only the API's own request; a play address that leads to the same path is not its business.
        if (!request.target.startsWith(ItemInfoPath + "?"))
            return std::nullopt;
        return Answer::withBody(200, body, {"Content-Type: application/json; charset=utf-8"});
    };
}

QString Log(const char* prefix, const QString& address) {
    return u"AppendLog "_qs + QString::fromUtf8(prefix) + address;
}

int GetsOf(const ScriptedServer& server, const QByteArray& path) {
    int gets = 0;
    for (const ReceivedRequest& request : server.requests())
        gets += TargetPath(request.target) == path ? 1 : 0;
    return gets;
}

struct FailureRow {
    const char* label;
    // Prepares the scene; gives the share link to run.
    std::function<QString(Scene&)> arrange;
    std::function<QStringList(Scene&)> calls; // before the reset that ends every job
    JobStep failedAt;
    std::function<void(Scene&)> check = [](Scene&) {};
};

TEST(JobFailures, EveryFailureEndsInTheIdleState) {
    const QByteArray video = MakeVideo(256 * 1024, 7);
    const auto addItem = [&](Scene& scene) { return scene.service.AddItem({ItemId, video}); };
    const auto itemFile = [](Scene& scene) {
        return scene.host.downloadDir + QString::fromLatin1(ItemId) + u".mp4"_qs;
    };
    const auto logsBothAddresses = [](Scene& scene) {
        return QStringList{u"LogEnabled"_qs,  Log("【VideoUrl】", scene.service.CleanPlayAddress(ItemId)),
                           u"DownloadDir"_qs, u"ReplaceExisting"_qs,
                           u"LogEnabled"_qs,  Log("【无水印】", scene.service.VideoUrl(ItemId))};
    };

    const FailureRow rows[] = {
        {"share link unreachable", [](Scene&) { return UnreachableLink(); },
         // Without the share host's cookie the item-info API refuses: an empty answer.
         [](Scene&) { return QStringList{}; }, JobStep::ShareLink,
         [](Scene& scene) {
             EXPECT_EQ(scene.service.ItemInfoTargets(), QList<QByteArray>{ItemInfoPath + "?item_ids="});
         }},
        {"no /video/ in the redirected path",
         [](Scene& scene) {
             return scene.service.AddShareLink(
                 "/share/user/84937265012/?sec_uid=MS4wLjABAAAA&u_code=15b9142gf");
         },
         [](Scene&) { return QStringList{}; }, JobStep::ItemId,
         [](Scene& scene) {
             // The empty id reaches the API, which knows no such item: the job ends at its answer.
             EXPECT_EQ(scene.service.ItemInfoTargets().value(0), ItemInfoPath + "?item_ids=");
             ExpectNothingPastTheAnswer(scene.service);
         }},
        {"share text without an address", [](Scene&) { return u"7.43 复制打开抖音，看看【小雨的作品】"_qs; },
         // Asked for as it stands, which no fetcher can; the API then refuses a browser without the cookie.
         [](Scene&) { return QStringList{}; }, JobStep::ShareLink,
         [](Scene& scene) {
             EXPECT_TRUE(scene.service.shareHost().requests().empty());
             EXPECT_TRUE(scene.service.playHost().requests().empty());
         }},
        {"share link whose redirect trickles",
         [&](Scene& scene) {
             const QString link = addItem(scene);
             JobSettings settings = scene.service.Settings();
             settings.fetcherLimits.textCallLimit = std::chrono::milliseconds(1500);
             scene.jobs->SetSettings(settings);
             scene.service.shareHost().setHandler([](const ReceivedRequest&) {
                 return Answer::trickle(302, {"Location: /share/video/1/"}, 1000, 200);
             });
             return link;
         },
         [](Scene&) { return QStringList{}; }, JobStep::ShareLink,
         [](Scene& scene) {
             EXPECT_TRUE(scene.host.outcomes.value(0).reason.contains(u"took longer than 1.5 s"_qs));
             EXPECT_TRUE(scene.service.playHost().requests().empty());
         }},
        {"empty answer",
         [&](Scene& scene) {
             scene.service.OverridePages(ItemInfoAnswers({}));
             return addItem(scene);
         },
         [](Scene&) { return QStringList{}; }, JobStep::ItemInfo},
        {"status_code not 0: no log line",
         [&](Scene& scene) {
             scene.service.OverridePages(ItemInfoAnswers(
                 R"({"status_code":2053,"status_msg":"\u8be5\u5185\u5bb9\u6682\u65f6\u65e0\u6cd5\u67e5\u770b","item_list":null})"));
             return addItem(scene);
         },
         [](Scene&) { return QStringList{}; }, JobStep::StatusCode,
         [](Scene& scene) {
             EXPECT_EQ(scene.host.outcomes.value(0).statusCode, 2053);
             EXPECT_TRUE(scene.service.playHost().requests().empty());
         }},
        {"answer cut off",
         [&](Scene& scene) {
             const QString link = addItem(scene);
             const QByteArray whole = scene.service.ItemInfoJson(ItemId);
             scene.service.OverridePages(ItemInfoAnswers(whole.left(whole.size() / 2)));
             return link;
         },
         [](Scene&) { return QStringList{u"AppendLog 解析发生错误"_qs}; }, JobStep::ItemInfo,
         [](Scene& scene) { EXPECT_TRUE(scene.service.playHost().requests().empty()); }},
        {"download fails after its retry",
         [&](Scene& scene) {
             scene.service.OverrideFiles([](const ReceivedRequest&) { return Answer::withBody(503, {}); });
             return addItem(scene);
         },
         logsBothAddresses, JobStep::Download,
         [&](Scene& scene) {
             // The download and its retry.
             EXPECT_EQ(GetsOf(scene.service.fileHost(), TargetPath(scene.service.VideoTarget(ItemId))), 2);
         }},
        {"video cut short of its length",
         [&](Scene& scene) {
             scene.service.OverrideFiles([&](const ReceivedRequest&) {
                 return Answer::headOnly(200, {"Content-Type: video/mp4",
                                               "Content-Length: " + QByteArray::number(video.size())})
                     .send("\r\n" + video.left(video.size() / 3))
                     .close();
             });
             return addItem(scene);
         },
         logsBothAddresses, JobStep::Download},
        {"save fails: folder deleted",
         [&](Scene& scene) {
             QDir(scene.host.downloadDir).removeRecursively();
             return addItem(scene);
         },
         [&](Scene& scene) {
             return QStringList{
                 u"LogEnabled"_qs,  Log("【VideoUrl】", scene.service.CleanPlayAddress(ItemId)),
                 u"DownloadDir"_qs, u"ReplaceExisting"_qs,
                 u"LogEnabled"_qs,  Log("【无水印】", scene.service.CleanPlayAddress(ItemId))};
         },
         JobStep::Save,
         [&](Scene& scene) {
             EXPECT_FALSE(QDir(scene.host.downloadDir).exists());
             EXPECT_FALSE(QFile::exists(itemFile(scene)));
         }},
    };

    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.label);
        Scene scene;
        scene.host.logEnabled = true;
        scene.host.openAnswer = true;
        const QString link = row.arrange(scene);
        ASSERT_TRUE(scene.jobs->StartJob(1, link));
        ASSERT_TRUE(scene.host.WaitForJobs(1));

        EXPECT_EQ(scene.host.calls, row.calls(scene) + Scene::Reset());
        EXPECT_EQ(scene.host.callsOffHostThread, 0);
        const JobOutcome& outcome = scene.host.outcomes.value(0);
        EXPECT_EQ(StepName(outcome.failedAt), StepName(row.failedAt)) << outcome.reason.toStdString();
        EXPECT_FALSE(outcome.reason.isEmpty());
        EXPECT_EQ(outcome.link, link);
        EXPECT_TRUE(scene.SavedFiles().isEmpty());
        row.check(scene);
    }
}

} // namespace
} // namespace mirelo::test
