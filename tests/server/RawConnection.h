#pragma once

#include <QByteArray>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

// A bare TCP connection to the server under test, for requests no HTTP client would send.
namespace mirelo::test {

class RawConnection {
public:
    explicit RawConnection(quint16 port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Only a safety net against a server that never answers: no test waits this long when it passes.
        timeval wait{.tv_sec = 60, .tv_usec = 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(m_fd); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connected() const { return m_connected; }

    // Sends all of `bytes`; false once the server has closed.
    bool Send(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t step = ::send(m_fd, bytes.constData() + sent,
                                        static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
            if (step <= 0)
                return false;
            sent += step;
        }
        return true;
    }

    // Everything the server sends until it closes the connection (or the safety net gives up).
    QByteArray ReadToEnd() {
        QByteArray received;
        char buffer[4096];
        for (;;) {
            const ssize_t step = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (step <= 0) {
                m_closed = step == 0 || errno == ECONNRESET;
                break;
            }
            received.append(buffer, step);
        }
        return received;
    }

    // Whether ReadToEnd ended because the server closed the connection, not because the safety net gave up.
    bool ClosedByServer() const { return m_closed; }

    // What the server has sent so far, waiting for its first bytes.
    QByteArray ReadOnce() {
        char buffer[65536];
        const ssize_t step = ::recv(m_fd, buffer, sizeof buffer, 0);
        return step > 0 ? QByteArray(buffer, step) : QByteArray();
    }

private:
    int m_fd;
    bool m_connected = false;
    bool m_closed = false;
};

} // namespace mirelo::test
