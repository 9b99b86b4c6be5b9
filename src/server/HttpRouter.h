#pragma once

#include "server/HttpSettings.h"
#include "server/RequestGuard.h"
#include "server/SessionStore.h"

#include <QByteArray>
#include <atomic>
#include <memory>
#include <microhttpd.h>

namespace mirelo {

struct HttpExchange;

// One of the page's files, as it is served.
struct PageFile {
    QByteArray path; // "/", "/app.js", "/app.css"
    QByteArray contentType;
    QByteArray bytes;
};

// What the server does with each request once the library has read it: the bounds, the guard, the
// routes and the answers. Called from the library's connection threads, several at once.
class HttpRouter {
public:
    HttpRouter(const HttpSettings& settings, QList<PageFile> page, QList<QByteArray> machineAddresses);

    // The port the library bound; until it is set every Host is refused.
    void SetPort(quint16 port) { m_port.store(port); }
    // From now on event streams end and nothing waits for the board any more.
    void BeginStop() { m_stopping.store(true); }
    bool Tls() const { return m_tls; }

    // `url` as the request gave it (the library leaves escapes alone, UnescapeNothing).
    MHD_Result Access(MHD_Connection* connection, HttpExchange& exchange, const char* url, const char* method,
                      const char* uploadData, size_t* uploadDataSize);
    // The log line of an exchange that ended.
    void Finished(MHD_Connection* connection, const HttpExchange& exchange);
    void Log(const QString& line) const;

private:
    MHD_Result Route(MHD_Connection* connection, HttpExchange& exchange);
    MHD_Result ServeSession(MHD_Connection* connection, HttpExchange& exchange);
    MHD_Result ServeJobList(MHD_Connection* connection, HttpExchange& exchange, const QByteArray& query);
    MHD_Result ServeEvents(MHD_Connection* connection, HttpExchange& exchange);
    MHD_Result ServeFile(MHD_Connection* connection, HttpExchange& exchange, QByteArrayView path);

    const HttpSettings& m_settings;
    QList<PageFile> m_page;
    GuardPolicy m_policy;                     // its port is m_port's
    std::unique_ptr<SessionStore> m_sessions; // none without a token
    bool m_tls;
    std::atomic<quint16> m_port{0};
    std::atomic<bool> m_stopping{false};
};

} // namespace mirelo
