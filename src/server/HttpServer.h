#pragma once

#include "server/HttpSettings.h"

#include <QString>
#include <memory>

struct MHD_Daemon;

namespace mirelo {

class HttpRouter;
struct HttpLibraryLog;

// mirelo-server's HTTP side: the listening daemon (libmicrohttpd, one thread per connection, so that an
// event stream or a resolve may wait without holding up anyone else), its bounds and TLS. What it does
// with a request is HttpRouter's.
class HttpServer {
public:
    explicit HttpServer(HttpSettings settings);
    ~HttpServer(); // Stop()
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Starts listening. False, and why in `error`, when the settings are unsafe (off loopback without a
    // token, or without TLS unless insecureHttp), when the page is missing or the address cannot be
    // listened on.
    bool Start(QString* error = nullptr);
    // The port listened on (the one the system chose for port 0); 0 before Start.
    quint16 Port() const { return m_port; }
    // Whether it serves HTTPS.
    bool Tls() const;
    // Ends every connection, the event streams within their stop check interval, and waits for the
    // connection threads. Start may not be called again.
    void Stop();

private:
    struct DaemonStop {
        void operator()(MHD_Daemon* daemon) const;
    };

    HttpSettings m_settings;
    std::unique_ptr<HttpLibraryLog> m_log;
    std::unique_ptr<HttpRouter> m_router;
    std::unique_ptr<MHD_Daemon, DaemonStop> m_daemon;
    quint16 m_port = 0;
};

} // namespace mirelo
