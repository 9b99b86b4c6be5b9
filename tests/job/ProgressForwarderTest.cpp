#include "job/ProgressForwarder.h"

#include <QList>
#include <QPair>
#include <gtest/gtest.h>

namespace mirelo {
namespace {

using Sent = QList<QPair<qint64, qint64>>;

// Reports at given times (ms); what reached the host.
struct Step {
    qint64 at;
    qint64 received, total;
};

struct Row {
    const char* name;
    QList<Step> steps;
    bool flush;
    Sent sent;
};

class Forwarding : public testing::TestWithParam<Row> {};

TEST_P(Forwarding, PassesOnWhatMattersAndNoMore) {
    const Row& row = GetParam();
    qint64 now = 0;
    Sent sent;
    ProgressForwarder forwarder(
        [&sent](qint64 received, qint64 total) {
            sent.append({received, total});
        },
        [&now] { return now; });
    for (const Step& step : row.steps) {
        now = step.at;
        forwarder.Observe(step.received, step.total);
    }
    if (row.flush)
        forwarder.Flush();
    EXPECT_EQ(sent, row.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Job, Forwarding,
    testing::Values(
        // A burst within one interval: the first goes at once, the rest wait.
        Row{"burst_is_throttled",
            {{0, 10, 100}, {10, 20, 100}, {20, 30, 100}, {50, 40, 100}},
            false,
            {{10, 100}}},
        // The burst's last value is held back; the stall's repeated reports deliver it once the interval is
        // over.
        Row{"burst_then_stall_delivers_the_last_value",
            {{0, 10, 100}, {10, 50, 100}, {60, 50, 100}, {110, 50, 100}},
            false,
            {{10, 100}, {50, 100}}},
        // Unchanged numbers go once a second, so a front end can count the wait.
        Row{"stall_heartbeat",
            {{0, 50, 100}, {400, 50, 100}, {900, 50, 100}, {1000, 50, 100}, {1500, 50, 100}, {2100, 50, 100}},
            false,
            {{50, 100}, {50, 100}, {50, 100}}},
        Row{"unknown_total",
            {{0, 10, -1}, {150, 20, -1}, {160, 30, -1}},
            true,
            {{10, -1}, {20, -1}, {30, -1}}},
        // The complete value goes at once, whatever the interval.
        Row{"complete_goes_at_once", {{0, 10, 100}, {5, 100, 100}}, false, {{10, 100}, {100, 100}}},
        Row{"flush_sends_only_what_is_held", {{0, 10, 100}, {30, 10, 100}}, true, {{10, 100}}}),
    [](const testing::TestParamInfo<Row>& param) { return std::string(param.param.name); });

} // namespace
} // namespace mirelo
