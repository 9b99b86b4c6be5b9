/*
 * Fans each piece out to the queues of all subscribers under one mutex. The hub holds the queues
 * only weakly; the Subscriber handed to the HTTP side is the lasting owner, so destroying it is
 * how a reader leaves. The hub's lock is taken before a queue's own, never the other way round.
 */
#include "server/BoardEventHub.h"

#include <QJsonDocument>

namespace mirelo {

// The HTTP side's end of one queue; the hub forgets the queue once this is gone.
class BoardEventHub::Subscriber : public BoardEvents {
public:
    explicit Subscriber(std::shared_ptr<EventQueue> queue) : m_queue(std::move(queue)) {}
    std::optional<QByteArray> Next(std::chrono::milliseconds wait) override { return m_queue->Take(wait); }

private:
    std::shared_ptr<EventQueue> m_queue;
};

std::unique_ptr<BoardEvents> BoardEventHub::Subscribe(QList<QByteArray> first) {
    auto queue = std::make_shared<EventQueue>(std::move(first), m_maxBehind);
    // The closed flag is read and the queue registered under one lock, so a Close on another
    // thread either reaches this queue in its loop or is seen here.
    std::lock_guard lock(m_mutex);
    if (m_closed)
        queue->Close();
    else
        m_queues.push_back(queue);
    return std::make_unique<Subscriber>(std::move(queue));
}

void BoardEventHub::Send(const QByteArray& piece) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_queues, [&piece](const std::weak_ptr<EventQueue>& each) {
        const std::shared_ptr<EventQueue> queue = each.lock();
        return !queue || !queue->Push(piece);
    });
}

void BoardEventHub::Close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    for (const std::weak_ptr<EventQueue>& each : m_queues) {
        if (const std::shared_ptr<EventQueue> queue = each.lock())
            queue->Close();
    }
    m_queues.clear();
}

int BoardEventHub::Subscribers() {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_queues, [](const std::weak_ptr<EventQueue>& each) { return each.expired(); });
    return static_cast<int>(m_queues.size());
}

QByteArray BoardEventHub::JobPiece(const QJsonObject& record) {
    // Compact JSON holds no raw line break, so the record stays on one data line and the blank
    // line ends the event.
    return "event: job\ndata: " + QJsonDocument(record).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray BoardEventHub::ForgetPiece(const QString& job) {
    return "event: forget\ndata: " +
           QJsonDocument(QJsonObject{{u"job"_qs, job}}).toJson(QJsonDocument::Compact) + "\n\n";
}

} // namespace mirelo
