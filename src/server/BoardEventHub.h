#pragma once

#include "server/BoardApi.h"
#include "server/EventQueue.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

namespace mirelo {

// The subscribers of the event stream and what goes to each. Safe from any thread; the board sends under
// its own lock, so every subscriber sees the changes in the order the records took them.
class BoardEventHub {
public:
    explicit BoardEventHub(qint64 maxBehind) : m_maxBehind(maxBehind) {}

    // A subscriber that gets `first` (the records as they are), then every piece sent from now on. After
    // Close, one whose stream has ended.
    std::unique_ptr<BoardEvents> Subscribe(QList<QByteArray> first);
    // To every subscriber; those that fell too far behind, or went away, are dropped.
    void Send(const QByteArray& piece);
    // Ends every stream, and those of later subscribers.
    void Close();
    int Subscribers();

    // "event: job\ndata: <record>\n\n"
    static QByteArray JobPiece(const QJsonObject& record);
    // "event: forget\ndata: {"job":"ID"}\n\n"
    static QByteArray ForgetPiece(const QString& job);

private:
    class Subscriber;

    const qint64 m_maxBehind;
    std::mutex m_mutex;
    std::vector<std::weak_ptr<EventQueue>> m_queues;
    bool m_closed = false;
};

} // namespace mirelo
