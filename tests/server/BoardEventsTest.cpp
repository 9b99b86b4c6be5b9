/*
 * Checks how job changes reach a listener, first part by part and then through a whole board.
 * ProgressGate is driven with made-up times, BoardEventHub with plain bytes and a small bound, and
 * BoardHost with a clock the test sets by hand. The board tests submit jobs, let the simulated
 * service run and drain the stream. Next gives the waiting bytes, an empty array while the stream
 * is open but quiet, and nullopt once it has ended. The pace of progress follows scene.clock, not
 * the real time a download takes.
 */
#include "server/BoardEventHub.h"
#include "server/BoardHost.h"
#include "server/BoardScene.h"
#include "server/ProgressGate.h"
#include "support/RowName.h"

#include <QFileInfo>
#include <vector>

// The event stream: its pace, its order, its bound, and its end.
namespace mirelo::test {
namespace {

using std::chrono::milliseconds;

// Loopback with port 1, so these jobs need no item in the service. The test that uses it adds a
// number, which gives each job a link of its own.
const QString Nowhere = u"https://127.0.0.1:1/x/"_qs;

// One call on the gate. Due asks about all jobs and Forget takes no time, so the job in a Due step
// and the ms in a Forget step are not read.
struct GateStep {
    enum Op { Offer, Sent, Due, Forget } op;
    QString job;
    qint64 ms;
    bool goes = false; // Offer: it goes out at once
    QStringList due{}; // Due: the jobs whose kept progress goes now
};

// The steps of a row run in order on one gate, so each expected answer rests on the steps before
// it.
struct GateRow {
    const char* name;
    std::vector<GateStep> steps;
};

using S = GateStep;
// These must stand above GateRows: the constants of one file are initialized in the order they are
// written, and the rows copy them.
const QString A = u"a"_qs;
const QString B = u"b"_qs;

// Times are in ms, for an interval of 250. In the second row the offer at 0 goes and those at 100
// and 249 are held; Due gives nothing at 249 and the job at 250. That release starts the next
// interval, so the offer at 400 is held until 250 + 250 = 500.
const GateRow GateRows[] = {
    {.name = "the first progress goes at once", .steps = {{S::Offer, A, 0, true}}},
    {.name = "a sooner one waits for its interval",
     .steps = {{S::Offer, A, 0, true},
               {S::Offer, A, 100, false},
               {S::Offer, A, 249, false},
               {S::Due, A, 249, false, {}},
               {S::Due, A, 250, false, {A}},
               {S::Due, A, 260, false, {}},
               {S::Offer, A, 400, false},
               {S::Due, A, 499, false, {}},
               {S::Due, A, 500, false, {A}}}},
    {.name = "one a whole interval later goes at once",
     .steps = {{S::Offer, A, 0, true}, {S::Offer, A, 250, true}, {S::Offer, A, 499, false}}},
    {.name = "a change of state takes the kept one along",
     .steps = {{S::Offer, A, 0, true},
               {S::Offer, A, 10, false},
               {S::Sent, A, 20},
               {S::Due, A, 1000, false, {}},
               {S::Offer, A, 100, false}}},
    {.name = "a change of state starts the interval",
     .steps = {{S::Sent, A, 0}, {S::Offer, A, 200, false}, {S::Due, A, 250, false, {A}}}},
    {.name = "each job has its own pace",
     .steps = {{S::Offer, A, 0, true},
               {S::Offer, B, 10, true},
               {S::Offer, A, 20, false},
               {S::Offer, B, 30, false},
               {S::Due, A, 255, false, {A}},
               {S::Due, A, 260, false, {B}}}},
    {.name = "a clock that went back opens it",
     .steps = {{S::Offer, A, 1000, true}, {S::Offer, A, 900, true}}},
    {.name = "a forgotten job keeps nothing",
     .steps = {{S::Offer, A, 0, true},
               {S::Offer, A, 10, false},
               {S::Forget, A, 20},
               {S::Due, A, 1000, false, {}}}},
};

class GatePace : public testing::TestWithParam<GateRow> {};

TEST_P(GatePace, LetsOneProgressAJobGoEachInterval) {
    // The times in the rows are worked out for this interval; changing it means changing them.
    ProgressGate gate(250);
    int step = 0;
    for (const GateStep& each : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++step));
        switch (each.op) {
        case GateStep::Offer:
            EXPECT_EQ(gate.Offer(each.job, each.ms), each.goes);
            break;
        case GateStep::Sent:
            // Gives no answer of its own: that it drops the kept progress and starts an interval
            // shows only in the Due and Offer steps that follow.
            gate.Sent(each.job, each.ms);
            break;
        case GateStep::Due:
            // In the row with two jobs, a goes at 255, but b was last sent at 10, so it is due
            // only from 10 + 250 = 260.
            EXPECT_EQ(gate.Due(each.ms), each.due);
            break;
        case GateStep::Forget:
            gate.Forget(each.job);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, GatePace, testing::ValuesIn(GateRows), RowName{});

TEST(EventHub, ASubscriberTooFarBehindIsDroppedAndTheOthersGoOn) {
    BoardEventHub hub(100);
    const QByteArray piece(40, 'x');
    // The records it starts with are outside the bound.
    const auto reader = hub.Subscribe({QByteArray(1000, 'r')});
    const auto idle = hub.Subscribe({});
    EXPECT_EQ(reader->Next(milliseconds(0)), QByteArray(1000, 'r'));
    // Two pieces put both subscribers 80 bytes behind, still within 100. The reader then takes
    // them in one Next and starts again from zero, so the third piece leaves it only 40 behind.
    hub.Send(piece);
    hub.Send(piece);
    EXPECT_EQ(reader->Next(milliseconds(0)), piece + piece);
    hub.Send(piece); // the idle one is 120 bytes behind now
    EXPECT_EQ(reader->Next(milliseconds(0)), piece);
    // The end comes at once: the bytes that waited for a dropped subscriber are not handed over
    // first.
    EXPECT_EQ(idle->Next(milliseconds(0)), std::nullopt);
    EXPECT_EQ(hub.Subscribers(), 1);
    // Nothing came: an empty piece, not the end.
    EXPECT_EQ(reader->Next(milliseconds(0)), QByteArray());
}

// Closing also discards what was waiting, here both the starting record and "x". Subscribing
// afterwards still gives a stream, one that has already ended, so the caller needs no special
// case.
TEST(EventHub, ClosingEndsEveryStreamAndLaterOnes) {
    BoardEventHub hub(1024);
    const auto before = hub.Subscribe({"first"});
    hub.Send("x");
    hub.Close();
    EXPECT_EQ(before->Next(milliseconds(0)), std::nullopt);
    EXPECT_EQ(hub.Subscribe({"first"})->Next(milliseconds(0)), std::nullopt);
}

TEST(EventHub, AGoneSubscriberIsForgotten) {
    BoardEventHub hub(1024);
    auto gone = hub.Subscribe({});
    const auto stays = hub.Subscribe({});
    // Letting go of the handle is how a reader leaves; there is no call on the hub for it. The
    // count is read after a Send, so this does not show whether it falls any earlier.
    gone.reset();
    hub.Send("x");
    EXPECT_EQ(hub.Subscribers(), 1);
    EXPECT_EQ(stays->Next(milliseconds(0)), QByteArray("x"));
}

TEST(BoardHostSpeed, CountsOverTheRecentSecondsAndFromWhereADownloadWentOn) {
    TestClock clock;
    const qint64 start = clock.ms;
    BoardHost host(BoardHostSettings{{}, {}, {}, {}, {}, clock.Function()});
    QList<JobProgress> told;
    host.onProgress = [&told](const JobProgress& progress) { told.append(progress); };
    host.DownloadProgress(0, 10'000'000);
    clock.ms = start + 1000;
    host.DownloadProgress(2'000'000, 10'000'000);
    clock.ms = start + 2000;
    host.DownloadProgress(3'000'000, 10'000'000);
    // A second run's bytes already there took none of its time.
    host.DownloadResumed(5'000'000, 10'000'000);
    clock.ms = start + 4000;
    host.DownloadProgress(6'000'000, 10'000'000);
    ASSERT_EQ(told.size(), 5);
    EXPECT_EQ(told[0].bytesPerSecond, 0);
    // 2,000,000 bytes in the first second, then 3,000,000 over two seconds, which makes 1,500,000.
    // The very first report has nothing to compare with and gives 0.
    EXPECT_EQ(told[1].bytesPerSecond, 2'000'000);
    EXPECT_EQ(told[2].bytesPerSecond, 1'500'000);
    EXPECT_EQ(told[3].bytes, 5'000'000);
    EXPECT_EQ(told[3].bytesPerSecond, 0);
    // Counted from the resume alone: 6,000,000 - 5,000,000 bytes over the 2 seconds since then.
    // Counting the resumed bytes as downloaded would give a far higher speed.
    EXPECT_EQ(told[4].bytesPerSecond, 500'000);
    EXPECT_EQ(told[4].total, 10'000'000);
}

// The states one job's events gave, in order.
QStringList StatesOf(const QList<StreamEvent>& events, const QString& job) {
    // Repeats are kept, so a state that was told twice shows up twice in the comparison.
    QStringList states;
    for (const StreamEvent& event : events) {
        if (event.event == u"job"_qs && event.data[u"job"_qs].toString() == job)
            states.append(event.data[u"state"_qs].toString());
    }
    return states;
}

TEST(BoardStream, StartsWithTheRecordsThenGivesEachChangeInOrder) {
    BoardScene scene;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(512 * 1024, 31), 64 * 1024, 5});
    JobBoard& board = scene.Start();
    const QString earlier = scene.Submit(u"https://127.0.0.1:1/y/"_qs)[u"job"_qs].toString();
    // Deleting a job that has not finished cancels it and keeps its record, so the new stream has
    // one record to start with.
    ASSERT_EQ(board.Delete(earlier).status, 200);
    const std::unique_ptr<BoardEvents> events = board.Subscribe();
    const QString job = scene.Submit(link)[u"job"_qs].toString();
    scene.WaitForEnd(job);
    const QList<StreamEvent> told = Drain(*events);
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(told[0].data, scene.Record(earlier));
    // The clock stood still: every progress was held back, and the end took it along.
    EXPECT_EQ(StatesOf(told, job), (QStringList{u"queued"_qs, u"running"_qs, u"saved"_qs}));
    EXPECT_EQ(told.last().data, scene.Record(job));
}

TEST(BoardStream, ProgressGoesOutOncePerIntervalWithItsLatestValues) {
    BoardScene scene;
    const qint64 size = 4 * 1024 * 1024;
    const QString link = scene.service.AddItem({FirstId, MakeVideo(size, 32), 64 * 1024, 100});
    JobBoard& board = scene.Start();
    const std::unique_ptr<BoardEvents> events = board.Subscribe();
    const QString job = scene.Submit(link)[u"job"_qs].toString();
    QList<StreamEvent> told;
    // Waits on the part's size on disk, because the stream itself should stay silent about
    // progress while the clock stands still.
    ASSERT_TRUE(ServeUntil([&] {
        told += Drain(*events);
        return QFileInfo(scene.PartOf(FirstId)).size() >= 256 * 1024;
    }));
    EXPECT_EQ(StatesOf(told, job), (QStringList{u"queued"_qs, u"running"_qs}));

    // Exactly one interval after the change to running, which was told at the old clock time and
    // started the interval.
    scene.clock.ms += 250;
    QList<StreamEvent> progress;
    ASSERT_TRUE(ServeUntil([&] {
        progress += Drain(*events);
        return !progress.isEmpty();
    }));
    // Held as the clock stood still, however many came meanwhile.
    ASSERT_TRUE(ServeUntil([&] {
        progress += Drain(*events);
        return QFileInfo(scene.PartOf(FirstId)).size() >= 512 * 1024;
    }));
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress[0].data[u"state"_qs].toString(), u"running"_qs);
    const QJsonObject at = progress[0].data[u"progress"_qs].toObject();
    EXPECT_EQ(at[u"total"_qs].toInteger(), size);
    // The latest value when the interval ended, not the first one held back.
    EXPECT_GE(at[u"bytes"_qs].toInteger(), 128 * 1024);

    ASSERT_EQ(board.Delete(job).status, 200);
    scene.WaitForEnd(job);
    // The clock has not moved since the last progress, so whatever was kept after it goes with the
    // cancellation and is not told on its own.
    EXPECT_EQ(StatesOf(Drain(*events), job), QStringList{u"cancelled"_qs});
}

TEST(BoardStream, ASubscriberThatStopsReadingIsDropped) {
    BoardScene scene;
    BoardSettings settings = scene.Settings();
    // Small enough for the events of ten submitted jobs to exceed it when nobody reads.
    settings.maxEventBacklog = 2000;
    JobBoard& board = scene.Start(std::move(settings));
    const std::unique_ptr<BoardEvents> slow = board.Subscribe();
    for (int i = 0; i < 10; ++i)
        scene.Submit(Nowhere + QString::number(i));
    EXPECT_EQ(slow->Next(milliseconds(0)), std::nullopt);
    // A new one starts with every record, the bound aside.
    const std::unique_ptr<BoardEvents> fresh = board.Subscribe();
    EXPECT_EQ(Drain(*fresh).size(), 10);
}

TEST(BoardStream, StoppingEndsEveryStream) {
    BoardScene scene;
    JobBoard& board = scene.Start();
    const std::unique_ptr<BoardEvents> events = board.Subscribe();
    // Open with no jobs on the board: there are no records to start with, and the empty array is
    // not the end.
    EXPECT_EQ(events->Next(milliseconds(0)), QByteArray());
    board.Shutdown();
    EXPECT_EQ(events->Next(milliseconds(0)), std::nullopt);
    EXPECT_EQ(board.Subscribe()->Next(milliseconds(0)), std::nullopt);
}

} // namespace
} // namespace mirelo::test
