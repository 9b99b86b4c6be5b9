/*
 * Turns the settings into a listening libmicrohttpd daemon and passes its callbacks on to an
 * HttpRouter. Start checks the settings, reads the page's files, parses the address and builds the
 * router before the daemon, whose threads may call the router as soon as they run. A request
 * passes through BeginExchange, Access and EndExchange, which share one HttpExchange through the
 * library's per-request context pointer. Stop tells the router first and then ends the daemon, and
 * the destructor relies on it.
 */
#include "server/HttpServer.h"

#include "server/HttpExchange.h"
#include "server/HttpRouter.h"
#include "text/ErrorOut.h"

#include <QFile>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <microhttpd.h>
#include <mutex>
#include <netinet/in.h>

// Outside the namespace, as Qt's resource macro asks: keeps the page's files in a program that links the
// static library.
static void InitWebResources() {
    Q_INIT_RESOURCE(web);
}

namespace mirelo {

// The library's complaints go to the router's log; the last is kept, so that a failed start can tell why.
struct HttpLibraryLog {
    HttpRouter* router = nullptr;
    std::mutex mutex;
    QString last;
};

namespace {

// Runs on whichever library thread has something to say. A message over 511 bytes is cut by
// vsnprintf. The lock covers only the kept line and is released before the router is called, so a
// slow log does not hold up other threads here.
void LogLibrary(void* cls, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    auto* log = static_cast<HttpLibraryLog*>(cls);
    const QString line = QString::fromLocal8Bit(text).trimmed();
    {
        std::lock_guard lock(log->mutex);
        log->last = line;
    }
    if (log->router)
        log->router->Log(u"http: "_qs + line);
}

void* BeginExchange(void*, const char* uri, MHD_Connection*) {
    auto exchange = std::make_unique<HttpExchange>();
    // Copied, because the string belongs to the library. This callback comes before the library
    // parses the request, so the target is still as the client sent it.
    exchange->target = uri ? QByteArray(uri) : QByteArray();
    return exchange.release(); // EndExchange takes it back
}

void EndExchange(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
    std::unique_ptr<HttpExchange> exchange(static_cast<HttpExchange*>(*context));
    *context = nullptr;
    // The router hears of the end while the exchange still exists; it is deleted when this
    // function returns.
    if (exchange)
        static_cast<HttpRouter*>(cls)->Finished(connection, *exchange);
}

MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char* uploadData, size_t* uploadDataSize, void** context) {
    if (!*context)
        *context = new HttpExchange(); // EndExchange deletes it
    return static_cast<HttpRouter*>(cls)->Access(connection, *static_cast<HttpExchange*>(*context), url,
                                                 method, uploadData, uploadDataSize);
}

// The router decodes the path itself, one segment at a time: decoded first, "a%2Fb" would be two.
size_t UnescapeNothing(void*, MHD_Connection*, char* text) {
    return std::strlen(text);
}

std::optional<QByteArray> ReadResource(const QString& name, QString* error) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail(error, u"the page's file %1 is missing from the program"_qs.arg(name));
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

// Blocks until the library's threads have ended, so resetting m_daemon is also the wait for every
// connection.
void HttpServer::DaemonStop::operator()(MHD_Daemon* daemon) const {
    MHD_stop_daemon(daemon);
}

// The log lives on the heap because the library keeps its address for as long as the daemon runs.
// It and the router are declared before m_daemon, so the daemon is destroyed before either of
// them.
HttpServer::HttpServer(HttpSettings settings)
    : m_settings(std::move(settings)), m_log(std::make_unique<HttpLibraryLog>()) {}

HttpServer::~HttpServer() {
    Stop();
}

bool HttpServer::Tls() const {
    return !m_settings.tlsCertificate.isEmpty() && !m_settings.tlsKey.isEmpty();
}

bool HttpServer::Start(QString* error) {
    // Stop leaves m_router in place, so this also refuses a start after a stop. A start that
    // failed leaves both empty and may be tried again.
    if (m_daemon || m_router)
        return Fail(error, u"the server was started already"_qs);
    // For messages only: "::1" with port 8765 reads "[::1]:8765".
    const QString where =
        (m_settings.ipv6 ? u"[%1]:%2"_qs : u"%1:%2"_qs).arg(m_settings.address).arg(m_settings.port);
    // True when exactly one of the two is given. Tls() would take that for plain HTTP, so it has
    // to be refused before Tls() is asked.
    if (m_settings.tlsCertificate.isEmpty() != m_settings.tlsKey.isEmpty())
        return Fail(error, u"HTTPS needs both a certificate and its key"_qs);
    if (!m_settings.loopback && !m_settings.token)
        return Fail(
            error,
            u"%1 is not a loopback address: listening there needs a token (--token-file)"_qs.arg(where));
    if (!m_settings.loopback && !Tls() && !m_settings.insecureHttp)
        return Fail(error,
                    u"%1 is not a loopback address: serve HTTPS there (--tls-cert, --tls-key) or allow "
                    u"plain HTTP with --insecure-http"_qs.arg(where));
    if (Tls() && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES)
        return Fail(error, u"this libmicrohttpd cannot serve HTTPS"_qs);
    if (m_settings.maxConnections < 1)
        return Fail(error, u"the connection limit must be at least 1"_qs);

    InitWebResources();
    struct PageSource {
        const char* path;
        const char* type;
        QString resource;
    };
    const PageSource sources[] = {{"/", "text/html; charset=utf-8", u":/web/index.html"_qs},
                                  {"/app.js", "text/javascript; charset=utf-8", u":/web/app.js"_qs},
                                  {"/app.css", "text/css; charset=utf-8", u":/web/app.css"_qs}};
    // All files are read before anything listens, so a missing one fails the start instead of a
    // later request.
    QList<PageFile> page;
    for (const PageSource& source : sources) {
        const std::optional<QByteArray> bytes = ReadResource(source.resource, error);
        if (!bytes)
            return false;
        page.append({.path = source.path, .contentType = source.type, .bytes = *bytes});
    }

    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const QByteArray address = m_settings.address.toLatin1();
    const sockaddr* bind = nullptr;
    if (m_settings.ipv6) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(m_settings.port);
        if (::inet_pton(AF_INET6, address.constData(), &v6.sin6_addr) == 1)
            bind = reinterpret_cast<const sockaddr*>(&v6);
    } else {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(m_settings.port);
        if (::inet_pton(AF_INET, address.constData(), &v4.sin_addr) == 1)
            bind = reinterpret_cast<const sockaddr*>(&v4);
    }
    const bool loopbackAddress = m_settings.ipv6 ? IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)
                                                 : (ntohl(v4.sin_addr.s_addr) >> 24) == IN_LOOPBACKNET;
    if (bind && m_settings.loopback && !loopbackAddress)
        return Fail(error, u"%1 is not a loopback address"_qs.arg(where));
    if (!bind)
        return Fail(
            error,
            u"%1 is not a numeric IPv%2 address"_qs.arg(m_settings.address).arg(m_settings.ipv6 ? 6 : 4));

    m_router = std::make_unique<HttpRouter>(m_settings, std::move(page),
                                            m_settings.token ? MachineAddresses() : QList<QByteArray>());
    HttpLibraryLog& log = *m_log;
    // Set before the daemon exists, since LogLibrary reads this pointer without the lock.
    log.router = m_router.get();

    unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_ERROR_LOG;
    if (m_settings.ipv6)
        flags |= MHD_USE_IPv6;
    // poll() has no bound on descriptor numbers, select() stops at FD_SETSIZE.
    if (MHD_is_feature_supported(MHD_FEATURE_POLL) == MHD_YES)
        flags |= MHD_USE_POLL;
    // Entries of MHD_OPTION_END end the list at once, so without TLS the array adds no options.
    // With TLS the first two are replaced and the third still ends it.
    MHD_OptionItem tls[] = {
        {MHD_OPTION_END, 0, nullptr}, {MHD_OPTION_END, 0, nullptr}, {MHD_OPTION_END, 0, nullptr}};
    if (Tls()) {
        flags |= MHD_USE_TLS;
        tls[0] = {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(m_settings.tlsCertificate.constData())};
        tls[1] = {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(m_settings.tlsKey.constData())};
    }
    // The check above keeps this at 1 or more, so the cast cannot wrap. With the default header
    // bound the memory below is 2 * 16384 + 16384 = 49152 bytes for each connection.
    const auto limit = static_cast<unsigned int>(m_settings.maxConnections);
    // The library keeps the request line and headers in this much memory, with the answer's headers
    // and its buffers; the router refuses headers over the bound, the library those that do not fit.
    const auto memory = static_cast<size_t>(2 * m_settings.maxHeaderBytes + 16 * 1024);
    // Cleared so that an error left by an earlier call is not reported as the reason for a failed
    // start.
    errno = 0;
    // The options are variadic: the compiler converts nothing to the type the library reads, hence
    // the casts. The bound address takes precedence over the port argument, so the port had to be
    // put into it as well.
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, m_settings.port, nullptr, nullptr, &Access, m_router.get(), MHD_OPTION_EXTERNAL_LOGGER,
        &LogLibrary, &log, MHD_OPTION_SOCK_ADDR, bind, MHD_OPTION_CONNECTION_LIMIT, limit,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, limit, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned int>(m_settings.idleTimeout.count()), MHD_OPTION_CONNECTION_MEMORY_LIMIT, memory,
        MHD_OPTION_URI_LOG_CALLBACK, &BeginExchange, nullptr, MHD_OPTION_NOTIFY_COMPLETED, &EndExchange,
        m_router.get(), MHD_OPTION_UNESCAPE_CALLBACK, &UnescapeNothing, nullptr, MHD_OPTION_STRICT_FOR_CLIENT,
        1, MHD_OPTION_ARRAY, tls, MHD_OPTION_END);
    if (!daemon) {
        // Saved before the lock and the string work below can change it. The library's own line is
        // preferred to it, as it is usually more exact.
        const int why = errno;
        QString reason;
        {
            std::lock_guard lock(log.mutex);
            reason = log.last;
        }
        if (reason.isEmpty() && why != 0)
            reason = QString::fromLocal8Bit(std::strerror(why));
        // Cleared before the router goes, so that the log keeps no dangling pointer.
        log.router = nullptr;
        m_router.reset();
        return Fail(error,
                    u"cannot listen on %1%2"_qs.arg(where, reason.isEmpty() ? QString() : u": "_qs + reason));
    }
    m_daemon.reset(daemon);
    // With port 0 the system chose the port, and only the daemon knows it.
    const union MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_port = info ? info->port : m_settings.port;
    m_router->SetPort(m_port);
    return true;
}

void HttpServer::Stop() {
    // First, so that handlers waiting in the router can return; the reset below waits for their
    // threads.
    if (m_router)
        m_router->BeginStop();
    m_daemon.reset();
}

} // namespace mirelo
