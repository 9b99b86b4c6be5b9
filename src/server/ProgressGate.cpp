/*
 * Decides for each job whether a progress event goes out now or waits, from the time of its last
 * event and a flag that one is waiting.
 */
#include "server/ProgressGate.h"

namespace mirelo {

// With an interval of 500 and an event sent at 1000, the gate is closed at 1499 and open at 1500.
bool ProgressGate::Open(const Pace& pace, qint64 nowMs) const {
    return nowMs < pace.sentMs || nowMs - pace.sentMs >= m_intervalMs;
}

bool ProgressGate::Offer(const QString& job, qint64 nowMs) {
    const auto found = m_jobs.find(job);
    if (found == m_jobs.end()) {
        m_jobs.insert(job, Pace{nowMs, false});
        return true;
    }
    if (Open(*found, nowMs)) {
        *found = Pace{nowMs, false};
        return true;
    }
    // Just a flag: the progress itself is not held here, so the caller has to supply the latest.
    found->kept = true;
    return false;
}

void ProgressGate::Sent(const QString& job, qint64 nowMs) {
    m_jobs.insert(job, Pace{nowMs, false});
}

QStringList ProgressGate::Due(qint64 nowMs) {
    QStringList due;
    for (auto each = m_jobs.begin(); each != m_jobs.end(); ++each) {
        if (each->kept && Open(*each, nowMs)) {
            *each = Pace{nowMs, false};
            due.append(each.key());
        }
    }
    return due;
}

bool ProgressGate::Keeps() const {
    for (const Pace& pace : m_jobs) {
        if (pace.kept)
            return true;
    }
    return false;
}

void ProgressGate::Forget(const QString& job) {
    m_jobs.remove(job);
}

} // namespace mirelo
