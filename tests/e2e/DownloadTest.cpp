/*
 * Runs one whole job per row against a simulated service and checks that the download folder ends
 * up with the exact video or with what the row names instead. A row first bends the scene, for
 * example by overriding file or page answers, lowering the size limit, planting a link or
 * replacing the file writer. The shared test body then starts the job, waits for its outcome and
 * compares the failed step, the reason, the file's bytes and the number of file requests. What
 * concerns a single row, such as the Range header of a resume, is left to that row's own check at
 * the end.
 */
#include "e2e/Scene.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <QFile>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

// The download step of whole jobs against the simulated service: what the file host sends decides
// whether a video is saved, and nothing else ever ends as one.
namespace mirelo::test {
namespace {

const QByteArray ItemId = "6843223155354668813";
// Limits and offsets in the rows are derived from this, but the reasons they expect spell the
// numbers out (1,048,576, 1,048,575 and 262,144), so changing it means changing those texts too.
constexpr qsizetype VideoBytes = 1024 * 1024;

// Built on the first call, not as a global, because the default of Row::fileAfter calls it while
// the table below is being initialised. Copies of a QByteArray share one buffer, so returning by
// value does not copy the megabyte.
QByteArray Video() {
    static const QByteArray video = MakeVideo(VideoBytes, 3);
    return video;
}

// The file host answers the first GET with this and leaves the rest to the service.
void FirstFileAnswer(Scene& scene, Answer answer) {
    // The flag sits behind a shared pointer so that copies of the handler share it; a flag held by
    // value would start afresh in each copy.
    auto answered = std::make_shared<bool>(false);
    scene.service.OverrideFiles([answered, answer](const ReceivedRequest&) -> std::optional<Answer> {
        // exchange returns the old value: false on the first GET, which gets the prepared answer,
        // and true from the second on, where nullopt hands over to the service.
        if (std::exchange(*answered, true))
            return std::nullopt;
        return answer;
    });
}

// A job that tried again would meet the same answer; the rows using this still expect one GET, so
// they also show that such an answer is not retried.
void EveryFileAnswer(Scene& scene, Answer answer) {
    scene.service.OverrideFiles([answer](const ReceivedRequest&) -> std::optional<Answer> { return answer; });
}

// The video cut at its middle, with the headers the service sends (ranges and an ETag) or without.
Answer CutInTheMiddle(bool ranges) {
    // The head promises 1,048,576 bytes and only 524,288 follow, which lets the client tell the
    // closed connection from a finished body.
    QList<QByteArray> headers{"Content-Type: video/mp4", "Content-Length: " + QByteArray::number(VideoBytes)};
    // The tag is the content's hash in hex. The resume row recomputes it the same way, so both
    // places must change together.
    if (ranges)
        headers += {"Accept-Ranges: bytes", "ETag: \"" + QByteArray::number(qHash(Video()), 16) + '"'};
    return Answer().Send(ResponseHead(200, headers) + Video().first(VideoBytes / 2)).Close();
}

qint64 FileHostSent(Scene& scene) {
    // Stopped before the exchanges are read, so that the sum no longer moves. Nothing can be
    // fetched from this host afterwards, which makes this a last step.
    scene.service.FileHost().Stop();
    qint64 sent = 0;
    for (const Exchange& exchange : scene.service.FileHost().Exchanges())
        sent += exchange.sentBytes;
    return sent;
}

// One job and what must hold after it. The defaults describe plain success: no failed step, one
// GET, the full video on disk. arrange has no default and must be set, since calling an empty
// std::function throws.
struct Row {
    const char* name;
    std::function<void(Scene&)> arrange;
    JobStep failedAt = JobStep::None;
    const char* reason = ""; // part of the reason
    int fileGets = 1;        // requests the file host had
    // Compared with ReadFile's result, so a row that expects no file gives the placeholder text
    // ReadFile returns for a missing one.
    QByteArray fileAfter = Video();
    // A no-op by default, so that the test body can call it without asking whether the row has
    // one.
    std::function<void(Scene&)> check = [](Scene&) {};
};

class Download : public testing::TestWithParam<Row> {};

TEST_P(Download, SavesAVideoOrNothing) {
    const Row& row = GetParam();
    Scene scene;
    scene.host.logEnabled = true;
    const QString link = scene.service.AddItem({ItemId, Video()});
    // Comes after the item is added and before the job starts, so that a row can replace the item,
    // change the settings or plant files the job will meet.
    row.arrange(scene);
    ASSERT_TRUE(scene.jobs->StartJob(1, link));
    ASSERT_TRUE(scene.host.WaitForJobs(1));

    // value(0) returns a temporary, which the const reference keeps alive to the end of the test.
    const JobOutcome& outcome = scene.host.outcomes.value(0);
    EXPECT_EQ(StepName(outcome.failedAt), StepName(row.failedAt)) << outcome.reason.toStdString();
    EXPECT_TRUE(outcome.reason.contains(QString::fromUtf8(row.reason))) << outcome.reason.toStdString();
    EXPECT_EQ(scene.host.calls.filter(u"AskOpen"_qs).size(), row.failedAt == JobStep::None ? 1 : 0);
    // Whether the job failed or not, the host's last three calls must be the reset sequence;
    // anything called after it fails the row.
    EXPECT_EQ(scene.host.calls.mid(scene.host.calls.size() - 3), Scene::Reset());
    const QString file = scene.host.downloadDir + QString::fromLatin1(ItemId) + u".mp4"_qs;
    // A plain == under EXPECT_TRUE, so that a mismatch does not print a megabyte of bytes.
    EXPECT_TRUE(ReadFile(file) == row.fileAfter) << "the file in the folder is not what it should be";
    // No temp file is ever left behind.
    for (const QString& name : scene.SavedFiles())
        EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
    // The exact count catches a retry too many as well as a missing one: 0 where the job stops
    // before the file host, 2 where it resumes or fetches again.
    EXPECT_EQ(scene.service.FileHost().Requests().size(), static_cast<std::size_t>(row.fileGets));
    row.check(scene);
}

const Row Rows[] = {
    Row{.name = "whole_video", .arrange = [](Scene&) {}},
    Row{.name = "html_page_with_200",
        .arrange =
            [](Scene& scene) {
                EveryFileAnswer(scene, Answer::WithBody(200, "<html><body>Access denied</body></html>",
                                                        {"Content-Type: text/html"}));
            },
        .failedAt = JobStep::Download,
        .reason = "the file host answered with an HTML page, not a video",
        .fileAfter = "<no file>"},
    Row{.name = "json_with_200",
        .arrange =
            [](Scene& scene) {
                EveryFileAnswer(scene, Answer::WithBody(200, R"({"status_code":2053})",
                                                        {"Content-Type: application/json"}));
            },
        .failedAt = JobStep::Download,
        .reason = "a JSON document",
        .fileAfter = "<no file>"},
    Row{.name = "no_media_box",
        .arrange =
            [](Scene& scene) {
                // The content type claims a video, so only the bytes can give this answer away;
                // the reason quotes how they start.
                EveryFileAnswer(scene,
                                Answer::WithBody(200, QByteArray(4096, '\x7f'), {"Content-Type: video/mp4"}));
            },
        .failedAt = JobStep::Download,
        .reason = "the file host sent no video (it starts with 7f 7f",
        .fileAfter = "<no file>"},
    Row{.name = "announced_above_the_limit",
        .arrange =
            [](Scene& scene) {
                JobSettings settings = scene.service.Settings();
                // One byte below the announced size. Both numbers print as 1.00 MiB, which is why
                // the reason must carry the exact bytes as well.
                settings.maxVideoBytes = VideoBytes - 1;
                scene.jobs->SetSettings(settings);
            },
        .failedAt = JobStep::Download,
        .reason = "the file host announces 1.00 MiB (1,048,576 bytes), more than the limit of 1.00 MiB "
                  "(1,048,575 bytes)",
        .fileAfter = "<no file>"},
    Row{.name = "growing_past_the_limit",
        .arrange =
            [](Scene& scene) {
                JobSettings settings = scene.service.Settings();
                // 262,144 bytes are allowed and 1,048,576 sent. With no length in the head, the
                // limit can only be noticed while the body arrives.
                settings.maxVideoBytes = VideoBytes / 4;
                scene.jobs->SetSettings(settings);
                // No length announced: the body ends with the connection.
                EveryFileAnswer(
                    scene, Answer().Send(ResponseHead(200, {"Content-Type: video/mp4"}) + Video()).Close());
            },
        .failedAt = JobStep::Download,
        .reason = "the video is larger than the limit of 256 KiB (262,144 bytes)",
        .fileAfter = "<no file>"},
    Row{.name = "cut_in_the_middle_resumes",
        .arrange = [](Scene& scene) { FirstFileAnswer(scene, CutInTheMiddle(true)); },
        .fileGets = 2,
        .check =
            [](Scene& scene) {
                const auto requests = scene.service.FileHost().Requests();
                // The resume asks for the missing half, from byte 524,288 on. If-Range repeats the
                // first answer's tag, quotes included, so that a host whose file changed can send
                // it whole.
                EXPECT_EQ(requests[1].Header("Range"), "bytes=" + QByteArray::number(VideoBytes / 2) + '-');
                EXPECT_EQ(requests[1].Header("If-Range"), '"' + QByteArray::number(qHash(Video()), 16) + '"');
                // Two halves make 1,048,576 bytes and 8,192 are left for the heads; a first half
                // sent twice would bring the sum to at least 1,572,864.
                EXPECT_LT(FileHostSent(scene), VideoBytes + 8192) << "the first half came twice";
            }},
    Row{.name = "cut_without_range_support_fetches_again",
        .arrange = [](Scene& scene) { FirstFileAnswer(scene, CutInTheMiddle(false)); },
        .fileGets = 2,
        .check =
            [](Scene& scene) {
                EXPECT_FALSE(scene.service.FileHost().Requests()[1].HasHeader("Range"));
                // The whole chain again, from the clean play address.
                EXPECT_EQ(scene.service.PlayHost().Requests().size(), 2u);
            }},
    Row{.name = "whole_file_answer_to_a_range_starts_over",
        .arrange =
            [](Scene& scene) {
                auto count = std::make_shared<int>(0);
                scene.service.OverrideFiles([count](const ReceivedRequest&) -> std::optional<Answer> {
                    // The cut answer offers ranges, so the client asks for one, but the 200 that
                    // follows starts at byte 0. Appended to the 524,288 bytes already there it
                    // would make 1.5 MiB; the default fileAfter rules that out.
                    if (++*count == 1)
                        return CutInTheMiddle(true);
                    return Answer::WithBody(200, Video(), {"Content-Type: video/mp4"});
                });
            },
        .fileGets = 2},
    Row{.name = "no_1080p_takes_the_answers_ratio",
        .arrange =
            [](Scene& scene) {
                SimulatedService::Item item{ItemId, Video()};
                item.ratio = "720p";
                scene.service.AddItem(item);
            },
        .check =
            [](Scene& scene) {
                QList<QByteArray> ratios;
                for (const ReceivedRequest& request : scene.service.PlayHost().Requests())
                    ratios.append(QueryValue(request.target, "ratio"));
                // The 404 for 1080p is final: it is asked once.
                EXPECT_EQ(ratios, (QList<QByteArray>{"1080p", "720p"}));
                // filter matches substrings, so this counts the host calls that carry the mark:
                // one for the whole job.
                EXPECT_EQ(scene.host.calls.filter(u"【无1080p】"_qs).size(), 1);
                for (const ReceivedRequest& request : scene.service.PlayHost().Requests())
                    EXPECT_FALSE(request.target.contains("playwm"));
            }},
    Row{.name = "link_at_the_file_name",
        .arrange =
            [](Scene& scene) {
                QFile outside(scene.temp.path() + u"/outside"_qs);
                ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
                outside.write("somebody else's file");
                outside.close();
                // Reading the final name follows the link, so fileAfter is the outside file's
                // text; unchanged, it shows that the job did not write through the link.
                ASSERT_TRUE(QFile::link(outside.fileName(),
                                        scene.host.downloadDir + QString::fromLatin1(ItemId) + u".mp4"_qs));
            },
        .failedAt = JobStep::Save,
        .reason = "is a link or not a regular file",
        .fileGets = 0,
        .fileAfter = "somebody else's file"},
    Row{.name = "dangling_link_at_the_file_name",
        .arrange =
            [](Scene& scene) {
                // QFile::exists follows links and reports false here, so that test alone would
                // take the name for free. Writing through the link would create its target, which
                // the check looks for.
                ASSERT_TRUE(QFile::link(scene.temp.path() + u"/nowhere"_qs,
                                        scene.host.downloadDir + QString::fromLatin1(ItemId) + u".mp4"_qs));
            },
        .failedAt = JobStep::Save,
        .reason = "is a link or not a regular file",
        .fileGets = 0,
        .fileAfter = "<no file>",
        .check = [](Scene& scene) { EXPECT_FALSE(QFile::exists(scene.temp.path() + u"/nowhere"_qs)); }},
    Row{.name = "share_page_that_never_ends",
        .arrange =
            [](Scene& scene) {
                // Where the share link leads is all the job needs of that page; the rest is cut off.
                scene.service.OverridePages([](const ReceivedRequest& request) -> std::optional<Answer> {
                    if (!request.target.startsWith("/share/video/"))
                        return std::nullopt;
                    // A job that read this page to its end would never finish.
                    return Answer::Endless(200, {"Content-Type: text/html"});
                });
            },
        .check =
            [](Scene& scene) {
                scene.service.PageHost().Stop();
                // The bound is loose because the host can go on filling socket buffers before it
                // notices that the client has gone.
                EXPECT_LT(scene.service.PageHost().Exchanges().front().sentBytes, 64 * 1024 * 1024);
            }},
    Row{.name = "disk_full",
        .arrange =
            [](Scene& scene) {
                JobSettings settings = scene.service.Settings();
                // Room for 349,525 bytes, shared so that copies of the writer draw on one count.
                auto room = std::make_shared<qint64>(VideoBytes / 3);
                settings.fileWriter = [room](int fd, const char* data, qint64 size) -> qint64 {
                    if (*room <= 0) {
                        errno = ENOSPC;
                        return -1;
                    }
                    // The write that crosses the limit is a short one, and the next returns -1
                    // with ENOSPC, as write(2) does on a full disk. The job must go on after a
                    // short write to learn the cause.
                    const qint64 now = std::min(size, *room);
                    *room -= now;
                    return ::write(fd, data, static_cast<size_t>(now));
                };
                scene.jobs->SetSettings(settings);
            },
        .failedAt = JobStep::Save,
        .reason = "no space left on the device",
        .fileAfter = "<no file>"},
};

INSTANTIATE_TEST_SUITE_P(Job, Download, testing::ValuesIn(Rows), RowName{});

} // namespace
} // namespace mirelo::test
