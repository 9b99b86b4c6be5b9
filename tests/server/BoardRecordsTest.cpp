/*
 * Checks the board's records file from both sides: some tests let a board write it and start
 * another board on it, others write the JSON by hand before Load reads it. The BoardScene owns the
 * file, the folder and the simulated service, so these outlast a board that is replaced.
 * Unfinished jobs must come back as queued and run, finished ones must read back unchanged, and
 * the cap may drop only finished ones. A file of the wrong shape is moved aside whole, while one
 * bad record costs only itself. Where a test calls Load, it does so after Start and before that
 * board's first Submit.
 */
#include "server/BoardScene.h"
#include "support/RowName.h"

#include <QFileInfo>

// The records file: what survives a stop, what goes when there are too many, and what the board does with
// a file it cannot read.
namespace mirelo::test {
namespace {

// Must stand above UnfinishedRows, which is built from it during static initialisation.
const QString First = QString::fromLatin1(FirstId);
// Where a job's link leads when the test serves no events: a port nothing listens on.
const QString Nowhere = u"https://127.0.0.1:1/x/"_qs;

// An empty job or link still gives a member, holding an empty string; the stray rows rely on that.
// `created` is a day before the scene's clock, so a test can tell a date read from the file from
// one the board made.
QJsonObject StoredRecord(const QString& job, const QString& link, const QString& state,
                         const QJsonArray& files = {}, const QJsonObject& request = {}) {
    return QJsonObject{
        {u"job"_qs, job},
        {u"link"_qs, link},
        {u"state"_qs, state},
        {u"created"_qs, u"2027-01-02T10:00:00Z"_qs},
        {u"finished"_qs, QJsonValue::Null},
        {u"progress"_qs, QJsonObject{{u"bytes"_qs, 0}, {u"total"_qs, -1}, {u"bytes_per_second"_qs, 0}}},
        {u"files"_qs, files},
        {u"request"_qs, request}};
}

// Call it before Load: the bytes are on disk once the QFile goes out of scope here. A failed
// ASSERT leaves only this helper, not the test that called it.
void WriteRecords(const BoardScene& scene, const QByteArray& document) {
    // The scene creates only the videos folder, so the records file's folder has to be made first.
    QDir().mkpath(QFileInfo(scene.records).absolutePath());
    QFile file(scene.records);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document);
}

void WriteRecords(const BoardScene& scene, const QJsonArray& jobs) {
    WriteRecords(scene, QJsonDocument(QJsonObject{{u"jobs"_qs, jobs}}).toJson());
}

// Job ids in the order the list gives them, oldest first.
QStringList JobsOldestFirst(JobBoard& board) {
    QStringList jobs;
    // The answer lists the newest job first, so prepending turns it round: new, r2, r1 becomes r1,
    // r2, new.
    for (const QJsonValue& each : ObjectOf(board.List(0, JobBoard::MaxPage).body)[u"jobs"_qs].toArray())
        jobs.prepend(each[u"job"_qs].toString());
    return jobs;
}

TEST(BoardRestart, AJobRunningAtTheStopGoesOnFromItsPartAtTheNextStart) {
    BoardScene scene;
    const QByteArray video = MakeVideo(4 * 1024 * 1024, 21);
    const QString link = scene.service.AddItem({FirstId, video, 64 * 1024, 100});
    scene.Start();
    const QJsonObject submitted = scene.Submit(link);
    const QString job = submitted[u"job"_qs].toString();
    // Stops the job in the middle: at least 256 KiB of the 4 MiB are on disk, so there is a part
    // to go on from.
    ASSERT_TRUE(ServeUntil([&] { return QFileInfo(scene.PartOf(FirstId)).size() >= 256 * 1024; }));
    scene.board->Shutdown();

    // Kept as queued, so that the next start runs it; the part stays for it.
    EXPECT_EQ(scene.StoredRecords().value(job)[u"state"_qs].toString(), u"queued"_qs);
    const QByteArray part = ReadFile(scene.PartOf(FirstId));
    ASSERT_GE(part.size(), 256 * 1024);
    // Going on from the part gives the right file only if the part is an exact beginning of the
    // video.
    ASSERT_TRUE(video.startsWith(part));
    EXPECT_EQ(scene.service.CompleteDownloads(FirstId), 0);

    scene.service.AddItem({FirstId, video});
    // Start builds the new board before its assignment destroys the old one. Resetting first keeps
    // two boards from existing on the same records file and folder.
    scene.board.reset();
    JobBoard& board = scene.Start();
    QString warning;
    ASSERT_TRUE(board.Load(&warning));
    EXPECT_EQ(warning, QString());
    const QJsonObject resumed = scene.WaitForEnd(job);
    EXPECT_EQ(resumed[u"state"_qs].toString(), u"saved"_qs);
    // The same creation time shows that the old record went on, not that a new job took its place.
    EXPECT_EQ(resumed[u"created"_qs], submitted[u"created"_qs]);
    EXPECT_TRUE(ReadFile(scene.videos + First + u".mp4"_qs) == video) << "the resumed file is not byte-exact";
    const auto requests = scene.service.FileHost().Requests();
    ASSERT_FALSE(requests.empty());
    // The file host also saw the requests from before the stop, so the last one counts. A part of
    // 262144 bytes must give "bytes=262144-", which asks for the rest and not for the whole file
    // again.
    EXPECT_EQ(requests.back().Header("Range"), "bytes=" + QByteArray::number(part.size()) + '-');
}

// `state` and `request` go into the stored record; `files` are the paths expected once the job has
// run, in the record's order.
struct UnfinishedRow {
    const char* name;
    QString state;
    QJsonObject request{};
    QStringList files{};
};

const UnfinishedRow UnfinishedRows[] = {
    {.name = "running at the last stop", .state = u"running"_qs, .files = {First + u".mp4"_qs}},
    {.name = "queued at the last stop", .state = u"queued"_qs, .files = {First + u".mp4"_qs}},
    {.name = "with the cover its request asked for",
     .state = u"queued"_qs,
     .request = {{u"cover"_qs, true}},
     .files = {First + u".mp4"_qs, First + u".cover.jpg"_qs}},
};

class BoardLoadsUnfinished : public testing::TestWithParam<UnfinishedRow> {};

TEST_P(BoardLoadsUnfinished, RunsTheJobAgainAsItWasAsked) {
    const UnfinishedRow& row = GetParam();
    BoardScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(200 * 1024, 22)});
    const QString job = u"00000000000a"_qs;
    WriteRecords(scene, QJsonArray{StoredRecord(job, link, row.state, {}, row.request)});
    JobBoard& board = scene.Start();
    ASSERT_TRUE(board.Load());
    // Read before the test serves any events: a record stored as running must already show as
    // queued, just like one stored as queued.
    EXPECT_EQ(scene.State(job), u"queued"_qs);
    const QJsonObject record = scene.WaitForEnd(job);
    EXPECT_EQ(record[u"state"_qs].toString(), u"saved"_qs);
    QStringList files;
    for (const QJsonValue& each : record[u"files"_qs].toArray())
        files.append(each[u"path"_qs].toString());
    // The stored record named no files, so these come from the new run. The cover appears only
    // where the stored request asked for it.
    EXPECT_EQ(files, row.files);
    EXPECT_EQ(record[u"created"_qs].toString(), u"2027-01-02T10:00:00Z"_qs);
}

INSTANTIATE_TEST_SUITE_P(Rows, BoardLoadsUnfinished, testing::ValuesIn(UnfinishedRows), RowName{});

TEST(BoardRestart, AFinishedRecordReadsBackAsItWas) {
    BoardScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(100 * 1024, 23)});
    scene.Start();
    const QString job = scene.Submit(link, {{u"cover"_qs, true}})[u"job"_qs].toString();
    const QJsonObject before = scene.WaitForEnd(job);
    ASSERT_EQ(before[u"state"_qs].toString(), u"saved"_qs);
    scene.board->Shutdown();
    scene.board.reset();
    JobBoard& board = scene.Start();
    ASSERT_TRUE(board.Load());
    // Compares the whole record, so a member lost or changed on the way through the file fails
    // here, whichever it is.
    EXPECT_EQ(scene.Record(job), before);
    // The second board never saved this cover itself; it can know the file only from the loaded
    // record.
    EXPECT_TRUE(board.IsRecordedFile(First + u".cover.jpg"_qs));
}

struct CapRow {
    const char* name;
    QStringList states; // of the records in the file, oldest first: r0, r1, …
    int maxRecords;
    QStringList kept; // after one submit (its job is "new"), oldest first
};

// The submitted job counts towards the cap. In the second row four records and the new one make
// five against a cap of 3, so both finished ones, r2 and r3, go. In the third row nothing may go,
// so three records stay despite a cap of 2.
const CapRow CapRows[] = {
    {.name = "the oldest finished goes first",
     .states = {u"saved"_qs, u"failed"_qs, u"cancelled"_qs},
     .maxRecords = 3,
     .kept = {u"r1"_qs, u"r2"_qs, u"new"_qs}},
    {.name = "queued and running records stay",
     .states = {u"queued"_qs, u"running"_qs, u"saved"_qs, u"exists"_qs},
     .maxRecords = 3,
     .kept = {u"r0"_qs, u"r1"_qs, u"new"_qs}},
    {.name = "with nothing finished the cap waits",
     .states = {u"queued"_qs, u"queued"_qs},
     .maxRecords = 2,
     .kept = {u"r0"_qs, u"r1"_qs, u"new"_qs}},
    {.name = "within the cap nothing goes",
     .states = {u"archived"_qs},
     .maxRecords = 3,
     .kept = {u"r0"_qs, u"new"_qs}},
};

class BoardCap : public testing::TestWithParam<CapRow> {};

TEST_P(BoardCap, KeepsTheNewestAndEveryUnfinishedRecord) {
    const CapRow& row = GetParam();
    BoardScene scene;
    QJsonArray jobs;
    QHash<QString, QString> labels; // job id → label
    for (qsizetype i = 0; i < row.states.size(); ++i) {
        // Twelve digits padded with zeros: i = 0 gives 000000000001, labelled r0.
        const QString job = u"%1"_qs.arg(i + 1, 12, 10, QChar(u'0'));
        labels.insert(job, u"r%1"_qs.arg(i));
        jobs.append(StoredRecord(job, Nowhere, row.states[i]));
    }
    WriteRecords(scene, jobs);
    BoardSettings settings = scene.Settings();
    settings.maxRecords = row.maxRecords;
    JobBoard& board = scene.Start(std::move(settings));
    ASSERT_TRUE(board.Load());
    const std::unique_ptr<BoardEvents> events = board.Subscribe();
    // Counts what a new subscriber is told at once, one event for each record, and empties the
    // stream so that later events come from the submit. Counting here, not using states.size(),
    // keeps the sum below right even if Load has already dropped records.
    const qsizetype before = Drain(*events).size();
    labels.insert(scene.Submit(Nowhere)[u"job"_qs].toString(), u"new"_qs);

    QStringList kept;
    for (const QString& job : JobsOldestFirst(board))
        kept.append(labels.value(job));
    EXPECT_EQ(kept, row.kept);
    // Each record the submit pushed out is told to the page.
    int forgotten = 0;
    for (const StreamEvent& event : Drain(*events)) {
        if (event.event != u"forget"_qs)
            continue;
        ++forgotten;
        EXPECT_EQ(board.Get(event.data[u"job"_qs].toString()).status, 404);
    }
    // For the first row: 3 records before, 1 submitted and 3 kept leave 1 forgotten.
    EXPECT_EQ(forgotten, before + 1 - kept.size());
    // The file holds what the board holds.
    ASSERT_TRUE(board.SaveRecords());
    EXPECT_EQ(scene.StoredRecords().size(), kept.size());
}

INSTANTIATE_TEST_SUITE_P(Rows, BoardCap, testing::ValuesIn(CapRows), RowName{});

struct BadFileRow {
    const char* name;
    QByteArray bytes;
};

// The first two rows are not valid JSON. The last two parse, but lack the object with a `jobs`
// list that the reader needs.
const BadFileRow BadFileRows[] = {
    {.name = "cut short", .bytes = R"({"jobs": [{"job": "00000000000a", "li)"},
    {.name = "empty", .bytes = ""},
    {.name = "a list", .bytes = "[]"},
    {.name = "jobs no list", .bytes = R"({"jobs": 3})"},
};

class BoardBadFile : public testing::TestWithParam<BadFileRow> {};

TEST_P(BoardBadFile, IsSetAsideAndTheBoardStartsEmpty) {
    const BadFileRow& row = GetParam();
    BoardScene scene;
    WriteRecords(scene, row.bytes);
    JobBoard& board = scene.Start();
    QString warning;
    EXPECT_FALSE(board.Load(&warning));
    // The time in the name comes from the scene's clock, which stands at 2027-01-03 12:00 UTC, so
    // the exact name can be expected.
    const QString aside = scene.records + u".bad-20270103T120000Z"_qs;
    EXPECT_TRUE(warning.contains(u"set aside as "_qs + aside)) << warning.toStdString();
    EXPECT_EQ(ReadFile(aside), row.bytes);
    // The file is moved, not copied, which leaves the path free for the records saved below.
    EXPECT_FALSE(QFileInfo::exists(scene.records));
    EXPECT_EQ(ObjectOf(board.List(0, 10).body)[u"total"_qs].toInteger(), 0);

    // A new records file starts; what was set aside stays.
    const QString job = scene.Submit(Nowhere)[u"job"_qs].toString();
    ASSERT_TRUE(board.SaveRecords());
    EXPECT_EQ(scene.StoredRecords().keys(), QStringList{job});
    EXPECT_EQ(ReadFile(aside), row.bytes);
}

INSTANTIATE_TEST_SUITE_P(Rows, BoardBadFile, testing::ValuesIn(BadFileRows), RowName{});

struct StrayRow {
    const char* name;
    QJsonObject record;
    QString file{}; // a file it names, which must not be served
};

// Each row spoils one thing in a record that is otherwise well formed. The ids differ from the
// good record's 00000000000a, so no row is left out merely as a duplicate. A file path has to be
// relative, stay within the folder and have no empty step.
const StrayRow StrayRows[] = {
    {.name = "no job id", .record = StoredRecord({}, Nowhere, u"saved"_qs)},
    {.name = "a job id with a slash", .record = StoredRecord(u"a/b"_qs, Nowhere, u"saved"_qs)},
    {.name = "no link", .record = StoredRecord(u"00000000000b"_qs, {}, u"saved"_qs)},
    {.name = "a state of no job", .record = StoredRecord(u"00000000000b"_qs, Nowhere, u"paused"_qs)},
    {.name = "a file above the folder",
     .record = StoredRecord(u"00000000000b"_qs, Nowhere, u"saved"_qs,
                            QJsonArray{QJsonObject{{u"path"_qs, u"../x.mp4"_qs}, {u"bytes"_qs, 1}}}),
     .file = u"../x.mp4"_qs},
    {.name = "a file by its absolute path",
     .record = StoredRecord(u"00000000000b"_qs, Nowhere, u"saved"_qs,
                            QJsonArray{QJsonObject{{u"path"_qs, u"/etc/passwd"_qs}, {u"bytes"_qs, 1}}}),
     .file = u"/etc/passwd"_qs},
    {.name = "a file through an empty folder",
     .record = StoredRecord(u"00000000000b"_qs, Nowhere, u"saved"_qs,
                            QJsonArray{QJsonObject{{u"path"_qs, u"a//x.mp4"_qs}, {u"bytes"_qs, 1}}}),
     .file = u"a//x.mp4"_qs},
};

class BoardStrayRecord : public testing::TestWithParam<StrayRow> {};

TEST_P(BoardStrayRecord, IsLeftOutAndTheOthersRead) {
    const StrayRow& row = GetParam();
    BoardScene scene;
    const QJsonArray good{QJsonObject{{u"path"_qs, u"a.mp4"_qs}, {u"bytes"_qs, 5}, {u"media"_qs, true}}};
    WriteRecords(scene, QJsonArray{StoredRecord(u"00000000000a"_qs, Nowhere, u"saved"_qs, good), row.record});
    JobBoard& board = scene.Start();
    QString warning;
    // Unlike an unreadable file, a stray record does not make Load fail; the warning alone tells
    // of it, with the number left out.
    EXPECT_TRUE(board.Load(&warning));
    EXPECT_TRUE(warning.contains(u"1 records of"_qs)) << warning.toStdString();
    EXPECT_EQ(JobsOldestFirst(board), QStringList{u"00000000000a"_qs});
    EXPECT_TRUE(board.IsRecordedFile(u"a.mp4"_qs));
    if (!row.file.isEmpty()) {
        // Leaving the record out must also keep its path from counting as a recorded file.
        EXPECT_FALSE(board.IsRecordedFile(row.file));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BoardStrayRecord, testing::ValuesIn(StrayRows), RowName{});

} // namespace
} // namespace mirelo::test
