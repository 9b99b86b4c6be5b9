/*
 * Drives a JobBoard directly, with no HTTP in between, and reads its answers back as a status and
 * a JSON body. A BoardScene hands out settings, which each test alters before giving them to
 * Start; the board that comes back is the one the test submits to. Three tables feed the
 * parameterised tests: bodies that must be refused, share texts with the jobs they must yield, and
 * pages of the list. The queue limit, shutdown and unknown ids have tests of their own. Tests of
 * refused submits also read the list's total, since a refusal must leave no record behind.
 */
#include "server/BoardScene.h"
#include "support/RowName.h"

#include <QRegularExpression>

// What a submit takes and what it turns away, before any job runs: the jobs stay queued, since these tests
// serve no events, and nothing reaches the network.
namespace mirelo::test {
namespace {

const QString ShareLink = u"https://v.douyin.com/iRNBho6u/"_qs;

// Works on a copy of the scene's settings and replaces just the accepted hosts, so the result has
// to be passed to Start to have any effect. The rows that expect example.net to be refused or left
// out depend on this host list.
BoardSettings ServiceHostsOnly(BoardScene& scene) {
    BoardSettings settings = scene.Settings();
    settings.shareHosts = ShareHosts();
    return settings;
}

struct BadBodyRow {
    const char* name;
    QByteArray body;
    // A fragment is enough: the test looks for it anywhere in the message, so the rest of the
    // wording may change freely.
    QString words; // what the error says
};

// A valid member without its braces. Rows add one wrong member after it, so the refusal can't be
// blamed on the link.
const QByteArray LinkMember = R"("link": "https://v.douyin.com/iRNBho6u/")";

// Each body has one thing wrong with it. The too-long link puts MaxLinkLength letters after a
// prefix of 21 characters, so it exceeds the limit by 21 while its host is still a good one. In
// the last row, one host merely begins with a share host's name and the other is the bare parent
// domain; both must fail, which rules out matching by prefix or by suffix.
const BadBodyRow BadBodyRows[] = {
    {.name = "no JSON", .body = R"({"link": )", .words = u"no JSON"_qs},
    {.name = "text after the object", .body = "{" + LinkMember + "} {}", .words = u"no JSON"_qs},
    {.name = "an array", .body = R"(["https://v.douyin.com/iRNBho6u/"])", .words = u"no JSON object"_qs},
    {.name = "no link", .body = R"({"cover": true})", .words = u"\"link\" is missing"_qs},
    {.name = "link a number", .body = R"({"link": 5})", .words = u"\"link\" must be a text"_qs},
    {.name = "link null", .body = R"({"link": null})", .words = u"\"link\" must be a text"_qs},
    {.name = "link blank", .body = R"({"link": "  \n"})", .words = u"\"link\" is empty"_qs},
    {.name = "link too long",
     .body = R"({"link": "https://v.douyin.com/)" + QByteArray(JobBoard::MaxLinkLength, 'a') + R"("})",
     .words = u"\"link\" is longer than"_qs},
    {.name = "format unknown",
     .body = "{" + LinkMember + R"(, "format": "4k"})",
     .words = u"\"format\" must be \"play\", \"best\" or \"h264\""_qs},
    {.name = "format null",
     .body = "{" + LinkMember + R"(, "format": null})",
     .words = u"\"format\" must be"_qs},
    {.name = "cover null",
     .body = "{" + LinkMember + R"(, "cover": null})",
     .words = u"\"cover\" must be true or false"_qs},
    {.name = "music a text",
     .body = "{" + LinkMember + R"(, "music": "yes"})",
     .words = u"\"music\" must be true or false"_qs},
    {.name = "info_json a number",
     .body = "{" + LinkMember + R"(, "info_json": 1})",
     .words = u"\"info_json\" must be true or false"_qs},
    {.name = "a member misspelt",
     .body = "{" + LinkMember + R"(, "infojson": true})",
     .words = u"unknown member \"infojson\""_qs},
    {.name = "a text without an address",
     .body = R"({"link": "复制打开抖音，看看【小雨的作品】"})",
     .words = u"no share link of the service in the text"_qs},
    {.name = "an address of another host",
     .body = R"({"link": "see https://v.douyin.com.example.net/x/ and https://douyin.com/y"})",
     .words = u"no share link of the service in the text"_qs},
};

class BadBody : public testing::TestWithParam<BadBodyRow> {};

TEST_P(BadBody, IsTurnedAwayWithWordsAndMakesNoJob) {
    const BadBodyRow& row = GetParam();
    BoardScene scene;
    JobBoard& board = scene.Start(ServiceHostsOnly(scene));
    const BoardAnswer answer = board.Submit(row.body);
    EXPECT_EQ(answer.status, 400);
    const QString error = ObjectOf(answer.body)[u"error"_qs].toString();
    EXPECT_TRUE(error.contains(row.words)) << error.toStdString();
    // Asking the same board afterwards shows that the body was refused before a record was made,
    // not after.
    EXPECT_EQ(ObjectOf(board.List(0, 10).body)[u"total"_qs].toInteger(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, BadBody, testing::ValuesIn(BadBodyRows), RowName{});

struct AddressRow {
    const char* name;
    QString text;
    // Addresses are expected exactly as written in the text, in the order they stand there.
    QStringList jobs; // the links of the jobs made, in order
};

// The host is compared without regard to capitals or a trailing dot, yet the job keeps the address
// as it was typed, query included. In the second row three addresses give two jobs, because
// example.net is skipped without failing the whole text. A repeated address gives a single job, so
// the number of jobs can be lower than the number of addresses.
const AddressRow AddressRows[] = {
    {.name = "the phone's share text",
     .text =
         u"7.43 复制打开抖音，看看【小雨的作品】春天的第一场雨 # vlog https://v.douyin.com/iRNBho6u/ 复制此链接，打开Dou音搜索"_qs,
     .jobs = {u"https://v.douyin.com/iRNBho6u/"_qs}},
    {.name = "several texts, other hosts left out",
     .text =
         u"https://v.douyin.com/a1/ 和 https://example.net/b 还有 https://www.iesdouyin.com/share/video/1/?x=1"_qs,
     .jobs = {u"https://v.douyin.com/a1/"_qs, u"https://www.iesdouyin.com/share/video/1/?x=1"_qs}},
    {.name = "a host in capitals with a trailing dot",
     .text = u"https://V.DOUYIN.COM./x1/"_qs,
     .jobs = {u"https://V.DOUYIN.COM./x1/"_qs}},
    {.name = "one address twice is one job",
     .text = u"https://m.douyin.com/a/ https://m.douyin.com/a/"_qs,
     .jobs = {u"https://m.douyin.com/a/"_qs}},
    {.name = "every share host",
     .text = u"http://v.douyin.com/1 https://www.douyin.com/2 https://www.iesdouyin.com/3 "
             u"https://iesdouyin.com/4 "
             "https://m.douyin.com/5"_qs,
     .jobs = {u"http://v.douyin.com/1"_qs, u"https://www.douyin.com/2"_qs, u"https://www.iesdouyin.com/3"_qs,
              u"https://iesdouyin.com/4"_qs, u"https://m.douyin.com/5"_qs}},
};

class SubmitAddresses : public testing::TestWithParam<AddressRow> {};

TEST_P(SubmitAddresses, MakeOneQueuedJobEach) {
    const AddressRow& row = GetParam();
    BoardScene scene;
    JobBoard& board = scene.Start(ServiceHostsOnly(scene));
    // Building the body with QJsonDocument leaves the escaping of the row's text to Qt, so a row
    // can hold any characters.
    const BoardAnswer answer = board.Submit(QJsonDocument(QJsonObject{{u"link"_qs, row.text}}).toJson());
    ASSERT_EQ(answer.status, 202) << answer.body.toStdString();
    const QJsonObject first = ObjectOf(answer.body);
    // A text with one address is answered with the bare record, which is then the whole list to
    // check; the branch below replaces it when there are several.
    QList<QJsonObject> records{first};
    if (row.jobs.size() > 1) {
        // The answer is the first record, and every record under "jobs".
        records.clear();
        for (const QJsonValue& each : first[u"jobs"_qs].toArray())
            records.append(each.toObject());
        // Without its "jobs" member the answer must equal the first record exactly. The removal is
        // done on a copy, and value(0) yields an empty object when the array is empty, so that
        // case fails the comparison instead of reading out of bounds.
        QJsonObject plain = first;
        plain.remove(u"jobs"_qs);
        EXPECT_EQ(records.value(0), plain);
    } else {
        EXPECT_FALSE(first.contains(u"jobs"_qs));
    }
    QStringList links;
    // A set drops repeats, so comparing its size with the number of jobs further down proves that
    // no two jobs share an id.
    QSet<QString> ids;
    for (const QJsonObject& record : records) {
        links.append(record[u"link"_qs].toString());
        const QString id = record[u"job"_qs].toString();
        EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{12}$"_qs).match(id).hasMatch()) << id.toStdString();
        ids.insert(id);
        EXPECT_EQ(record[u"state"_qs].toString(), u"queued"_qs);
        // A null or missing member also reads as an empty string here, so this line checks just
        // that no outcome is told yet.
        EXPECT_EQ(record[u"outcome"_qs].toString(), QString());
        EXPECT_EQ(record[u"created"_qs].toString(), u"2027-01-03T12:00:00Z"_qs);
        // A missing member would be undefined, not null, and would fail here: the record has to
        // carry the member with an explicit null.
        EXPECT_TRUE(record[u"finished"_qs].isNull());
        EXPECT_TRUE(record[u"cover"_qs].isNull());
        EXPECT_EQ(record[u"progress"_qs].toObject(),
                  (QJsonObject{{u"bytes"_qs, 0}, {u"total"_qs, -1}, {u"bytes_per_second"_qs, 0}}));
        // Every --json field is there before the job has told any of them.
        for (const char* key : {"id", "kind", "file", "files", "bytes", "step", "reason", "desc", "author",
                                "author_id", "date", "duration_ms", "width", "height", "rendition"})
            EXPECT_TRUE(record.contains(QLatin1String(key))) << key;
        // Looking the job up by id must give the same record that the submit answered with, member
        // for member.
        EXPECT_EQ(ObjectOf(board.Get(id).body), record);
    }
    EXPECT_EQ(links, row.jobs);
    EXPECT_EQ(ids.size(), row.jobs.size());
    // The list gives them newest first.
    const QJsonArray listed = ObjectOf(board.List(0, 100).body)[u"jobs"_qs].toArray();
    // This has to stop the test on a mismatch, because first() below must not be called on an
    // empty array.
    ASSERT_EQ(listed.size(), row.jobs.size());
    EXPECT_EQ(listed.first()[u"link"_qs].toString(), row.jobs.last());
}

INSTANTIATE_TEST_SUITE_P(Rows, SubmitAddresses, testing::ValuesIn(AddressRows), RowName{});

// With room for two jobs, the queue goes from one (a) to a refused three (a, b, c), then to two
// (a, b), where one more is refused as well. Cancelling a brings it down to one, and c fits.
TEST(BoardQueue, AFullQueueAnswers429UntilAJobLeavesIt) {
    BoardScene scene;
    // The limits are set before Start, which takes the settings over by move; this variable is not
    // to be used after that.
    BoardSettings settings = ServiceHostsOnly(scene);
    settings.maxQueue = 2;
    settings.retryAfterSeconds = 7;
    JobBoard& board = scene.Start(std::move(settings));
    const QString first = scene.Submit(u"https://v.douyin.com/a/"_qs)[u"job"_qs].toString();

    // Two more links would make three: the whole text is turned away, not cut to what fits.
    const BoardAnswer both = board.Submit(R"({"link": "https://v.douyin.com/b/ https://v.douyin.com/c/"})");
    EXPECT_EQ(both.status, 429);
    EXPECT_EQ(both.retryAfterSeconds, 7);
    EXPECT_TRUE(ObjectOf(both.body)[u"error"_qs].toString().contains(u"queue is full"_qs));
    // The total is still one, so not even the first of the two links was taken.
    EXPECT_EQ(ObjectOf(board.List(0, 10).body)[u"total"_qs].toInteger(), 1);

    scene.Submit(u"https://v.douyin.com/b/"_qs);
    const BoardAnswer third = board.Submit(R"({"link": "https://v.douyin.com/c/"})");
    EXPECT_EQ(third.status, 429);
    EXPECT_EQ(third.retryAfterSeconds, 7);

    // A cancelled job leaves the queue at once; its record stays.
    const QJsonObject cancelled = ObjectOf(board.Delete(first).body);
    EXPECT_EQ(cancelled[u"state"_qs].toString(), u"cancelled"_qs);
    EXPECT_EQ(cancelled[u"outcome"_qs].toString(), u"interrupted"_qs);
    EXPECT_FALSE(cancelled[u"finished"_qs].isNull());
    EXPECT_EQ(board.Submit(R"({"link": "https://v.douyin.com/c/"})").status, 202);
    // The total counts records, not queued jobs: the cancelled a is still listed beside b and c,
    // although just two of the three take up room in the queue.
    EXPECT_EQ(ObjectOf(board.List(0, 10).body)[u"total"_qs].toInteger(), 3);
}

TEST(BoardQueue, AStoppingBoardAnswers503) {
    BoardScene scene;
    JobBoard& board = scene.Start(ServiceHostsOnly(scene));
    board.Shutdown();
    const BoardAnswer answer = board.Submit(R"({"link": "https://v.douyin.com/a/"})");
    EXPECT_EQ(answer.status, 503);
    // No particular delay is set for this test, so it asks only that one is given.
    EXPECT_TRUE(answer.retryAfterSeconds.has_value());
    EXPECT_EQ(ObjectOf(board.List(0, 10).body)[u"total"_qs].toInteger(), 0);
}

struct PageRow {
    const char* name;
    qint64 offset;
    qint64 limit;
    QList<int> jobs; // by their place among the submitted, oldest 0
    // The limit the answer reports, which differs from the one asked for when the board replaces
    // it.
    qint64 givenLimit;
};

// Five jobs are listed as 4, 3, 2, 1, 0. An offset of 2 skips 4 and 3, and a limit of 2 then gives
// 2 and 1. A limit of 0 is answered as DefaultPage, which must be at least five for that row to
// hold, and a limit that is too large is lowered to MaxPage instead of being refused.
const PageRow PageRows[] = {
    {.name = "the first page", .offset = 0, .limit = 2, .jobs = {4, 3}, .givenLimit = 2},
    {.name = "a later page", .offset = 2, .limit = 2, .jobs = {2, 1}, .givenLimit = 2},
    {.name = "the last, short page", .offset = 4, .limit = 2, .jobs = {0}, .givenLimit = 2},
    {.name = "past the end", .offset = 9, .limit = 2, .jobs = {}, .givenLimit = 2},
    {.name = "a negative offset is the start", .offset = -3, .limit = 1, .jobs = {4}, .givenLimit = 1},
    {.name = "no limit named",
     .offset = 0,
     .limit = 0,
     .jobs = {4, 3, 2, 1, 0},
     .givenLimit = JobBoard::DefaultPage},
    {.name = "a limit past the largest page",
     .offset = 3,
     .limit = 1'000'000,
     .jobs = {1, 0},
     .givenLimit = JobBoard::MaxPage},
};

class ListPages : public testing::TestWithParam<PageRow> {};

TEST_P(ListPages, GiveTheNewestFirst) {
    const PageRow& row = GetParam();
    BoardScene scene;
    scene.Start(ServiceHostsOnly(scene));
    QStringList submitted;
    // Submitting one at a time makes the index in this list the job's age, which is what the rows'
    // place numbers refer to.
    for (int i = 0; i < 5; ++i)
        submitted.append(scene.Submit(u"https://v.douyin.com/%1/"_qs.arg(i))[u"job"_qs].toString());
    const QJsonObject page = ObjectOf(scene.board->List(row.offset, row.limit).body);
    QStringList expected;
    for (const int place : row.jobs)
        expected.append(submitted[place]);
    QStringList given;
    for (const QJsonValue& each : page[u"jobs"_qs].toArray())
        given.append(each[u"job"_qs].toString());
    EXPECT_EQ(given, expected);
    // The total counts all the jobs and not those on the page, so it stays five even past the end.
    EXPECT_EQ(page[u"total"_qs].toInteger(), 5);
    // The offset is reported as it was applied: -3 comes back as 0, while 9 stays 9 although
    // nothing lies there.
    EXPECT_EQ(page[u"offset"_qs].toInteger(), std::max<qint64>(row.offset, 0));
    EXPECT_EQ(page[u"limit"_qs].toInteger(), row.givenLimit);
}

INSTANTIATE_TEST_SUITE_P(Rows, ListPages, testing::ValuesIn(PageRows), RowName{});

TEST(BoardQueue, AnUnknownJobIs404) {
    BoardScene scene;
    JobBoard& board = scene.Start(ServiceHostsOnly(scene));
    // The id has the twelve hex digits of a real one, so the 404 comes from a lookup that finds
    // nothing and not from a malformed id.
    EXPECT_EQ(board.Get(u"0123456789ab"_qs).status, 404);
    EXPECT_EQ(board.Delete(u"0123456789ab"_qs).status, 404);
    EXPECT_FALSE(ObjectOf(board.Get(u"0123456789ab"_qs).body)[u"error"_qs].toString().isEmpty());
}

} // namespace
} // namespace mirelo::test
