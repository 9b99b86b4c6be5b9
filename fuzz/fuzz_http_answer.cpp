// The fetcher against arbitrary answer bytes from a loopback server: no crash, no hang, and the
// results keep their promises. The first input byte picks the operation, the rest is the answer, sent
// as it stands to every connection and followed by the end of the connection.
#include "net/TMyQQ.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace mirelo;

namespace {

// Answers every connection, one after another, with the current input.
class AnswerServer {
public:
    AnswerServer() {
        std::signal(SIGPIPE, SIG_IGN);
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        m_port = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach(); // lives as long as the fuzzing process
    }

    int port() const { return m_port; }

    void setAnswer(QByteArray answer) {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }

private:
    void serve() {
        for (;;) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                continue;
            QByteArray head;
            char buffer[4096];
            while (!head.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, n);
            }
            QByteArray answer;
            {
                std::lock_guard lock(m_mutex);
                answer = m_answer;
            }
            ::send(client, answer.constData(), static_cast<size_t>(answer.size()), MSG_NOSIGNAL);
            ::shutdown(client, SHUT_WR);
            while (::recv(client, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(client);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::mutex m_mutex;
    QByteArray m_answer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static AnswerServer server;
    if (size < 1)
        return 0;
    const QByteArray answer(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    // A redirect to another host would wait on name lookups; the loopback server is the only host.
    if (answer.contains("://"))
        return 0;
    server.setAnswer(answer);

    TMyQQ fetcher;
    const QString url = u"http://127.0.0.1:%1/start/here?q=1"_qs.arg(server.port());
    switch (data[0] % 3) {
    case 0: {
        const QString text = fetcher.SSLGetS(url);
        // Text comes only from bytes that arrived.
        if (text.size() > answer.size())
            std::abort();
        break;
    }
    case 1: {
        QByteArray body = "stale";
        const bool ok = fetcher.SSLGetM(url, body);
        if (body.size() > answer.size() || (ok && !fetcher.LastError().isEmpty()))
            std::abort();
        break;
    }
    default: {
        // A streamed body: never more than arrived (twice, with the retry), and whole when it succeeds.
        struct Counting : mirelo::BodyTarget {
            bool Begin(const mirelo::AnswerHead&, qint64 offset, qint64, QString*) override {
                if (offset > bytes)
                    std::abort();
                bytes = offset;
                return true;
            }
            bool Write(QByteArrayView chunk, QString*) override {
                bytes += chunk.size();
                return true;
            }
            qint64 bytes = 0;
        } target;
        fetcher.SSLGetF(url, target);
        if (target.bytes > 2 * answer.size())
            std::abort();
        break;
    }
    }
    // Wherever the answers led, the fetcher stayed on the loopback server.
    if (!fetcher.Http.Request.Host.isEmpty() &&
        fetcher.Http.Request.Host != u"127.0.0.1:%1"_qs.arg(server.port()))
        std::abort();
    return 0;
}
