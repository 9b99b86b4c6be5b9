#include "api/ShareHosts.h"
#include "job/JobSupervisor.h"
#include "job/TCaiThread.h"
#include "net/AddressClass.h"
#include "support/QtPrinting.h"
#include "support/RecordingHost.h"
#include "support/RowName.h"
#include "support/SimulatedService.h"
#include "support/VideoBytes.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>

// A job for a front end that others reach: which of the service's hosts it connects to, and which first
// address it fetches at all. The service runs on loopback; the guard is given a judgement that takes the
// ports of the hosts a row lets through for public ones.
namespace mirelo::test {
namespace {

const QByteArray ItemId = "7301245899112234561";

QByteArray Video() {
    static const QByteArray video = MakeVideo(96 * 1024, 31);
    return video;
}

enum class Host { Share, Page, Play, File };

struct Job {
    Job() {
        host.downloadDir = temp.path() + u"/Down/"_qs;
        QDir().mkpath(host.downloadDir);
        link = service.AddItem({ItemId, Video()});
    }

    ScriptedServer& Server(Host which) {
        switch (which) {
        case Host::Share:
            return service.ShareHost();
        case Host::Page:
            return service.PageHost();
        case Host::Play:
            return service.PlayHost();
        case Host::File:
            break;
        }
        return service.FileHost();
    }

    // Loopback at the ports of these hosts counts as public; every other address is judged as it is.
    AddressClassifier PublicHosts(const QList<Host>& hosts) {
        QSet<int> ports;
        for (const Host which : hosts)
            ports.insert(Server(which).Port());
        return [ports](const sockaddr* address, socklen_t length) {
            return ports.contains(PortOf(address, length)) ? AddressKind::Public
                                                           : ClassifyAddress(address, length);
        };
    }

    // Runs one job of `shareLink` to its end.
    JobOutcome Run(JobSettings settings, const QString& shareLink) {
        JobSupervisor jobs(host, std::move(settings));
        EXPECT_TRUE(jobs.StartJob(TCaiThread::ParseAndDownload, shareLink));
        EXPECT_TRUE(host.WaitForJobs(1));
        jobs.Shutdown();
        return host.outcomes.value(0);
    }

    int Connections(Host which) { return Server(which).ConnectionCount(); }

    bool Saved() const { return QFile::exists(host.downloadDir + QString::fromLatin1(ItemId) + u".mp4"_qs); }

    SimulatedService service;
    RecordingHost host;
    QTemporaryDir temp;
    QString link;
};

const QList<Host> EveryHost{Host::Share, Host::Page, Host::Play, Host::File};

// ---- The guard on every request of the job ------------------------------------------------------------

struct GuardRow {
    const char* name;
    bool guarded;
    QList<Host> refused; // the hosts the guard does not take for public (with `guarded`)
    JobStep failedAt;
};
const GuardRow GuardRows[] = {
    {.name = "off it reaches loopback as before", .guarded = false, .refused = {}, .failedAt = JobStep::None},
    {.name = "on with every host public", .guarded = true, .refused = {}, .failedAt = JobStep::None},
    {.name = "the share link", .guarded = true, .refused = {Host::Share}, .failedAt = JobStep::ShareLink},
    // The share link leads to the page host, which also answers for the item.
    {.name = "the share link's redirect",
     .guarded = true,
     .refused = {Host::Page},
     .failedAt = JobStep::ShareLink},
    {.name = "the play address", .guarded = true, .refused = {Host::Play}, .failedAt = JobStep::Download},
    {.name = "the play address's redirect to the file",
     .guarded = true,
     .refused = {Host::File},
     .failedAt = JobStep::Download},
};
class JobGuardTest : public testing::TestWithParam<GuardRow> {};
TEST_P(JobGuardTest, RefusesEachRequestToARefusedAddress) {
    const GuardRow& row = GetParam();
    Job job;
    JobSettings settings = job.service.Settings();
    settings.publicAddressesOnly = row.guarded;
    QList<Host> allowed = EveryHost;
    for (const Host refused : row.refused)
        allowed.removeAll(refused);
    settings.addressClassifier = job.PublicHosts(allowed);

    const JobOutcome outcome = job.Run(settings, job.link);
    EXPECT_EQ(outcome.failedAt, row.failedAt)
        << StepName(outcome.failedAt).toStdString() << ": " << outcome.reason.toStdString();
    EXPECT_EQ(job.Saved(), row.failedAt == JobStep::None);
    if (row.failedAt != JobStep::None) {
        EXPECT_TRUE(outcome.reason.contains(u"refused to connect to 127.0.0.1: a loopback address"_qs))
            << outcome.reason.toStdString();
    }
    for (const Host refused : row.refused)
        EXPECT_EQ(job.Connections(refused), 0) << "a refused host was connected to";
    if (row.failedAt == JobStep::None) {
        EXPECT_GT(job.Connections(Host::File), 0);
    }
}
INSTANTIATE_TEST_SUITE_P(Rows, JobGuardTest, testing::ValuesIn(GuardRows), RowName{});

// The item sources are asked on a host of their own when the share page is elsewhere: the guard judges
// them as well.
TEST(JobGuard, RefusesTheItemSources) {
    Job job;
    // A share link on a host the guard lets through, whose redirect stays there and names the item.
    ScriptedServer share(ServerOptions{.certificate = &TestCertificates::Shared().Server()});
    const QByteArray page = "/share/video/" + ItemId + "/";
    share.SetHandler([page](const ReceivedRequest& request) {
        return request.target == page ? Answer::WithBody(200, "<html></html>", {"Content-Type: text/html"})
                                      : Answer::Redirect(page);
    });
    JobSettings settings = job.service.Settings();
    settings.publicAddressesOnly = true;
    const int sharePort = share.Port();
    settings.addressClassifier = [sharePort, rest = job.PublicHosts({Host::Play, Host::File})](
                                     const sockaddr* address, socklen_t length) {
        return PortOf(address, length) == sharePort ? AddressKind::Public : rest(address, length);
    };

    const JobOutcome outcome = job.Run(settings, share.Url(u"/code/"_qs));
    EXPECT_EQ(share.Requests().size(), 2u);
    EXPECT_EQ(outcome.failedAt, JobStep::ItemInfo) << StepName(outcome.failedAt).toStdString();
    EXPECT_TRUE(outcome.reason.contains(u"refused to connect to 127.0.0.1: a loopback address"_qs))
        << StepName(outcome.failedAt).toStdString() << ": " << outcome.reason.toStdString();
    EXPECT_EQ(job.Connections(Host::Page), 0);
    EXPECT_FALSE(job.Saved());
}

// ---- Only the service's share hosts are fetched first -------------------------------------------------

struct FirstHostRow {
    const char* name;
    QStringList firstHosts;
    std::function<QString(const QString& link)> given; // made from the share link of the service
    QString reason;                                    // empty: the job goes on and saves the video
};
const FirstHostRow FirstHostRows[] = {
    {.name = "a link on another host",
     .firstHosts = ShareHosts(),
     .given = [](const QString& link) { return link; },
     .reason = u"only the service's share hosts are fetched first, not 127.0.0.1"_qs},
    {.name = "the link of a whole share text",
     .firstHosts = ShareHosts(),
     .given =
         [](const QString& link) {
             return u"7.43 复制打开抖音，看看【小雨的作品】春天 "_qs + link + u" 复制此链接"_qs;
         },
     .reason = u"only the service's share hosts are fetched first, not 127.0.0.1"_qs},
    {.name = "a listed host as user information",
     .firstHosts = ShareHosts(),
     .given =
         [](const QString& link) {
             return QString(link).replace(u"https://"_qs, u"https://v.douyin.com@"_qs);
         },
     .reason = u"only the service's share hosts are fetched first, not 127.0.0.1"_qs},
    {.name = "a text without an address",
     .firstHosts = ShareHosts(),
     .given = [](const QString&) { return u"7.43 复制打开抖音，看看【小雨的作品】"_qs; },
     .reason = u"only the service's share hosts are fetched first, and the link names no host"_qs},
    // Only the first address is held to the list: its redirects lead to 127.0.0.1, which is not on it.
    {.name = "a host listed in another case with a trailing dot",
     .firstHosts = {u"v.douyin.com"_qs, u"LOCALHOST."_qs},
     .given = [](const QString& link) { return QString(link).replace(u"127.0.0.1"_qs, u"localhost"_qs); },
     .reason = {}},
};
class FirstHostTest : public testing::TestWithParam<FirstHostRow> {};
TEST_P(FirstHostTest, FetchesNothingFromAnotherHost) {
    const FirstHostRow& row = GetParam();
    Job job;
    JobSettings settings = job.service.Settings();
    settings.firstHosts = row.firstHosts;

    const JobOutcome outcome = job.Run(settings, row.given(job.link));
    if (row.reason.isEmpty()) {
        EXPECT_EQ(outcome.failedAt, JobStep::None) << outcome.reason.toStdString();
        EXPECT_TRUE(job.Saved());
        EXPECT_GT(job.Connections(Host::Page), 0);
        return;
    }
    EXPECT_EQ(outcome.failedAt, JobStep::ShareLink) << StepName(outcome.failedAt).toStdString();
    EXPECT_EQ(outcome.reason, row.reason);
    for (const Host which : EveryHost)
        EXPECT_EQ(job.Connections(which), 0);
    EXPECT_FALSE(job.Saved());
}
INSTANTIATE_TEST_SUITE_P(Rows, FirstHostTest, testing::ValuesIn(FirstHostRows), RowName{});

} // namespace
} // namespace mirelo::test
