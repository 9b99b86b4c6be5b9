#pragma once

#include <QtGlobal>
#include <functional>

namespace mirelo {

// Passes a download's progress on, at most once per interval, so that a fast download does not flood
// the host's event queue; the value it holds back is passed on as soon as the interval is over, also
// when the transfer stalls and only repeats the same numbers. While nothing changes, the same numbers
// are passed on once per heartbeat, so a front end can tell how long the transfer has been waiting.
class ProgressForwarder {
public:
    using Send = std::function<void(qint64 received, qint64 total)>;
    using Clock = std::function<qint64()>; // milliseconds, steady

    static constexpr qint64 IntervalMs = 100;
    static constexpr qint64 HeartbeatMs = 1000;

    // Without a clock, a steady one of the process's own.
    explicit ProgressForwarder(Send send, Clock clock = {});

    // Every report of the transfer, changed or not. `total` is -1 when unknown.
    void Observe(qint64 received, qint64 total);
    // Passes on what is held back; at the end of a transfer.
    void Flush();

private:
    void Forward(qint64 now);

    Send m_send;
    Clock m_clock;
    qint64 m_lastSentAt = 0;
    bool m_sentAny = false;
    bool m_pending = false;
    qint64 m_received = -1;
    qint64 m_total = -1;
};

} // namespace mirelo
