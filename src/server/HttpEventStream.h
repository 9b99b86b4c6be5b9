#pragma once

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <memory>

namespace mirelo {

class BoardEvents;

// The bytes of one GET /api/events answer: a padding comment first, so that a proxy that buffers
// passes the stream on at once; then the board's pieces as they come, with a comment whenever the stream
// has been quiet for the keep-alive interval, so that neither a proxy nor the browser gives it up.
class HttpEventStream {
public:
    // Bytes of padding in the first comment.
    static constexpr int PaddingBytes = 2048;

    HttpEventStream(std::unique_ptr<BoardEvents> events, const std::atomic<bool>& stopping,
                    std::chrono::milliseconds keepAliveInterval, std::chrono::milliseconds stopCheckInterval);
    ~HttpEventStream();
    HttpEventStream(const HttpEventStream&) = delete;
    HttpEventStream& operator=(const HttpEventStream&) = delete;

    // Writes the next bytes (at most `max`) into `buffer` and gives how many, waiting for the board as
    // long as it takes; -1 once the board has stopped and everything was given, -2 when the server stops.
    // Never 0: the server's connection thread would call again at once.
    qint64 Read(char* buffer, qint64 max);

private:
    std::unique_ptr<BoardEvents> m_events;
    const std::atomic<bool>& m_stopping;
    std::chrono::milliseconds m_keepAliveInterval;
    std::chrono::milliseconds m_stopCheckInterval;
    QByteArray m_pending;
    bool m_ended = false;
    std::chrono::steady_clock::time_point m_lastSent;
};

} // namespace mirelo
