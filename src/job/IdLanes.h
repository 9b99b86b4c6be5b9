#pragma once

#include "job/JobHost.h"

#include <QHash>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace mirelo {

// One id, one lane: the jobs of one front end that meet the same item id never run side by side, since
// they would write the same files and parts. A job enters its id's lane as soon as it knows the id (from
// where the share link led) and leaves it when it ends; a job that meets the id held waits for the holder.
// Jobs run on threads of their own: every call is safe from any of them.
class IdLanes {
public:
    // What a later job of an id does once the first has ended.
    enum class Later {
        // Takes the first one's outcome as its own and asks for nothing (the command line: a run holds
        // each item once, whatever links lead to it). An id that has ended stays ended for the run.
        TakeFirstOutcome,
        // Runs as a job of its own (the window: each press of the button saves and prompts).
        RunAfterFirst,
    };

    explicit IdLanes(Later later) : m_later(later) {}

    struct Turn {
        bool leads = false;                // the job runs the item, and Leave()s the lane when it ends
        std::optional<JobOutcome> outcome; // the first job's end, to take as this one's
        // Neither: the job was stopped while it waited.
    };

    // Enters the lane of `id`: at once when no job holds it; otherwise after the holder has left it, or with
    // the outcome it left, as Later says. `stopped` is asked while waiting; when it says so, the job goes
    // without a turn.
    Turn Enter(const QString& id, const std::function<bool()>& stopped);
    // The job that leads `id`'s lane ends with `outcome`.
    void Leave(const QString& id, const JobOutcome& outcome);

private:
    struct Lane {
        bool running = false;
        std::optional<JobOutcome> outcome; // once the lane's first job has ended (TakeFirstOutcome)
    };

    const Later m_later;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QHash<QString, Lane> m_lanes;
};

} // namespace mirelo
