/*
 * Runs a loopback HTTP/1.1 server on sockets and OpenSSL that plays back prepared answers. The
 * constructor binds, listens and starts an accept thread; that thread gives each connection a
 * thread of its own, which reads request heads, picks an answer for each and carries out its steps
 * until one ends the connection or the server stops. m_mutex guards the answer queue, handler,
 * records, open descriptors and stop flag that these threads share with the test. Stop() sets the
 * flag, wakes whatever is blocked and joins the accept thread before the connection threads.
 */
#include "support/ScriptedServer.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace mirelo::test {

namespace {

// A request head larger than this is not one the fetcher sends; the connection is dropped.
constexpr qsizetype MaxRequestHead = 1024 * 1024;
// Sends are cut into pieces of this size, so the record of what was sent stays close to the truth.
constexpr qsizetype SendPiece = 64 * 1024;

// A code without its own case still gets a phrase, so a test can script any number and the status
// line keeps its three parts.
const char* ReasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Leaves out the empty line that ends a head, so that callers can append further headers such as
// Content-Length.
QByteArray StatusAndHeaders(int status, const QList<QByteArray>& headers) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\n";
    for (const QByteArray& line : headers)
        head += line + "\r\n";
    return head;
}

// Keeps the raw head beside the parsed fields. A request line that does not split into exactly
// three parts leaves method, target and version empty, and a test can still inspect the head.
ReceivedRequest ParseHead(const QByteArray& head, int connection) {
    ReceivedRequest request;
    request.head = head;
    request.connection = connection;
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    if (lines.isEmpty())
        return request;
    const QList<QByteArray> parts = lines.first().split(' ');
    if (parts.size() == 3) {
        request.method = parts[0];
        request.target = parts[1];
        request.version = parts[2];
    }
    // "GET / HTTP/1.1", "Host: x" and the closing empty line split into four pieces, the last two
    // empty; skipping those leaves one header line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].isEmpty())
            request.headerLines.append(lines[i]);
    }
    return request;
}

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// One accepted connection, plain or TLS.
class Stream {
public:
    // Borrows both handles: Serve() frees the SSL and closes the descriptor. A null ssl means
    // plain TCP.
    Stream(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}

    // Bytes read, or 0 when the peer closed or the connection failed.
    qsizetype Read(char* buffer, qsizetype size) {
        if (m_ssl) {
            const int n = SSL_read(m_ssl, buffer, static_cast<int>(size));
            return n > 0 ? n : 0;
        }
        const ssize_t n = ::recv(m_fd, buffer, static_cast<size_t>(size), 0);
        return n > 0 ? n : 0;
    }

    // Loops because one call may take just part of the data. On false, some of the bytes may
    // already have gone out.
    bool Write(const char* data, qsizetype size) {
        while (size > 0) {
            qsizetype n = 0;
            if (m_ssl) {
                const int written = SSL_write(m_ssl, data, static_cast<int>(size));
                n = written > 0 ? written : -1;
            } else {
                n = ::send(m_fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
            }
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }

    // The close_notify has to go out before the sending side is shut, since nothing can be written
    // afterwards. The descriptor itself stays open until Serve() finishes.
    void CloseOrderly() {
        if (m_ssl)
            SSL_shutdown(m_ssl);
        ::shutdown(m_fd, SHUT_WR);
    }

    // Without close_notify: the peer sees the stream end where a cut would end it. OpenSSL must not send
    // the notice when the connection is freed either.
    void CloseAbruptly() {
        if (m_ssl)
            SSL_set_quiet_shutdown(m_ssl, 1);
        ::shutdown(m_fd, SHUT_WR);
    }

private:
    int m_fd;
    SSL* m_ssl;
};

} // namespace

// Keeps the order, spelling and repeats of the names as received, so a test can check all three.
QList<QByteArray> ReceivedRequest::HeaderNames() const {
    QList<QByteArray> names;
    for (const QByteArray& line : headerLines)
        names.append(line.left(line.indexOf(':')));
    return names;
}

QByteArray ReceivedRequest::Header(const QByteArray& name) const {
    for (const QByteArray& line : headerLines) {
        const qsizetype colon = line.indexOf(':');
        if (colon >= 0 && line.left(colon).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

bool ReceivedRequest::HasHeader(const QByteArray& name) const {
    for (const QByteArray& line : headerLines) {
        const qsizetype colon = line.indexOf(':');
        if (colon >= 0 && line.left(colon).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray ResponseHead(int status, const QList<QByteArray>& headers) {
    return StatusAndHeaders(status, headers) + "\r\n";
}

// Head and body form a single Send step. The length is counted from the body, so a Content-Length
// among the given headers would go out as a second one.
Answer Answer::WithBody(int status, const QByteArray& body, const QList<QByteArray>& headers) {
    Answer answer;
    answer.Send(StatusAndHeaders(status, headers) + "Content-Length: " + QByteArray::number(body.size()) +
                "\r\n\r\n" + body);
    return answer;
}

// No empty line is added: the next Send() may continue the headers, and the caller has to supply
// the line that ends them.
Answer Answer::HeadOnly(int status, const QList<QByteArray>& headers) {
    Answer answer;
    answer.Send(StatusAndHeaders(status, headers));
    return answer;
}

// The empty body goes out with "Content-Length: 0", so the client knows the answer is complete and
// can send its next request on the same connection.
Answer Answer::Redirect(const QByteArray& location, int status, const QList<QByteArray>& headers) {
    QList<QByteArray> all = headers;
    all.prepend("Location: " + location);
    return WithBody(status, {}, all);
}

Answer Answer::Endless(int status, const QList<QByteArray>& headers) {
    Answer answer;
    answer.Send(StatusAndHeaders(status, headers + QList<QByteArray>{"Transfer-Encoding: chunked"}) + "\r\n");
    // One piece shared by every step: the script itself stays small.
    const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n";
    // Each chunk carries 0x10000 = 65536 bytes, and 4096 of them make 256 MiB. No zero-sized chunk
    // follows, so the body is never marked as finished.
    for (int i = 0; i < 4096; ++i)
        answer.Send(chunk);
    return answer;
}

Answer Answer::Trickle(int status, const QList<QByteArray>& headers, int bytes, int pauseMs) {
    Answer answer;
    answer.Send(StatusAndHeaders(
                    status, headers + QList<QByteArray>{"Content-Length: " + QByteArray::number(bytes)}) +
                "\r\n");
    // The head goes out at once and each byte after its own pause: 5 bytes at 200 ms take about a
    // second.
    for (int i = 0; i < bytes; ++i)
        answer.Pause(pauseMs).Send("x");
    return answer;
}

Answer& Answer::Send(const QByteArray& bytes) {
    m_steps.push_back({Step::Kind::Send, bytes, 0});
    return *this;
}

Answer& Answer::Pause(int milliseconds) {
    m_steps.push_back({Step::Kind::Pause, {}, milliseconds});
    return *this;
}

// Serve() runs no step that comes after this one or after Drop().
Answer& Answer::Close() {
    m_steps.push_back({Step::Kind::Close, {}, 0});
    return *this;
}

Answer& Answer::Drop() {
    m_steps.push_back({Step::Kind::Drop, {}, 0});
    return *this;
}

Answer& Answer::Hang() {
    m_steps.push_back({Step::Kind::Hang, {}, 0});
    return *this;
}

// Counts heads and chunk framing as well as body bytes, and also Send steps placed after a Close()
// or Drop().
qint64 Answer::Size() const {
    qint64 total = 0;
    for (const Step& step : m_steps)
        total += step.bytes.size();
    return total;
}

// Defined here because the header only declares the OpenSSL type and does not include its headers.
void ScriptedServer::SslCtxFree::operator()(ssl_ctx_st* context) const {
    SSL_CTX_free(context);
}

ScriptedServer::ScriptedServer(ServerOptions options) : m_options(options) {
    // A client that hangs up mid-answer must end the write with an error, not the test program; TLS
    // writes go through OpenSSL's socket BIO, which cannot ask for MSG_NOSIGNAL.
    std::signal(SIGPIPE, SIG_IGN);

    if (m_options.certificate) {
        m_tls.reset(SSL_CTX_new(TLS_server_method()));
        SSL_CTX* context = m_tls.get();
        // OpenSSL takes its own references to the certificate and key, so the context does not
        // depend on the caller's handles afterwards.
        if (!context || SSL_CTX_use_certificate(context, m_options.certificate->certificate.get()) != 1 ||
            SSL_CTX_use_PrivateKey(context, m_options.certificate->key.get()) != 1)
            throw std::runtime_error("server TLS context");
        if (m_options.minTlsVersion && m_options.minTlsVersion < TLS1_2_VERSION) {
            // OpenSSL 3 refuses the old versions' ciphers at its default security level, on the server
            // side too; such a listener must really offer them.
            SSL_CTX_set_security_level(context, 0);
            SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0");
        }
        if (m_options.minTlsVersion)
            SSL_CTX_set_min_proto_version(context, m_options.minTlsVersion);
        if (m_options.maxTlsVersion)
            SSL_CTX_set_max_proto_version(context, m_options.maxTlsVersion);
    }

    // Close-on-exec keeps a child process started by a test from inheriting the socket and holding
    // the port.
    m_listenFd = ::socket(m_options.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (m_options.ipv6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        v6.sin6_port = htons(static_cast<uint16_t>(m_options.port));
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4.sin_port = htons(static_cast<uint16_t>(m_options.port));
        length = sizeof v4;
    }
    // getsockname() overwrites the address with the bound one, which is how a requested port 0
    // turns into the real port read below.
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listenFd, 64) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run when a constructor throws, so the socket has to be closed
        // here.
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        throw std::runtime_error("listening socket");
    }
    m_port = ntohs(m_options.ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                  : reinterpret_cast<sockaddr_in&>(address).sin_port);
    // Started last, so that the thread finds the options, TLS context and listening socket ready.
    m_acceptThread = std::thread(&ScriptedServer::AcceptLoop, this);
}

ScriptedServer::~ScriptedServer() {
    Stop();
}

// All connections draw on one queue, so with parallel requests the answers go to whichever thread
// reaches AnswerFor() first.
void ScriptedServer::Enqueue(Answer answer) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(answer));
}

// The handler is called on connection threads, possibly several at once, so it has to guard any
// state it shares.
void ScriptedServer::SetHandler(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

// Uses the bound port, so the result also holds when the option was 0. An IPv6 address needs its
// brackets in a URL.
QString ScriptedServer::Url(const QString& path) const {
    const QString host = m_options.ipv6 ? u"[::1]"_qs : u"127.0.0.1"_qs;
    return (Tls() ? u"https://"_qs : u"http://"_qs) + host + u':' + QString::number(m_port) + path;
}

std::vector<ReceivedRequest> ScriptedServer::Requests() const {
    std::lock_guard lock(m_mutex);
    std::vector<ReceivedRequest> requests;
    for (const Exchange& exchange : m_exchanges)
        requests.push_back(exchange.request);
    return requests;
}

// Returns a copy, which stays valid while connection threads add records. The sentBytes of an
// answer still under way is a snapshot.
std::vector<Exchange> ScriptedServer::Exchanges() const {
    std::lock_guard lock(m_mutex);
    return m_exchanges;
}

int ScriptedServer::ConnectionCount() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

int ScriptedServer::OpenConnectionCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_openFds.size());
}

int ScriptedServer::FailedHandshakes() const {
    std::lock_guard lock(m_mutex);
    return m_failedHandshakes;
}

void ScriptedServer::Stop() {
    {
        std::lock_guard lock(m_mutex);
        // Makes a second call return at once, such as the destructor's after an explicit Stop().
        if (m_stopping)
            return;
        // Flag and shutdowns share one lock with AcceptLoop(). A new connection is therefore
        // either listed already and shut down here, or its accept sees the flag and closes it.
        m_stopping = true;
        // Wakes the accept() and every blocked read or write.
        ::shutdown(m_listenFd, SHUT_RDWR);
        for (int fd : m_openFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    m_stopped.notify_all();
    // The accept thread adds to m_threads, so it has to end before that vector is walked.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    // Joined without the lock, because each connection thread needs m_mutex to finish and would
    // otherwise deadlock with this one.
    for (std::thread& thread : m_threads)
        thread.join();
    ::close(m_listenFd);
}

void ScriptedServer::AcceptLoop() {
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // Locked after accept4() returns, so that waiting for a client does not block the other
        // threads.
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        if (fd < 0) {
            // These two errors concern a single attempt. Any other ends accepting, while
            // connections already open carry on.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // Listed before its thread starts, so Stop() can reach the descriptor and the thread finds
        // it there to erase. The first connection gets index 0.
        m_openFds.push_back(fd);
        m_threads.emplace_back(&ScriptedServer::Serve, this, fd, m_connections++);
    }
}

// True means the full pause went by. A negative time waits without limit and so can end only in
// false. The predicate also catches a stop that came before the wait began.
bool ScriptedServer::WaitFor(int milliseconds) {
    std::unique_lock lock(m_mutex);
    if (milliseconds < 0) {
        m_stopped.wait(lock, [this] { return m_stopping; });
        return false;
    }
    return !m_stopped.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_stopping; });
}

Answer ScriptedServer::AnswerFor(const ReceivedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty()) {
            Answer answer = std::move(m_queue.front());
            m_queue.pop_front();
            return answer;
        }
        // Copied so that the call below runs unlocked: a slow handler holds up no other
        // connection, and it may itself call methods that lock m_mutex, such as Requests().
        handler = m_handler;
    }
    return handler ? handler(request) : Answer::WithBody(404, "no answer scripted\n");
}

void ScriptedServer::Serve(int fd, int index) {
    std::unique_ptr<SSL, SslFree> ssl;
    // Each way out of Serve() goes through this. The SSL is freed while its descriptor is still
    // open. Erasing and closing under one lock keeps Stop() from shutting down a number the system
    // has already given to another socket.
    auto finish = [&] {
        ssl.reset();
        std::lock_guard lock(m_mutex);
        std::erase(m_openFds, fd);
        ::close(fd);
    };
    // Such a connection counts as open until the server stops, even if the client has hung up.
    if (m_options.silent) {
        WaitFor(-1);
        finish();
        return;
    }
    if (m_tls) {
        ssl.reset(SSL_new(m_tls.get()));
        if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) {
            ERR_clear_error();
            {
                std::lock_guard lock(m_mutex);
                ++m_failedHandshakes;
            }
            finish();
            return;
        }
    }
    Stream stream(fd, ssl.get());
    QByteArray buffer;
    char chunk[16 * 1024];
    // One round per request. Bytes that arrive beyond a head stay in the buffer and begin the next
    // round.
    for (bool open = true; open;) {
        qsizetype end = -1;
        while ((end = buffer.indexOf("\r\n\r\n")) < 0) {
            // An oversized head is treated like a closed connection. The limit is checked before
            // each read, so the buffer can pass it by less than one 16 KiB chunk.
            const qsizetype n = buffer.size() < MaxRequestHead ? stream.Read(chunk, sizeof chunk) : 0;
            if (n == 0) {
                finish();
                return;
            }
            buffer.append(chunk, n);
        }
        ReceivedRequest request = ParseHead(buffer.left(end + 4), index);
        buffer.remove(0, end + 4);
        // Has to come before the request is moved into the record below.
        const Answer answer = AnswerFor(request);
        std::size_t slot = 0;
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the first byte is sent, so a client that has received its answer can
            // already find its request in Requests().
            m_exchanges.push_back({std::move(request), answer.Size(), 0});
            // An index, not a reference, because other connections may grow the vector and move
            // its elements.
            slot = m_exchanges.size() - 1;
        }
        // When the steps run out with the connection still open, the outer loop waits for another
        // request on it.
        for (const Answer::Step& step : answer.Steps()) {
            if (!open)
                break;
            switch (step.kind) {
            case Answer::Step::Kind::Send:
                // A step of 150000 bytes goes out as 65536, 65536 and 18928. A piece is counted
                // after it is written whole, so a failed one adds nothing to sentBytes.
                for (qsizetype at = 0; open && at < step.bytes.size(); at += SendPiece) {
                    const qsizetype piece = std::min(SendPiece, step.bytes.size() - at);
                    open = stream.Write(step.bytes.constData() + at, piece);
                    if (open) {
                        std::lock_guard lock(m_mutex);
                        m_exchanges[slot].sentBytes += piece;
                    }
                }
                break;
            case Answer::Step::Kind::Pause:
                open = WaitFor(step.milliseconds);
                break;
            case Answer::Step::Kind::Close:
                stream.CloseOrderly();
                open = false;
                break;
            case Answer::Step::Kind::Drop:
                stream.CloseAbruptly();
                open = false;
                break;
            case Answer::Step::Kind::Hang:
                // This wait returns false once the server stops, which also ends the connection.
                open = WaitFor(-1);
                break;
            }
        }
    }
    finish();
}

} // namespace mirelo::test
