/*
 * Runs the proxy on plain blocking sockets: one thread accepts, and each connection gets a thread
 * of its own that reads the request head, records it, connects to the target and then copies bytes
 * both ways. The constructor listens before it starts the accept thread, so a client can connect
 * as soon as the object exists. m_mutex guards the recorded requests, which tests read while
 * connections are running. Destruction stops accepting first, then wakes the connection threads by
 * shutting their sockets down, and closes descriptors only after every thread is joined.
 */
#include "support/LoopbackProxy.h"

#include <QList>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace mirelo::test {

namespace {

// The limit is checked before each read of up to 4096 bytes, so a head can pass it by at most 4095
// bytes.
constexpr int HeadLimit = 64 * 1024;

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has gone
// into an error return instead of a SIGPIPE that would end the test process. An empty buffer
// succeeds without a call.
bool SendAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

// Connects to a loopback host ("127.0.0.1:port", "[::1]:port", "localhost:port"); -1 for anything else.
int ConnectLoopback(const QByteArray& hostPort) {
    // The last colon separates the port, because "[::1]:443" has colons in its host too: it splits
    // into "[::1]" and 443.
    const qsizetype colon = hostPort.lastIndexOf(':');
    if (colon < 0)
        return -1;
    const QByteArray host = hostPort.left(colon);
    bool ok = false;
    const int port = hostPort.mid(colon + 1).toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        return -1;
    if (host == "127.0.0.1" || host == "localhost") {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        ::close(fd);
        return -1;
    }
    if (host == "[::1]") {
        const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        address.sin6_addr = in6addr_loopback;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        ::close(fd);
    }
    return -1;
}

// Copies bytes both ways until either side ends.
void Relay(int a, int b) {
    char buffer[16384];
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    for (;;) {
        // Thirty seconds without a byte from either side also end the relay.
        if (::poll(fds, 2, 30000) <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            // Hang-ups and errors go to recv as well: it hands out bytes still waiting, then
            // returns 0 or an error, which ends the relay.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !SendAll(fds[1 - i].fd, buffer, n))
                return;
        }
    }
}

// The name must be given in lower case, since only the line's side is lowered. The first match
// wins; a missing header and an empty one both give an empty value.
QByteArray HeaderValue(const QList<QByteArray>& lines, const QByteArray& name) {
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

LoopbackProxy::LoopbackProxy() {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is left at 0, so the system picks a free one and getsockname reports which. Proxies
    // in parallel tests therefore do not collide.
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 64) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the loopback proxy cannot listen");
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

LoopbackProxy::~LoopbackProxy() {
    // Set before the shutdown, so that the accept loop ends on whatever error wakes it, even one
    // it would otherwise retry.
    m_stopping = true;
    ::shutdown(m_listenFd, SHUT_RDWR);
    // Once the acceptor is joined, neither m_clients nor m_threads can grow, so the loops below
    // can walk them without the lock. The lock must not be held over the joins: a connection
    // thread may need it to record its request.
    m_acceptor.join();
    {
        std::lock_guard lock(m_mutex);
        for (const int fd : m_clients)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& thread : m_threads)
        thread.join();
    for (const int fd : m_clients)
        ::close(fd);
    ::close(m_listenFd);
}

QByteArray LoopbackProxy::Url() const {
    return "http://127.0.0.1:" + QByteArray::number(m_port);
}

QList<ProxiedRequest> LoopbackProxy::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackProxy::AcceptLoop() {
    for (;;) {
        const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // An interrupted call or a connection aborted before it was accepted is retried; other
            // errors end the loop.
            if (m_stopping || (errno != EINTR && errno != ECONNABORTED))
                return;
            continue;
        }
        std::lock_guard lock(m_mutex);
        m_clients.push_back(client);
        m_threads.emplace_back([this, client] { Serve(client); });
    }
}

void LoopbackProxy::Serve(int client) {
    Handle(client);
    // The client sees the end at once; the descriptor is closed with the proxy, so no number is reused
    // while the destructor may still shut it down.
    ::shutdown(client, SHUT_RDWR);
}

void LoopbackProxy::Handle(int client) {
    QByteArray head;
    char buffer[4096];
    while (!head.contains("\r\n\r\n") && head.size() < HeadLimit) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        head.append(buffer, n);
    }
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // The last read may have run past the blank line; those bytes belong to the body or the tunnel
    // and must reach the host before anything relayed later.
    const QByteArray rest = head.mid(end + 4);
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // A request line without exactly three parts is dropped, neither recorded nor answered.
    if (requestLine.size() != 3)
        return;
    ProxiedRequest request{requestLine[0], requestLine[1], HeaderValue(lines.mid(1), "proxy-authorization")};
    {
        // Recorded before any reply, so a test that has its answer already finds the request here,
        // refused ones (502, 400) included.
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
    }

    if (request.method == "CONNECT") {
        const int upstream = ConnectLoopback(request.target);
        if (upstream < 0) {
            SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", 47);
            return;
        }
        const QByteArray established = "HTTP/1.1 200 Connection established\r\n\r\n";
        if (SendAll(client, established.constData(), established.size()) &&
            SendAll(upstream, rest.constData(), rest.size()))
            Relay(client, upstream);
        ::close(upstream);
        return;
    }
    // "http://host:port/path": the host gets the path alone and the rest of the head as it came.
    if (!request.target.startsWith("http://")) {
        SendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", 47);
        return;
    }
    const QByteArray afterScheme = request.target.mid(7);
    const qsizetype slash = afterScheme.indexOf('/');
    const QByteArray hostPort = slash < 0 ? afterScheme : afterScheme.left(slash);
    const QByteArray path = slash < 0 ? QByteArray("/") : afterScheme.mid(slash);
    const int upstream = ConnectLoopback(hostPort.contains(':') ? hostPort : hostPort + ":80");
    if (upstream < 0) {
        SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", 47);
        return;
    }
    QByteArray forwarded = request.method + ' ' + path + ' ' + requestLine[2] + "\r\n";
    for (const QByteArray& line : lines.mid(1)) {
        // Headers starting with "proxy-" concern this hop only, so the credentials recorded above
        // do not reach the host.
        if (!line.trimmed().toLower().startsWith("proxy-"))
            forwarded += line.trimmed() + "\r\n";
    }
    forwarded += "\r\n" + rest;
    if (SendAll(upstream, forwarded.constData(), forwarded.size()))
        Relay(client, upstream);
    ::close(upstream);
}

} // namespace mirelo::test
