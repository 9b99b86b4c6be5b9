#include "job/IdLanes.h"

#include <chrono>

namespace mirelo {

namespace {

// How often a waiting job looks whether it was told to stop: a cancel reaches it within this.
constexpr std::chrono::milliseconds StopLook{50};

} // namespace

IdLanes::Turn IdLanes::Enter(const QString& id, const std::function<bool()>& stopped) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        Lane& lane = m_lanes[id];
        if (lane.outcome)
            return Turn{false, lane.outcome};
        if (!lane.running) {
            lane.running = true;
            return Turn{true, std::nullopt};
        }
        if (stopped && stopped())
            return Turn{};
        m_changed.wait_for(lock, StopLook);
    }
}

void IdLanes::Leave(const QString& id, const JobOutcome& outcome) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_later == Later::TakeFirstOutcome) {
            Lane& lane = m_lanes[id];
            lane.running = false;
            lane.outcome = outcome;
        } else {
            m_lanes.remove(id);
        }
    }
    m_changed.notify_all();
}

} // namespace mirelo
