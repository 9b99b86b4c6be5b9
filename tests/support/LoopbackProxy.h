#pragma once

#include <QByteArray>
#include <QList>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// An HTTP proxy on 127.0.0.1 for tests: CONNECT opens a tunnel, a request with an absolute-form target is
// passed on to its host with the path alone; both only to loopback hosts. It records the first request
// line of every connection it accepts, so a test sees what went through it and in which form.
namespace mirelo::test {

struct ProxiedRequest {
    QByteArray method;             // "CONNECT", "GET"
    QByteArray target;             // as the client sent it: "127.0.0.1:443", "http://127.0.0.1:8080/a"
    QByteArray proxyAuthorization; // the Proxy-Authorization header's value, if any
};

class LoopbackProxy {
public:
    LoopbackProxy();
    ~LoopbackProxy();
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:port"
    QByteArray Url() const;
    QList<ProxiedRequest> Requests() const;

private:
    void AcceptLoop();
    void Serve(int client);
    void Handle(int client);

    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    QList<ProxiedRequest> m_requests;
    std::vector<int> m_clients; // open client connections, shut down when the proxy stops
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace mirelo::test
