#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace mirelo {

// The pace of the progress events: at most one event per job in each interval. A progress that comes
// sooner is kept, and the latest one kept goes out once its interval is over, so a watcher never misses
// where a download ended up. Times are milliseconds on one clock; a clock that went back counts as a new
// interval. Not locked: its owner's lock covers it.
class ProgressGate {
public:
    explicit ProgressGate(qint64 intervalMs) : m_intervalMs(intervalMs) {}

    // A progress of `job` at `nowMs`: true when it goes out now; false when it is kept for Due.
    bool Offer(const QString& job, qint64 nowMs);
    // `job` sent an event that carries all of it at `nowMs` (a change of state): what was kept goes with it.
    void Sent(const QString& job, qint64 nowMs);
    // The jobs whose kept progress may go out at `nowMs`, each counted as sent then.
    QStringList Due(qint64 nowMs);
    // Whether any progress is kept.
    bool Keeps() const;
    void Forget(const QString& job);

private:
    struct Pace {
        qint64 sentMs = 0;
        bool kept = false;
    };
    bool Open(const Pace& pace, qint64 nowMs) const;

    qint64 m_intervalMs;
    QHash<QString, Pace> m_jobs;
};

} // namespace mirelo
