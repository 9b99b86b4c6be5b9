/*
 * Runs one job whose video comes from a real nginx while the share link, item info and play
 * address stay with the simulated service. The video is put under nginx's root at the path the
 * service uses for it, and the service is then told to send downloads there. Afterwards the saved
 * file and nginx's access log show what was transferred.
 */
#include "e2e/NginxServer.h"
#include "e2e/Scene.h"
#include "support/QtPrinting.h"

#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace mirelo::test {
namespace {

using namespace std::chrono_literals;

TEST(JobAgainstNginx, SavesTheFileARealServerSends) {
    if (!NginxServer::Available())
        GTEST_SKIP() << NginxServer::Program << " is not installed";
    NginxServer nginx(TestCertificates::Shared().Server());
    ASSERT_TRUE(nginx.Started()) << nginx.Error().toStdString();

    Scene scene;
    const QByteArray id = "6843223155354668813";
    const QByteArray video = MakeVideo(6 * 1024 * 1024, 11);
    const QString link = scene.service.AddItem({id, video});
    // The media target may carry a query; nginx looks files up, and logs $uri, by the path alone.
    const QByteArray path = TargetPath(scene.service.MediaTarget(id));
    const QString onDisk = nginx.Root() + QString::fromLatin1(path);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(onDisk).path()));
    {
        // The scope closes the file, so all its bytes are on disk before nginx serves it.
        QFile file(onDisk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(video), video.size());
    }
    // Must come before the job starts, as it decides where the play address redirects to.
    scene.service.SetFileHostBase(nginx.Base());
    scene.host.logEnabled = true;

    ASSERT_TRUE(scene.jobs->StartJob(1, link));
    ASSERT_TRUE(scene.host.WaitForJobs(1));

    const JobOutcome& outcome = scene.host.outcomes.value(0);
    EXPECT_EQ(outcome.failedAt, JobStep::None) << outcome.reason.toStdString();
    EXPECT_EQ(ReadFile(scene.host.downloadDir + QString::fromLatin1(id) + u".mp4"_qs), video);
    // The logged address keeps the full target, unlike the path used on disk.
    EXPECT_TRUE(scene.host.calls.contains(u"AppendLog 【无水印】"_qs + nginx.Base() +
                                          QString::fromLatin1(scene.service.MediaTarget(id))))
        << scene.host.calls.join(u" | "_qs).toStdString();

    // nginx logs a request when its connection is done with it, which may be a moment after the job
    // ended.
    const QDeadlineTimer deadline(10s);
    QStringList lines;
    while (!deadline.hasExpired()) {
        lines = nginx.AccessLog();
        if (!lines.isEmpty())
            break;
        QThread::msleep(20);
    }
    // One chain, one body: the redirect went to the service, the only GET nginx saw is the download.
    ASSERT_EQ(lines.size(), 1) << lines.join(u"\n"_qs).toStdString();
    int wholeBodies = 0;
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        const QStringList fields = line.split(u' ');
        // Guards the indexing below; the user agent's own spaces can make more than five fields,
        // so it is compared at the line's end instead.
        ASSERT_GE(fields.size(), 5);
        EXPECT_EQ(fields[0], u"GET"_qs);
        EXPECT_EQ(fields[1], QString::fromLatin1(path));
        // 200 and not 206: the file was asked for whole, not as a range.
        EXPECT_EQ(fields[2], u"200"_qs);
        EXPECT_TRUE(
            line.endsWith(u" \""_qs + QString::fromLatin1(SimulatedService::MobileUserAgent) + u"\""_qs));
        // The fourth field is the body bytes sent, 6291456 for the whole video; an aborted
        // transfer would show fewer.
        if (fields[3].toLongLong() == video.size())
            ++wholeBodies;
    }
    EXPECT_EQ(wholeBodies, 1) << "the video should have crossed the wire exactly once";
}

} // namespace
} // namespace mirelo::test
