/*
 * Scripts the file host's answers by request number and checks what a whole job makes of them.
 * Most rows begin with an answer cut at half the file, which invites a resume, and then answer the
 * second request in a way that does not fit. The shared test body counts the requests, passes each
 * to the row's answer function, and afterwards compares the outcome, the files in the folder and
 * the Range and If-Range headers of every file request. A separate test covers a redirect to a
 * scheme the job must refuse.
 */
#include "e2e/Scene.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

// File hosts that misbehave the way real CDNs and proxies do, against the whole job: whatever they send,
// a video is saved only when it is the served file, byte for byte; nothing else ever stands under the
// final name, and a resume never splices two files.
namespace mirelo::test {
namespace {

const QByteArray ItemId = "6843223155354668813";
// The rows' numbers hang on these two: after the cut, bytes 100000 to 199999 of 200000 are
// missing. One expected reason spells out 100000, so it changes with them.
constexpr qsizetype Size = 200000;
constexpr qsizetype Cut = 100000;

// A function-local static, because the row table calls this while it is being initialised.
// OtherVideo does the same.
const QByteArray& Video() {
    static const QByteArray video = MakeVideo(Size, 41);
    return video;
}
// The file the host serves after it changed.
const QByteArray& OtherVideo() {
    // Same length but another seed, so a spliced file would have the right size; only the tag or
    // the bytes can give it away.
    static const QByteArray video = MakeVideo(Size, 42);
    return video;
}

const QByteArray ETag = "\"e1\"";
const QByteArray OtherETag = "\"e2\"";

QByteArray Number(qint64 n) {
    return QByteArray::number(n);
}

// The first answer of every row: the whole file announced with ranges and a strong ETag, then cut.
Answer CutFirst(const QList<QByteArray>& validators = {"ETag: " + ETag}) {
    // 200,000 bytes are announced and 100,000 sent. The validators decide what comes next: with
    // the default tag the job resumes, with the weak one it asks for the whole file.
    return Answer()
        .Send(ResponseHead(200, QList<QByteArray>{"Content-Type: video/mp4", "Accept-Ranges: bytes",
                                                  "Content-Length: " + Number(Size)} +
                                    validators) +
              Video().first(Cut))
        .Close();
}

Answer Whole(const QByteArray& file, const QByteArray& etag) {
    return Answer::WithBody(200, file, {"Content-Type: video/mp4", "Accept-Ranges: bytes", "ETag: " + etag});
}

// The body runs from byte `from` to the end of the file. The Content-Range is passed separately
// and not derived, so that a row can announce a range that disagrees with the body or the request.
Answer Partial(const QByteArray& file, qsizetype from, const QByteArray& etag,
               const QByteArray& contentRange) {
    return Answer::WithBody(206, file.sliced(from),
                            {"Content-Type: video/mp4", "ETag: " + etag, "Content-Range: " + contentRange});
}

// The two headers that tell a resume from a fresh fetch. The defaulted comparison lets a whole
// list of requests be checked at once.
struct Sent {
    QByteArray range;
    QByteArray ifRange;
    bool operator==(const Sent&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Sent;
// a failed comparison then shows the headers as text.
void PrintTo(const Sent& sent, std::ostream* out) {
    *out << "{Range: " << sent.range.toStdString() << ", If-Range: " << sent.ifRange.toStdString() << "}";
}

// Nothing here has a default, so each row states its full outcome, failure or not.
struct HostileRow {
    const char* name;
    // The file host's answer to its n-th request (from 1).
    std::function<Answer(const ReceivedRequest& request, int n, Scene& scene)> answer;
    JobStep failedAt;
    const char* reason;   // part of the reason, when it failed
    QByteArray fileAfter; // under the final name
    // Zero is not the same as -1: it would demand that an empty part file exists.
    qsizetype partAfter;  // bytes of the part left for a later run; -1: none
    QList<Sent> sent;     // Range and If-Range of each request the file host had
};

// A request for the whole file, with neither header.
const Sent Fresh{};
// What an honest resume after CutFirst sends: bytes=100000- with the strong tag. It must stay
// below ETag and above the table, as globals of one file are initialised in order.
const Sent ResumeAtCut{"bytes=" + Number(Cut) + '-', ETag};

// In the first row each redirect leads back to the same target. The retry and the 14 redirects
// followed from it make 15 requests, all with the same resume headers; the next redirect is one
// too many. The 100,000 bytes from the first answer stay for a later run.
const HostileRow HostileRows[] = {
    {.name = "redirect_loop_on_the_retry",
     .answer = [](const ReceivedRequest& request, int n,
                  Scene&) { return n == 1 ? CutFirst() : Answer::Redirect(request.target); },
     .failedAt = JobStep::Download,
     .reason = "more than 14 redirects",
     .fileAfter = "<no file>",
     .partAfter = Cut,
     .sent = QList<Sent>{Fresh} + QList<Sent>(15, ResumeAtCut)},
    {.name = "range_closed_before_its_head_ends",
     .answer =
         [](const ReceivedRequest&, int n, Scene&) {
             if (n == 1)
                 return CutFirst();
             // The last header line is complete but the blank line that ends the head is missing.
             // The job counts this as 0 of the 100,000 missing bytes, keeps the part as it was and
             // does not try a third time.
             return Answer()
                 .Send("HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nETag: " + ETag +
                       "\r\nContent-Range: bytes " + Number(Cut) + '-' + Number(Size - 1) + '/' +
                       Number(Size) + "\r\n")
                 .Close();
         },
     .failedAt = JobStep::Download,
     .reason = "body cut off at 0 of 100000 bytes",
     .fileAfter = "<no file>",
     .partAfter = Cut,
     .sent = {Fresh, ResumeAtCut}},
    {.name = "range_with_another_etag_starts_over",
     .answer =
         [](const ReceivedRequest& request, int n, Scene&) {
             // The 206 carries the right range but another tag. Appending it would give 200,000
             // bytes made of two videos, so the part is dropped and the third request, without a
             // Range, fetches the new file.
             if (n == 1)
                 return CutFirst();
             // The file changed, and the host ignores If-Range.
             if (request.HasHeader("Range"))
                 return Partial(OtherVideo(), Cut, OtherETag,
                                "bytes " + Number(Cut) + '-' + Number(Size - 1) + '/' + Number(Size));
             return Whole(OtherVideo(), OtherETag);
         },
     .failedAt = JobStep::None,
     .reason = "",
     .fileAfter = OtherVideo(),
     .partAfter = -1,
     .sent = {Fresh, ResumeAtCut, Fresh}},
    {.name = "weak_etag_and_date_fetch_again",
     .answer =
         [](const ReceivedRequest& request, int n, Scene&) {
             // A weak tag does not promise identical bytes, so HTTP does not allow it in If-Range.
             // The row expects that the job does not fall back on the modification date either:
             // the second request is a fresh one.
             if (n == 1)
                 return CutFirst({"ETag: W/\"e1\"", "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT",
                                  "Date: Tue, 15 Dec 2026 10:00:00 GMT"});
             // Answers a resume that should not come. If one did, the other video's half under an
             // unchanged weak tag would spoil the saved bytes as well as the list of requests.
             if (request.HasHeader("Range"))
                 return Partial(OtherVideo(), Cut, "W/\"e1\"",
                                "bytes " + Number(Cut) + '-' + Number(Size - 1) + '/' + Number(Size));
             return Whole(Video(), "W/\"e1\"");
         },
     .failedAt = JobStep::None,
     .reason = "",
     .fileAfter = Video(),
     .partAfter = -1,
     .sent = {Fresh, Fresh}},
    {.name = "length_less_body_cut_short",
     .answer =
         [](const ReceivedRequest&, int, Scene&) {
             // With no length announced, the closed connection looks like a regular end of the
             // body. That 70,000 of 200,000 bytes are not the whole file can only be seen from the
             // file's own structure.
             return Answer()
                 .Send(ResponseHead(200, {"Content-Type: video/mp4", "Connection: close"}) +
                       Video().first(70000))
                 .Close();
         },
     .failedAt = JobStep::Download,
     .reason = "the file is cut short",
     .fileAfter = "<no file>",
     .partAfter = -1,
     .sent = {Fresh}},
    {.name = "body_without_moov",
     .answer =
         [](const ReceivedRequest&, int, Scene&) {
             // An MP4 box size counts its 8-byte header, so 8 + 49,992 bytes fill the announced
             // 50,000. Nothing is cut off; what the file lacks is the movie box.
             const QByteArray noMoov =
                 Video().first(32) + Mp4BoxHeader("mdat", 50000) + Video().sliced(104, 49992);
             return Whole(noMoov, ETag);
         },
     .failedAt = JobStep::Download,
     .reason = "no movie box",
     .fileAfter = "<no file>",
     .partAfter = -1,
     .sent = {Fresh}},
    {.name = "range_whose_start_does_not_fit_starts_over",
     .answer =
         [](const ReceivedRequest& request, int n, Scene&) {
             if (n == 1)
                 return CutFirst();
             // Tag and total are right, but the range starts at 0 where 100,000 was asked for.
             // Appended, it would make a file of 300,000 bytes.
             if (request.HasHeader("Range"))
                 return Partial(Video(), 0, ETag, "bytes 0-" + Number(Size - 1) + '/' + Number(Size));
             return Whole(Video(), ETag);
         },
     .failedAt = JobStep::None,
     .reason = "",
     .fileAfter = Video(),
     .partAfter = -1,
     .sent = {Fresh, ResumeAtCut, Fresh}},
    {.name = "range_whose_total_does_not_fit_starts_over",
     .answer =
         [](const ReceivedRequest& request, int n, Scene&) {
             if (n == 1)
                 return CutFirst();
             // Start and tag fit, but the total is 201,000 where the first answer announced
             // 200,000. That contradiction is enough to start over, although these bytes would
             // have completed the file.
             if (request.HasHeader("Range"))
                 return Partial(Video(), Cut, ETag,
                                "bytes " + Number(Cut) + '-' + Number(Size - 1) + '/' + Number(Size + 1000));
             return Whole(Video(), ETag);
         },
     .failedAt = JobStep::None,
     .reason = "",
     .fileAfter = Video(),
     .partAfter = -1,
     .sent = {Fresh, ResumeAtCut, Fresh}},
    {.name = "range_that_misfits_again_after_starting_over",
     .answer =
         [](const ReceivedRequest&, int n, Scene&) {
             if (n == 1)
                 return CutFirst();
             // Sent to the fresh request too, which asked for no range. The job starts over once;
             // a second misfit ends it, with no part kept.
             return Partial(OtherVideo(), Cut, OtherETag,
                            "bytes " + Number(Cut) + '-' + Number(Size - 1) + '/' + Number(Size));
         },
     .failedAt = JobStep::Download,
     .reason = "a partial answer (206) to a request for the whole file",
     .fileAfter = "<no file>",
     .partAfter = -1,
     .sent = {Fresh, ResumeAtCut, Fresh}},
};

class HostileFileHost : public testing::TestWithParam<HostileRow> {};

TEST_P(HostileFileHost, SavesOnlyTheServedFileWhole) {
    const HostileRow& row = GetParam();
    Scene scene;
    const QString link = scene.service.AddItem({ItemId, Video()});
    auto requests = std::make_shared<int>(0);
    // This handler returns an answer for every request, so the service's own file answers are not
    // used. The counter is raised before the call, which makes n start at 1.
    scene.service.OverrideFiles(
        [&row, &scene, requests](const ReceivedRequest& request) -> std::optional<Answer> {
            return row.answer(request, ++*requests, scene);
        });
    ASSERT_TRUE(scene.jobs->StartJob(1, link));
    ASSERT_TRUE(scene.host.WaitForJobs(1));

    const JobOutcome& outcome = scene.host.outcomes.value(0);
    EXPECT_EQ(StepName(outcome.failedAt), StepName(row.failedAt)) << outcome.reason.toStdString();
    EXPECT_TRUE(outcome.reason.contains(QString::fromUtf8(row.reason))) << outcome.reason.toStdString();
    const QString file = scene.host.downloadDir + QString::fromLatin1(ItemId) + u".mp4"_qs;
    EXPECT_TRUE(ReadFile(file) == row.fileAfter) << "the file under the final name is not what was served";
    // Besides the final name, at most the part a later run can go on with.
    QStringList expected;
    // A row expects either a part or a finished file, so the list has at most one name and any
    // leftover fails the comparison.
    if (row.partAfter >= 0)
        expected.append(PartNameOf(ItemId));
    if (row.fileAfter != "<no file>")
        expected.append(QString::fromLatin1(ItemId) + u".mp4"_qs);
    EXPECT_EQ(scene.SavedFiles(), expected);
    if (row.partAfter >= 0) {
        // The part must be a true prefix of the served video, as a later run would append to it.
        EXPECT_TRUE(ReadFile(scene.host.downloadDir + PartNameOf(ItemId)) == Video().first(row.partAfter))
            << "the part does not hold the start of the file";
    }
    QList<Sent> sent;
    for (const ReceivedRequest& request : scene.service.FileHost().Requests())
        sent.append({request.Header("Range"), request.Header("If-Range")});
    // Order and number count as well as the headers, so an extra retry fails the row.
    EXPECT_EQ(sent, row.sent);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileFileHost, testing::ValuesIn(HostileRows), RowName{});

// The parameterised tests run under the suite name Rows/HostileFileHost, so this plain test does
// not clash with them.
TEST(HostileFileHost, ARedirectToAnotherSchemeIsNotFollowed) {
    Scene scene;
    const QString link = scene.service.AddItem({ItemId, Video()});
    // Port and path are those of the real file, so a client that ignored the scheme would reach
    // the file host and show up in its request list.
    const QByteArray elsewhere = "gopher://127.0.0.1:" + Number(scene.service.FileHost().Port()) +
                                 TargetPath(scene.service.MediaTarget(ItemId));
    scene.service.PlayHost().SetHandler(
        [elsewhere](const ReceivedRequest&) { return Answer::Redirect(elsewhere); });
    ASSERT_TRUE(scene.jobs->StartJob(1, link));
    ASSERT_TRUE(scene.host.WaitForJobs(1));
    const JobOutcome& outcome = scene.host.outcomes.value(0);
    EXPECT_EQ(StepName(outcome.failedAt), StepName(JobStep::Download));
    EXPECT_EQ(outcome.reason, u"the address uses the scheme \"gopher\"; only http and https are followed"_qs);
    EXPECT_TRUE(scene.service.FileHost().Requests().empty());
    EXPECT_TRUE(scene.SavedFiles().isEmpty());
}

} // namespace
} // namespace mirelo::test
