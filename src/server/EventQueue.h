#pragma once

#include <QByteArray>
#include <QList>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace mirelo {

// The pieces of the event stream waiting for one subscriber. The board pushes from its threads, the
// subscriber's HTTP thread takes. A subscriber that falls more than its bound behind is dropped: its
// queue ends rather than holding the board's memory for a reader that went away.
class EventQueue {
public:
    // `first`: the records as they were when it subscribed, outside the bound.
    EventQueue(QList<QByteArray> first, qint64 maxBehind);

    // False once the queue has ended (dropped, closed or left), and nothing is queued.
    bool Push(const QByteArray& piece);
    // What is queued, joined, waiting up to `wait` for something: empty when nothing came; no value once
    // the queue has ended.
    std::optional<QByteArray> Take(std::chrono::milliseconds wait);
    // The board stops: the stream ends.
    void Close();
    bool Ended() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_first;
    std::deque<QByteArray> m_pieces;
    qint64 m_behind = 0; // bytes of m_pieces
    const qint64 m_maxBehind;
    bool m_ended = false;
};

} // namespace mirelo
