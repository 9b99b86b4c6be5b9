#include "job/IdLanes.h"

#include "support/QtPrinting.h"
#include "support/RowName.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

// Two jobs of one front end that meet one item id never run side by side: the later one waits for the
// first and then takes its outcome (the command line) or runs after it (the window).
namespace mirelo::test {
namespace {

using namespace std::chrono_literals;

struct LaneRow {
    const char* name;
    IdLanes::Later later;
    bool laterLeads;       // the waiting job runs the item itself once the first has ended
    bool thirdTakesAtOnce; // a job that comes after the first ended takes its outcome without waiting
};

const LaneRow LaneRows[] = {
    {.name = "takes_the_first_outcome",
     .later = IdLanes::Later::TakeFirstOutcome,
     .laterLeads = false,
     .thirdTakesAtOnce = true},
    {.name = "runs_after_the_first",
     .later = IdLanes::Later::RunAfterFirst,
     .laterLeads = true,
     .thirdTakesAtOnce = false},
};

class IdLanesTest : public testing::TestWithParam<LaneRow> {};

TEST_P(IdLanesTest, ALaterJobWaitsForTheFirst) {
    const LaneRow& row = GetParam();
    IdLanes lanes(row.later);
    const IdLanes::Turn first = lanes.Enter(u"7"_qs, {});
    ASSERT_TRUE(first.leads);
    // Another id has a lane of its own.
    EXPECT_TRUE(lanes.Enter(u"8"_qs, {}).leads);

    std::atomic<bool> entered{false};
    IdLanes::Turn later;
    std::thread waiting([&] {
        later = lanes.Enter(u"7"_qs, {});
        entered = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(entered) << "the later job went on while the first still ran";
    JobOutcome outcome;
    outcome.id = u"7"_qs;
    outcome.file = u"/videos/7.mp4"_qs;
    lanes.Leave(u"7"_qs, outcome);
    waiting.join();

    EXPECT_EQ(later.leads, row.laterLeads);
    EXPECT_EQ(later.outcome.has_value(), !row.laterLeads);
    if (later.outcome) {
        EXPECT_EQ(later.outcome->file, outcome.file);
    }
    if (row.laterLeads)
        lanes.Leave(u"7"_qs, outcome);
    const IdLanes::Turn third = lanes.Enter(u"7"_qs, {});
    EXPECT_EQ(third.outcome.has_value(), row.thirdTakesAtOnce);
    EXPECT_EQ(third.leads, !row.thirdTakesAtOnce);
}

INSTANTIATE_TEST_SUITE_P(Rows, IdLanesTest, testing::ValuesIn(LaneRows), RowName{});

TEST(IdLanes, AJobStoppedWhileItWaitsGoesWithoutATurn) {
    IdLanes lanes(IdLanes::Later::TakeFirstOutcome);
    ASSERT_TRUE(lanes.Enter(u"7"_qs, {}).leads);
    std::atomic<bool> stop{false};
    IdLanes::Turn turn{true, std::nullopt};
    std::thread waiting([&] { turn = lanes.Enter(u"7"_qs, [&] { return stop.load(); }); });
    std::this_thread::sleep_for(100ms);
    stop = true;
    waiting.join(); // a hang here fails the test by its time-out
    EXPECT_FALSE(turn.leads);
    EXPECT_FALSE(turn.outcome.has_value());
}

} // namespace
} // namespace mirelo::test
