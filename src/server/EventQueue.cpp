/*
 * Hands pieces from the pushing threads to one waiting reader through two lists under one mutex:
 * the opening records, which are not counted, and the later pieces, whose bytes m_behind tracks.
 * Ending is final: it empties both lists, and Push and Take refuse from then on.
 */
#include "server/EventQueue.h"

namespace mirelo {

namespace {

// One Take gives at most about this much, so a stream that fell behind catches up in pieces its writer
// can send.
constexpr qint64 TakeBytes = 256 * 1024;

} // namespace

EventQueue::EventQueue(QList<QByteArray> first, qint64 maxBehind)
    : m_first(first.begin(), first.end()), m_maxBehind(maxBehind) {}

bool EventQueue::Push(const QByteArray& piece) {
    bool kept = true;
    {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return false;
        // With a bound of 1000 and 900 bytes waiting, a piece of 100 is kept and one of 101 ends
        // the queue.
        if (m_behind + piece.size() > m_maxBehind) {
            kept = false;
            m_ended = true;
            m_first.clear();
            m_pieces.clear();
            m_behind = 0;
        } else {
            m_pieces.push_back(piece);
            m_behind += piece.size();
        }
    }
    m_changed.notify_all();
    return kept;
}

std::optional<QByteArray> EventQueue::Take(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, wait, [this] { return m_ended || !m_first.empty() || !m_pieces.empty(); });
    if (m_ended)
        return std::nullopt;
    QByteArray taken;
    // Pieces are joined whole, so the result may pass TakeBytes by part of the last one.
    while (!m_first.empty() && taken.size() < TakeBytes) {
        taken += m_first.front();
        m_first.pop_front();
    }
    // Later pieces wait until the opening records are out, so an older record never follows a
    // newer one.
    while (m_first.empty() && !m_pieces.empty() && taken.size() < TakeBytes) {
        taken += m_pieces.front();
        m_behind -= m_pieces.front().size();
        m_pieces.pop_front();
    }
    return taken;
}

void EventQueue::Close() {
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_first.clear();
        m_pieces.clear();
        m_behind = 0;
    }
    m_changed.notify_all();
}

bool EventQueue::Ended() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

} // namespace mirelo
