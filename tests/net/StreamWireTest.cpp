/*
 * Runs TMyQQ against a scripted local server and checks what it does when an answer is cut short,
 * has no length, is refused, fails, or does not end. A test sets the server's answers by a handler
 * or a queue, makes one SSLGetF or SSLGetS call, then compares three records: the bytes and answer
 * heads that reached the CollectingTarget, the fetcher's LastError and LastStatus, and the
 * requests the server saw. The request log matters as much as the bytes, since a correct file may
 * still have been fetched in a wasteful or mistaken way. Most cases are table rows run through one
 * parameterised test per table.
 */
#include "net/TMyQQ.h"
#include "support/CollectingTarget.h"
#include "support/QtPrinting.h"
#include "support/RowName.h"
#include "support/ScriptedServer.h"
#include "support/VideoBytes.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace mirelo;
using namespace mirelo::test;
using namespace std::chrono_literals;

namespace {

// A whole file, announced; `extra` header lines as given.
Answer Whole(const QByteArray& file, const QList<QByteArray>& extra) {
    // `extra` belongs to the caller's row, so the length is appended to a copy. That announced
    // length marks the end of the body, which is why no Close follows.
    QList<QByteArray> headers = extra;
    headers.append("Content-Length: " + QByteArray::number(file.size()));
    return Answer().Send(ResponseHead(200, headers) + file);
}

// The same, cut after `sent` bytes by the server closing the connection.
Answer CutAfter(const QByteArray& file, qsizetype sent, const QList<QByteArray>& extra) {
    QList<QByteArray> headers = extra;
    // The length is that of the full file though fewer bytes follow: 3,145,728 announced and
    // 1,585,209 sent in the Resume rows. This mismatch is what shows the client that the body was
    // cut. `sent` must not exceed the file's size, as QByteArray::first requires.
    headers.append("Content-Length: " + QByteArray::number(file.size()));
    return Answer().Send(ResponseHead(200, headers) + file.first(sent)).Close();
}

// The rest of the file from `from` on, as a 206 with `extra` header lines (its validator).
Answer RangeFrom(const QByteArray& file, qsizetype from, const QList<QByteArray>& extra,
                 const QByteArray& contentRange = {}) {
    // An empty `contentRange` means the true one is worked out: a 40,000-byte file from 20,000 on
    // gives "bytes 20000-39999/40000". The last position is inclusive, hence the size minus one.
    // Another value is sent as given, so that a row can make the header disagree with the body.
    const QByteArray range = contentRange.isEmpty() ? "bytes " + QByteArray::number(from) + '-' +
                                                          QByteArray::number(file.size() - 1) + '/' +
                                                          QByteArray::number(file.size())
                                                    : contentRange;
    QList<QByteArray> headers = extra;
    // A lone "-" is the mark for leaving Content-Range out, since an empty argument already asks
    // for the computed one.
    if (range != "-")
        headers.append("Content-Range: " + range);
    // Length and body follow `from`, whatever the Content-Range claims; a false range therefore
    // still arrives as a complete, well-framed answer. `from` must lie within the file.
    headers.append("Content-Length: " + QByteArray::number(file.size() - from));
    return Answer().Send(ResponseHead(206, headers) + file.sliced(from));
}

// These constants stand above the tables because the rows copy them during start-up, and objects
// of one source file are initialised in the order they are defined.
const QByteArray AcceptRanges = "Accept-Ranges: bytes";
const QByteArray StrongETag = "ETag: \"v1\"";
// A date counts as a validator here only together with the answer's own Date: one second later
// (DateLater) it is used for If-Range, while the same second (DateSameSecond) or no Date rules it
// out. A file could change again within the second its date names.
const QByteArray LastModified = "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT";
const QByteArray DateLater = "Date: Tue, 01 Dec 2026 10:00:01 GMT";
const QByteArray DateSameSecond = "Date: Tue, 01 Dec 2026 10:00:00 GMT";

// ---- A download cut short: resumed where the answer allows it, else fetched again ----------------------

struct ResumeRow {
    const char* name;
    QList<QByteArray> firstHeaders; // of the cut first answer
    // Gets the file and the cut, so that a row can answer with the true rest or with a range that
    // is wrong in one chosen respect.
    std::function<Answer(const QByteArray& file, qsizetype cut)> second;
    // The answer to a third request for the file, when the second one's 206 did not fit; none: the second
    // answer again.
    std::function<Answer(const QByteArray& file)> restart = {};
    bool ok;
    bool rangeAsked;     // the second request asks for the rest with Range…
    // Empty when the second request is expected to carry no condition. Otherwise it is the bare
    // value of the first answer's validator: the ETag with its quotes, or the Last-Modified date.
    QByteArray ifRange;  // …and this If-Range
    bool resumedAtFile;  // the second request went to the chain's final address, not its start
    // A 206 that does not fit is missing from this list, because the target is not told of it:
    // such rows expect 200, 200 although the server sent 200, 206, 200. It must not be empty, as
    // the test reads its last element.
    QList<int> statuses; // of the answers the target was told of
};

class Resume : public testing::TestWithParam<ResumeRow> {};

// The play address redirects to the file address, so the expected exchanges are redirect, cut
// answer, then the second attempt. That attempt goes to the file address when it resumes, or back
// to the play address when it starts over. The row's expectations are then checked on both sides,
// at the target and in the server's log.
TEST_P(Resume, GoesOnWhereTheAnswerAllows) {
    const ResumeRow& row = GetParam();
    const QByteArray file = MakeVideo(3 * 1024 * 1024, 7);
    // For 3,145,728 bytes the cut falls at 1,585,209, leaving 1,560,519 to fetch. The odd offset
    // keeps the cut away from round block sizes, where a wrong offset could go unnoticed.
    const qsizetype cut = file.size() / 2 + 12345;
    ScriptedServer server;
    int fileRequests = 0;
    server.SetHandler([&](const ReceivedRequest& request) {
        if (request.target == "/play/?ratio=1080p")
            return Answer::Redirect("/file/v.mp4?sig=1");
        // Redirects have returned by this point, so the count covers the file address alone and
        // stays the same whether or not the client goes through the play address again.
        ++fileRequests;
        if (fileRequests == 1)
            return CutAfter(file, cut, row.firstHeaders);
        // Without a `restart`, `second` also answers later requests. The row that fails after two
        // misfits relies on this: its third file request again gets a 206 with the wrong ETag.
        return fileRequests > 2 && row.restart ? row.restart(file) : row.second(file, cut);
    });
    TMyQQ fetcher;
    CollectingTarget target;
    const bool ok = fetcher.SSLGetF(server.Url(u"/play/?ratio=1080p"_qs), target);
    EXPECT_EQ(ok, row.ok) << fetcher.LastError().toStdString();
    if (row.ok) {
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both byte arrays, megabytes of
        // them, on a mismatch.
        EXPECT_TRUE(target.bytes == file) << "the file is not byte-exact";
        EXPECT_TRUE(fetcher.LastError().isEmpty());
    }
    QList<int> statuses;
    for (const auto& start : target.starts)
        statuses.append(start.status);
    EXPECT_EQ(statuses, row.statuses);

    server.Stop();
    const auto exchanges = server.Exchanges();
    // An ASSERT, since the next line indexes the third exchange and must not run on a shorter
    // list.
    ASSERT_GE(exchanges.size(), 3u);
    const ReceivedRequest& again = exchanges[2].request;
    EXPECT_EQ(again.Header("Range"),
              row.rangeAsked ? "bytes=" + QByteArray::number(cut) + '-' : QByteArray());
    // Checked apart from the value: an absent header and an empty one both compare equal to an
    // empty QByteArray.
    EXPECT_EQ(again.HasHeader("Range"), row.rangeAsked);
    EXPECT_EQ(again.Header("If-Range"), row.ifRange);
    EXPECT_EQ(again.target, row.resumedAtFile ? "/file/v.mp4?sig=1" : "/play/?ratio=1080p");
    // Five exchanges: redirect, cut answer, misfit 206, redirect again, whole file. The misfit
    // costs the client its resume, so the last request must carry neither Range nor If-Range.
    if (row.restart) {
        // The file starts over from the play address, asking for all of it.
        ASSERT_EQ(exchanges.size(), 5u);
        EXPECT_EQ(exchanges[3].request.target, "/play/?ratio=1080p");
        EXPECT_FALSE(exchanges[4].request.HasHeader("Range"));
        EXPECT_FALSE(exchanges[4].request.HasHeader("If-Range"));
    }
    if (row.ok && row.statuses.back() == 206) {
        // Nothing of the file is fetched twice.
        qint64 sent = 0;
        for (const Exchange& exchange : exchanges)
            sent += exchange.sentBytes;
        // The two bodies add up to exactly the file, cut plus rest. The 4096 bytes of slack are
        // for the redirect and the response heads, far too little to hide a repeated half.
        EXPECT_LT(sent, file.size() + 4096);
    }
}

// The rows fall into three groups: a usable validator and a fitting 206, which resumes; no strong
// validator or no Accept-Ranges, where the second request asks for the whole file from the play
// address; and a Range request whose answer does not fit. A weak ETag also blocks the date beside
// it, so that row asks for no range even though its date alone would do.
const ResumeRow ResumeRows[] = {
    {.name = "ranges_with_etag",
     .firstHeaders = {AcceptRanges, StrongETag, LastModified},
     .second = [](const QByteArray& f, qsizetype cut) { return RangeFrom(f, cut, {StrongETag}); },
     .ok = true,
     .rangeAsked = true,
     .ifRange = "\"v1\"",
     .resumedAtFile = true,
     .statuses = {200, 206}},
    {.name = "ranges_with_a_date_a_second_old",
     .firstHeaders = {AcceptRanges, LastModified, DateLater},
     .second = [](const QByteArray& f, qsizetype cut) { return RangeFrom(f, cut, {LastModified}); },
     .ok = true,
     .rangeAsked = true,
     .ifRange = "Tue, 01 Dec 2026 10:00:00 GMT",
     .resumedAtFile = true,
     .statuses = {200, 206}},
    {.name = "date_of_the_same_second_is_no_validator",
     .firstHeaders = {AcceptRanges, LastModified, DateSameSecond},
     .second = [](const QByteArray& f, qsizetype) { return Whole(f, {}); },
     .ok = true,
     .rangeAsked = false,
     .ifRange = "",
     .resumedAtFile = false,
     .statuses = {200, 200}},
    {.name = "date_without_the_answer_date_is_no_validator",
     .firstHeaders = {AcceptRanges, LastModified},
     .second = [](const QByteArray& f, qsizetype) { return Whole(f, {}); },
     .ok = true,
     .rangeAsked = false,
     .ifRange = "",
     .resumedAtFile = false,
     .statuses = {200, 200}},
    {.name = "weak_etag_is_no_validator",
     .firstHeaders = {AcceptRanges, "ETag: W/\"v1\""},
     .second = [](const QByteArray& f, qsizetype) { return Whole(f, {}); },
     .ok = true,
     .rangeAsked = false,
     .ifRange = "",
     .resumedAtFile = false,
     .statuses = {200, 200}},
    {.name = "weak_etag_and_a_strong_date_is_no_validator",
     .firstHeaders = {AcceptRanges, "ETag: W/\"v1\"", LastModified, DateLater},
     .second = [](const QByteArray& f, qsizetype) { return Whole(f, {}); },
     .ok = true,
     .rangeAsked = false,
     .ifRange = "",
     .resumedAtFile = false,
     .statuses = {200, 200}},
    {.name = "no_range_support",
     .firstHeaders = {StrongETag},
     .second = [](const QByteArray& f, qsizetype) { return Whole(f, {}); },
     .ok = true,
     .rangeAsked = false,
     .ifRange = "",
     .resumedAtFile = false,
     .statuses = {200, 200}},
    {.name = "whole_file_answer_to_a_range_starts_over",
     .firstHeaders = {AcceptRanges, StrongETag},
     .second =
         [](const QByteArray& f, qsizetype) {
             // A 200 to a Range request carries the file from its first byte. It is taken as a
             // fresh start even with a new ETag, so the target sees a second 200 and must drop the
             // bytes it had.
             return Whole(f, {AcceptRanges, "ETag: \"v2\""});
         },
     .ok = true,
     .rangeAsked = true,
     .ifRange = "\"v1\"",
     .resumedAtFile = true,
     .statuses = {200, 200}},
    {.name = "range_that_does_not_continue_the_file",
     .firstHeaders = {AcceptRanges, StrongETag},
     .second =
         [](const QByteArray& f, qsizetype cut) {
             // The header claims bytes 0 to 3,145,727 where the request asked from 1,585,209 on.
             // The ETag still matches, so the start position alone has to disqualify the answer.
             return RangeFrom(f, cut, {StrongETag},
                              "bytes 0-" + QByteArray::number(f.size() - 1) + '/' +
                                  QByteArray::number(f.size()));
         },
     .restart =
         [](const QByteArray& f) {
             return Whole(f, {AcceptRanges, StrongETag});
         },
     .ok = true,
     .rangeAsked = true,
     .ifRange = "\"v1\"",
     .resumedAtFile = true,
     .statuses = {200, 200}},
    {.name = "range_of_another_size",
     .firstHeaders = {AcceptRanges, StrongETag},
     .second =
         [](const QByteArray& f, qsizetype cut) {
             // The start agrees with the request, but the total is 3,145,828 against the 3,145,728
             // first announced. That marks a different file, even under the same ETag.
             return RangeFrom(f, cut, {StrongETag},
                              "bytes " + QByteArray::number(cut) + '-' + QByteArray::number(f.size() + 99) +
                                  '/' + QByteArray::number(f.size() + 100));
         },
     .restart =
         [](const QByteArray& f) {
             return Whole(f, {AcceptRanges, StrongETag});
         },
     .ok = true,
     .rangeAsked = true,
     .ifRange = "\"v1\"",
     .resumedAtFile = true,
     .statuses = {200, 200}},
    {.name = "range_of_another_version",
     .firstHeaders = {AcceptRanges, StrongETag},
     .second = [](const QByteArray& f, qsizetype cut) { return RangeFrom(f, cut, {"ETag: \"v2\""}); },
     .restart =
         [](const QByteArray& f) {
             // Reached by the third file request, after the 206 bore "v2" where the first answer
             // had "v1". Its range is right in every number, so joining the parts would mix two
             // versions at the correct length.
             return Whole(f, {AcceptRanges, StrongETag});
         },
     .ok = true,
     .rangeAsked = true,
     .ifRange = "\"v1\"",
     .resumedAtFile = true,
     .statuses = {200, 200}},
    {.name = "range_without_content_range",
     .firstHeaders = {AcceptRanges, StrongETag},
     .second = [](const QByteArray& f, qsizetype cut) { return RangeFrom(f, cut, {StrongETag}, "-"); },
     .restart =
         [](const QByteArray& f) {
             // The 206 before this one had the right ETag but no Content-Range. Nothing in it said
             // where its bytes belong, so the file is asked for again in full.
             return Whole(f, {AcceptRanges, StrongETag});
         },
     .ok = true,
     .rangeAsked = true,
     .ifRange = "\"v1\"",
     .resumedAtFile = true,
     .statuses = {200, 200}},
    {.name = "range_that_does_not_fit_twice_fails",
     .firstHeaders = {AcceptRanges, StrongETag},
     .second = [](const QByteArray& f, qsizetype cut) { return RangeFrom(f, cut, {"ETag: \"v2\""}); },
     .ok = false,
     .rangeAsked = true,
     .ifRange = "\"v1\"",
     .resumedAtFile = true,
     .statuses = {200}},
    {.name = "second_attempt_cut_too",
     .firstHeaders = {AcceptRanges, StrongETag},
     .second =
         [](const QByteArray& f, qsizetype cut) {
             // Built by hand because RangeFrom sends the entire rest. The head fits and promises
             // 1,560,519 bytes, so the target is told of the 206, but 1000 bytes later the
             // connection closes. The row expects failure and no third answer at the target.
             return Answer()
                 .Send(ResponseHead(206, {StrongETag,
                                          "Content-Range: bytes " + QByteArray::number(cut) + '-' +
                                              QByteArray::number(f.size() - 1) + '/' +
                                              QByteArray::number(f.size()),
                                          "Content-Length: " + QByteArray::number(f.size() - cut)}) +
                       f.sliced(cut, 1000))
                 .Close();
         },
     .ok = false,
     .rangeAsked = true,
     .ifRange = "\"v1\"",
     .resumedAtFile = true,
     .statuses = {200, 206}},
};

INSTANTIATE_TEST_SUITE_P(Rows, Resume, testing::ValuesIn(ResumeRows), mirelo::test::RowName{});

// Cuts a 1,048,576-byte file at 300,000. The 206 announces just the remaining 748,576 bytes, so
// progress taken straight from the second answer would show a smaller total and fall back to zero.
TEST(Stream, ProgressCountsFromTheStartOfTheFileAcrossAResume) {
    const QByteArray file = MakeVideo(1024 * 1024, 7);
    const qsizetype cut = 300000;
    ScriptedServer server;
    // Queued answers go out in order: the cut one to the first request, the range to the second.
    // There is no redirect here, so two are enough.
    server.Enqueue(CutAfter(file, cut, {AcceptRanges, StrongETag}));
    server.Enqueue(RangeFrom(file, cut, {StrongETag}));
    TMyQQ fetcher;
    std::vector<std::pair<qint64, qint64>> calls;
    fetcher.SetProgressObserver(
        [&calls](qint64 received, qint64 total) { calls.emplace_back(received, total); });
    CollectingTarget target;
    ASSERT_TRUE(fetcher.SSLGetF(server.Url(), target)) << fetcher.LastError().toStdString();
    ASSERT_FALSE(calls.empty());
    // Both sides are spelled as qint64 so that the pair has the same type as those collected.
    EXPECT_EQ(calls.back(), std::make_pair(qint64{file.size()}, qint64{file.size()}));
    for (const auto& [received, total] : calls) {
        // Holds for each call, including those before the cut: the total is the whole file from
        // the first report on.
        EXPECT_EQ(total, file.size());
        EXPECT_LE(received, total);
    }
}

// ---- A body without a length: the file host is asked what lies past it ---------------------------------

struct PastEndRow {
    const char* name;
    QList<QByteArray> firstHeaders; // of the first answer, which has no length and ends with its connection
    bool chunked = false;           // the first answer is chunked instead: its framing shows its end
    bool couldBeWhole = true;       // what the target says of what it took
    // Left empty in the rows with a single request. Calling an empty std::function throws, so a
    // row that expects a second request has to set it.
    std::function<Answer(const QByteArray& file)> past = {}; // the answer to the question past the end
    QByteArray ifRange = {};                                 // the question's If-Range
    // Stays -1 when no length was proven; the call succeeds all the same.
    qint64 confirmed = -1;                                   // the length the target was told of
    QList<int> statuses = {200};                             // of the answers the target was told of
    // Counts requests for the file address; those to /play are left out.
    int requests = 2;
    bool restarts = false; // the third request asks for the whole file again
};

// The first half of the file, then the connection closes (TLS with its close notice).
constexpr qsizetype PastEndFile = 40000;
constexpr qsizetype PastEndCut = 20000;

// With neither Content-Length nor chunks, the closing connection is the sole end mark, so a whole
// file and a broken-off one look alike to the client.
Answer Unsized(const QByteArray& file, const QList<QByteArray>& headers) {
    return Answer().Send(ResponseHead(200, headers) + file).Close();
}

// A 416 naming exactly the 20,000 bytes received proves that they are the whole file, while one
// naming 30,000 proves nothing. A 206 shows that there is more: with the same strong ETag it is
// appended, with another or none the file is fetched anew. A 200, a 404 or a dropped connection
// leaves the received bytes standing, unconfirmed.
const PastEndRow PastEndRows[] = {
    {.name = "416_confirms_the_length",
     .firstHeaders = {AcceptRanges, StrongETag},
     .past =
         [](const QByteArray&) {
             return Answer::WithBody(416, {}, {"Content-Range: bytes */" + QByteArray::number(PastEndCut)});
         },
     .ifRange = "\"v1\"",
     .confirmed = PastEndCut},
    {.name = "416_of_another_length_proves_nothing",
     .firstHeaders = {AcceptRanges, StrongETag},
     .past = [](const QByteArray&) { return Answer::WithBody(416, {}, {"Content-Range: bytes */30000"}); },
     .ifRange = "\"v1\""},
    {.name = "206_of_the_same_file_is_its_rest",
     .firstHeaders = {AcceptRanges, StrongETag},
     .past = [](const QByteArray& f) { return RangeFrom(f, PastEndCut, {StrongETag}); },
     .ifRange = "\"v1\"",
     .statuses = {200, 206}},
    {.name = "206_without_a_validator_starts_over",
     .firstHeaders = {AcceptRanges},
     .past = [](const QByteArray& f) { return RangeFrom(f, PastEndCut, {}); },
     .statuses = {200, 200},
     .requests = 3,
     .restarts = true},
    {.name = "206_of_another_version_starts_over",
     .firstHeaders = {AcceptRanges, StrongETag},
     .past = [](const QByteArray& f) { return RangeFrom(f, PastEndCut, {"ETag: \"v2\""}); },
     .ifRange = "\"v1\"",
     .statuses = {200, 200},
     .requests = 3,
     .restarts = true},
    {.name = "200_is_closed_unread",
     .firstHeaders = {AcceptRanges, StrongETag},
     .past = [](const QByteArray& f) { return Whole(f, {StrongETag}); },
     .ifRange = "\"v1\""},
    {.name = "404_proves_nothing",
     .firstHeaders = {},
     .past = [](const QByteArray&) { return Answer::WithBody(404, "gone"); }},
    {.name = "no_answer_proves_nothing",
     .firstHeaders = {},
     .past = [](const QByteArray&) { return Answer().Close(); }},
    {.name = "a_chunked_body_shows_its_end",
     .firstHeaders = {AcceptRanges, StrongETag},
     .chunked = true,
     .requests = 1},
    {.name = "a_body_that_cannot_be_whole_is_not_asked_about",
     .firstHeaders = {AcceptRanges, StrongETag},
     .couldBeWhole = false,
     .requests = 1},
};

class PastTheEnd : public testing::TestWithParam<PastEndRow> {};

// The call must succeed in every row, since an unanswered question about the length is no failure.
// What differs is whether the length was confirmed, the file completed, or the first 20,000 bytes
// left as they were.
TEST_P(PastTheEnd, ProvesTheLengthResumesOrSaysNothing) {
    const PastEndRow& row = GetParam();
    const QByteArray file = MakeVideo(PastEndFile, 5);
    const QByteArray sent = file.first(PastEndCut);
    ScriptedServer server;
    int requests = 0;
    server.SetHandler([&](const ReceivedRequest& request) {
        if (request.target == "/play")
            return Answer::Redirect("/file.mp4");
        ++requests;
        // The chunk size is written in hexadecimal, 20,000 as 4e20, and the zero chunk ends the
        // body. The client thereby knows the end and has nothing to ask.
        if (requests == 1 && row.chunked)
            return Answer().Send(
                ResponseHead(200, row.firstHeaders + QList<QByteArray>{"Transfer-Encoding: chunked"}) +
                QByteArray::number(sent.size(), 16) + "\r\n" + sent + "\r\n0\r\n\r\n");
        if (requests == 1)
            return Unsized(sent, row.firstHeaders);
        if (requests == 2)
            return row.past(file);
        // Reached by the restarting rows alone. It has a length, so no further question follows.
        return Whole(file, {});
    });
    TMyQQ fetcher;
    CollectingTarget target;
    // Set before the call: a target that says its bytes cannot be a whole file keeps the fetcher
    // from asking at all.
    target.couldBeWhole = row.couldBeWhole;
    EXPECT_TRUE(fetcher.SSLGetF(server.Url(u"/play"_qs), target)) << fetcher.LastError().toStdString();
    EXPECT_TRUE(fetcher.LastError().isEmpty());
    EXPECT_EQ(target.confirmed, row.confirmed);
    QList<int> statuses;
    for (const auto& start : target.starts)
        statuses.append(start.status);
    EXPECT_EQ(statuses, row.statuses);
    // Whatever came, nothing of the answers past the end was taken that does not continue the file.
    EXPECT_TRUE(target.bytes == (row.statuses.size() > 1 ? file : sent)) << "not the served bytes";
    EXPECT_EQ(requests, row.requests);

    server.Stop();
    std::vector<ReceivedRequest> asked;
    for (const ReceivedRequest& request : server.Requests()) {
        // With the redirects filtered out, index 0 is the first download, 1 the question past the
        // end and 2 the restart.
        if (request.target != "/play")
            asked.push_back(request);
    }
    ASSERT_EQ(asked.size(), static_cast<size_t>(row.requests));
    if (row.requests >= 2) {
        // The final address is asked for what lies past the bytes that came.
        EXPECT_EQ(asked[1].target, "/file.mp4");
        EXPECT_EQ(asked[1].Header("Range"), "bytes=" + QByteArray::number(PastEndCut) + '-');
        EXPECT_EQ(asked[1].Header("If-Range"), row.ifRange);
        // Without a validator the question is still asked, but with no If-Range header at all
        // rather than an empty one.
        EXPECT_EQ(asked[1].HasHeader("If-Range"), !row.ifRange.isEmpty());
    }
    if (row.restarts) {
        EXPECT_FALSE(asked[2].HasHeader("Range"));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PastTheEnd, testing::ValuesIn(PastEndRows), mirelo::test::RowName{});

// The same doubt over TLS, where Drop ends the connection without the close notice that Close
// sends. The bytes received are kept and the rest is asked for from 20,000 on. GoogleTest lists
// the parameterised cases under Rows/PastTheEnd, so this plain test can share the suite name.
TEST(PastTheEnd, ATlsBodyEndedWithoutItsCloseNoticeIsAskedAbout) {
    const QByteArray file = MakeVideo(PastEndFile, 6);
    ScriptedServer server(ServerOptions{.certificate = &TestCertificates::Shared().Server()});
    server.Enqueue(
        Answer().Send(ResponseHead(200, {AcceptRanges, StrongETag}) + file.first(PastEndCut)).Drop());
    server.Enqueue(RangeFrom(file, PastEndCut, {StrongETag}));
    FetcherOptions options;
    // Gives the fetcher the test authority to check the server's certificate against.
    options.caFile = TestCertificates::Shared().CaFile();
    TMyQQ fetcher(nullptr, options);
    CollectingTarget target;
    ASSERT_TRUE(fetcher.SSLGetF(server.Url(u"/file.mp4"_qs), target)) << fetcher.LastError().toStdString();
    EXPECT_TRUE(target.bytes == file);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("Range"), "bytes=" + QByteArray::number(PastEndCut) + '-');
}

// A target that turns the download down, by the head or by the amount. `reason` must come back
// unchanged as the fetcher's last error.
struct RefusalRow {
    const char* name;
    QString refuseHead;
    // A byte count, with -1 for no limit. The second row sets 100,000, well inside the
    // 524,288-byte file, so the refusal falls in the middle of the body.
    qint64 refuseBeyond;
    QString reason;
};

const RefusalRow RefusalRows[] = {
    {.name = "at the head",
     .refuseHead = u"not this one"_qs,
     .refuseBeyond = -1,
     .reason = u"not this one"_qs},
    {.name = "midway through the body", .refuseHead = {}, .refuseBeyond = 100000, .reason = u"too much"_qs},
};

class RefusingTarget : public testing::TestWithParam<RefusalRow> {};

// A refusal is the target's decision, not a transfer error, so trying again would be pointless.
// LastStatus stays 200 because the server's answer itself was good.
TEST_P(RefusingTarget, EndsTheCallWithoutASecondAttempt) {
    const RefusalRow& row = GetParam();
    const QByteArray file = MakeVideo(512 * 1024, 7);
    ScriptedServer server;
    // Offers ranges and a strong ETag, so a resume would be possible and the single request is due
    // to the refusal. The handler answers any number of requests, which lets a second one show up
    // in the count.
    server.SetHandler([&file](const ReceivedRequest&) { return Whole(file, {AcceptRanges, StrongETag}); });
    TMyQQ fetcher;
    CollectingTarget target;
    target.refuseHead = row.refuseHead;
    target.refuseBeyond = row.refuseBeyond;
    EXPECT_FALSE(fetcher.SSLGetF(server.Url(), target));
    EXPECT_EQ(fetcher.LastError(), row.reason);
    EXPECT_EQ(fetcher.LastStatus(), 200);
    EXPECT_EQ(server.Requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusingTarget, testing::ValuesIn(RefusalRows), mirelo::test::RowName{});

// A client error the file host means for good is asked once; one that says "not now", and a server's
// error, are tried once more.
struct FailingStatusRow {
    const char* name;
    int status;
    std::size_t requests; // the play address's redirect and the file's answer, once or twice
};

const FailingStatusRow FailingStatusRows[] = {
    {.name = "404 is final", .status = 404, .requests = 2},
    {.name = "403 is final", .status = 403, .requests = 2},
    {.name = "410 is final", .status = 410, .requests = 2},
    {.name = "408 is tried again", .status = 408, .requests = 4},
    {.name = "429 is tried again", .status = 429, .requests = 4},
    {.name = "500 is tried again", .status = 500, .requests = 4},
    {.name = "503 is tried again", .status = 503, .requests = 4},
};

class FailingStatus : public testing::TestWithParam<FailingStatusRow> {};

// The server gives the same status every time, so the request count alone shows whether the call
// was repeated: 2 is one pass through redirect and file, 4 is two passes.
TEST_P(FailingStatus, IsReportedAfterOneOrTwoAttempts) {
    const FailingStatusRow& row = GetParam();
    ScriptedServer server;
    server.SetHandler([&row](const ReceivedRequest& request) {
        if (request.target == "/play")
            return Answer::Redirect("/gone.mp4");
        return Answer::WithBody(row.status, "no such rendition");
    });
    TMyQQ fetcher;
    CollectingTarget target;
    EXPECT_FALSE(fetcher.SSLGetF(server.Url(u"/play"_qs), target));
    EXPECT_EQ(fetcher.LastStatus(), row.status);
    EXPECT_EQ(fetcher.LastError(), u"status %1"_qs.arg(row.status));
    // An error answer is kept from the target, so its body cannot end up in the file.
    EXPECT_TRUE(target.starts.isEmpty());
    EXPECT_EQ(server.Requests().size(), row.requests);
}

INSTANTIATE_TEST_SUITE_P(Rows, FailingStatus, testing::ValuesIn(FailingStatusRows), mirelo::test::RowName{});

// ---- Bounds on what comes from the network --------------------------------------------------------------

TEST(Bounds, AnEndlessTextAnswerFailsAtItsCap) {
    // The text cap is 16 times 1,048,576, or 16,777,216 bytes, and the expected message spells out
    // both forms. A change to the cap has to be made in that text too.
    ScriptedServer server;
    server.SetHandler(
        [](const ReceivedRequest&) { return Answer::Endless(200, {"Content-Type: text/html"}); });
    TMyQQ fetcher;
    EXPECT_TRUE(fetcher.SSLGetS(server.Url(u"/share/"_qs)).isEmpty());
    EXPECT_EQ(fetcher.LastError(), u"answer larger than 16.0 MiB (16,777,216 bytes)"_qs);
    EXPECT_EQ(fetcher.Http.Request.URL, u"/share/"_qs);
    server.Stop();
    // The limit is four times the cap because the server counts what it sent, which includes bytes
    // still in socket buffers when the client gave up.
    EXPECT_LT(server.Exchanges().front().sentBytes, 64 * 1024 * 1024);
}

// A connection can be used again only after the redirect's body has been read to its end, which an
// endless one does not have. The client gives that connection up at the cap and follows the
// Location on a new one; the text call still succeeds.
TEST(Bounds, ARedirectBodyIsDroppedOnlyUpToItsCap) {
    ScriptedServer server;
    server.SetHandler([](const ReceivedRequest& request) {
        if (request.target == "/share/")
            return Answer::Endless(302, {"Location: /video/42/"});
        return Answer::WithBody(200, "the page", {"Content-Type: text/html; charset=utf-8"});
    });
    TMyQQ fetcher;
    EXPECT_EQ(fetcher.SSLGetS(server.Url(u"/share/"_qs)), u"the page"_qs)
        << fetcher.LastError().toStdString();
    EXPECT_EQ(fetcher.Http.Request.URL, u"/video/42/"_qs);
    server.Stop();
    const auto exchanges = server.Exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_LT(exchanges[0].sentBytes, 64 * 1024 * 1024);
    // Different connections show that the first was abandoned, not drained.
    EXPECT_NE(exchanges[0].request.connection, exchanges[1].request.connection);
}

struct TrickleRow {
    const char* name;
    // Picks the call: SSLGetF, held to a minimum rate, or SSLGetS, held to a total time.
    bool download;
    QString reason;
};

const TrickleRow TrickleRows[] = {
    {.name = "a text call's redirect", .download = false, .reason = u"took longer than 1.5 s in all"_qs},
    {.name = "a download", .download = true, .reason = u"sent less than 2000 bytes in 1 s"_qs},
};

class TricklingAnswer : public testing::TestWithParam<TrickleRow> {};

TEST_P(TricklingAnswer, EndsAtItsTimeBound) {
    const TrickleRow& row = GetParam();
    ScriptedServer server;
    // The text call is given a trickling redirect, so its time must run out before the page itself
    // is even requested.
    server.SetHandler([&row](const ReceivedRequest&) {
        return row.download ? Answer::Trickle(200, {"Content-Type: video/mp4"}, 1000, 200)
                            : Answer::Trickle(302, {"Location: /next"}, 1000, 200);
    });
    FetcherOptions options;
    // These limits reappear in the rows' messages: 1500 ms as "1.5 s in all", and 2000 bytes with
    // 1000 ms as "less than 2000 bytes in 1 s". Change them together.
    options.limits.textCallLimit = 1500ms;
    options.limits.downloadFloorBytes = 2000;
    options.limits.downloadFloorWindow = 1000ms;
    TMyQQ fetcher(nullptr, options);
    QElapsedTimer timer;
    timer.start();
    if (row.download) {
        CollectingTarget target;
        EXPECT_FALSE(fetcher.SSLGetF(server.Url(), target));
    } else {
        EXPECT_TRUE(fetcher.SSLGetS(server.Url()).isEmpty());
    }
    // Looks for the reason within the message, so other text may stand around it.
    EXPECT_TRUE(fetcher.LastError().contains(row.reason)) << fetcher.LastError().toStdString();
    // The bound, plus libcurl's progress ticks (about a second apart) to notice it.
    EXPECT_LT(timer.elapsed(), 8000);
}

INSTANTIATE_TEST_SUITE_P(Rows, TricklingAnswer, testing::ValuesIn(TrickleRows), mirelo::test::RowName{});

} // namespace
