#include "job/ProgressForwarder.h"

#include <QElapsedTimer>
#include <memory>

namespace mirelo {

ProgressForwarder::ProgressForwarder(Send send, Clock clock)
    : m_send(std::move(send)), m_clock(std::move(clock)) {
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return timer->elapsed(); };
    }
}

void ProgressForwarder::Observe(qint64 received, qint64 total) {
    if (received != m_received || total != m_total) {
        m_received = received;
        m_total = total;
        m_pending = true;
    }
    const qint64 now = m_clock();
    const qint64 since = now - m_lastSentAt;
    const bool complete = m_total >= 0 && m_received >= m_total;
    // A held-back value goes as soon as it may: the first one, the last one, or once the interval is over
    // (the repeated reports of a stall included). Unchanged numbers go once per heartbeat.
    if (m_pending ? !m_sentAny || complete || since >= IntervalMs : since >= HeartbeatMs)
        Forward(now);
}

void ProgressForwarder::Flush() {
    if (m_pending)
        Forward(m_clock());
}

void ProgressForwarder::Forward(qint64 now) {
    m_pending = false;
    m_sentAny = true;
    m_lastSentAt = now;
    m_send(m_received, m_total);
}

} // namespace mirelo
