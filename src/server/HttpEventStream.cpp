/*
 * Turns a board subscription into bytes that the caller pulls: Read hands out m_pending, and only
 * when that is empty looks at the stop flag, the end, the keep-alive time and then the next piece,
 * in that order.
 */
#include "server/HttpEventStream.h"

#include "server/BoardApi.h"

#include <algorithm>
#include <cstring>

namespace mirelo {

// `stopping` is kept by reference and must outlive the stream. A stop check interval of 0 becomes
// 1 ms, so that Read does not spin.
HttpEventStream::HttpEventStream(std::unique_ptr<BoardEvents> events, const std::atomic<bool>& stopping,
                                 std::chrono::milliseconds keepAliveInterval,
                                 std::chrono::milliseconds stopCheckInterval)
    : m_events(std::move(events)), m_stopping(stopping), m_keepAliveInterval(keepAliveInterval),
      m_stopCheckInterval(std::max(stopCheckInterval, std::chrono::milliseconds(1))),
      m_pending(':' + QByteArray(PaddingBytes, ' ') + "\n\n"), m_lastSent(std::chrono::steady_clock::now()) {}

HttpEventStream::~HttpEventStream() = default;

qint64 HttpEventStream::Read(char* buffer, qint64 max) {
    using Clock = std::chrono::steady_clock;
    while (m_pending.isEmpty()) {
        if (m_stopping.load())
            return -2;
        if (m_ended)
            return -1;
        const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_lastSent);
        if (quiet >= m_keepAliveInterval) {
            m_pending = ": keep-alive\n\n";
            break;
        }
        // Short waits, so that Stop ends the stream promptly.
        const std::optional<QByteArray> piece =
            m_events->Next(std::min(m_stopCheckInterval, m_keepAliveInterval - quiet));
        if (!piece)
            m_ended = true;
        else
            m_pending = *piece;
    }
    // A piece longer than `max` goes out over several calls: 5000 bytes with a `max` of 4096 give
    // 4096, then 904.
    const qint64 count = std::min<qint64>(max, m_pending.size());
    std::memcpy(buffer, m_pending.constData(), static_cast<size_t>(count));
    m_pending.remove(0, count);
    m_lastSent = Clock::now();
    return count;
}

} // namespace mirelo
