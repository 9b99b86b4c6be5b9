#pragma once

#include "support/TestCertificates.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A loopback HTTP server for wire tests: it listens on 127.0.0.1 at a free port, plain or TLS, records
// every request head byte for byte and answers from a script — exact bytes, in pieces, with pauses,
// early closes or no answer at all. Each connection runs on its own thread, so a paused answer holds up
// nothing else; the test thread only reads the records.
namespace mirelo::test {

// A request as it arrived.
struct ReceivedRequest {
    QByteArray head; // request line and header lines up to and including the empty line
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QList<QByteArray> headerLines; // "Name: value" as received, in order, without line ends
    int connection = 0;            // which connection (0, 1, ...) it came on

    QList<QByteArray> HeaderNames() const;
    // The first value of a header (name compared ignoring case); empty when absent.
    QByteArray Header(const QByteArray& name) const;
    bool HasHeader(const QByteArray& name) const;
};

// The status line, the header lines and the empty line that ends them: the start of an answer whose body
// the caller writes by hand, whole, cut short or framed wrongly.
QByteArray ResponseHead(int status, const QList<QByteArray>& headers);

// What the server does in answer to one request, step by step.
class Answer {
public:
    struct Step {
        enum class Kind { Send, Pause, Close, Drop, Hang };
        Kind kind;
        QByteArray bytes;
        int milliseconds = 0;
    };

    // Status line, the given header lines, Content-Length and the body.
    static Answer WithBody(int status, const QByteArray& body, const QList<QByteArray>& headers = {});
    // Status line and header lines only (the caller adds framing and body with Send()).
    static Answer HeadOnly(int status, const QList<QByteArray>& headers);
    // A redirect with an empty body.
    static Answer Redirect(const QByteArray& location, int status = 302,
                           const QList<QByteArray>& headers = {});
    // A chunked body that goes on far longer than any bound a client should have (256 MiB).
    static Answer Endless(int status, const QList<QByteArray>& headers = {});
    // A body of `bytes` announced bytes, sent one byte after each pause: never quiet long enough for a
    // client's wait for data to run out.
    static Answer Trickle(int status, const QList<QByteArray>& headers, int bytes, int pauseMs);

    Answer& Send(const QByteArray& bytes);
    Answer& Pause(int milliseconds);
    // An orderly close (with TLS: close_notify first); the connection ends after this answer.
    Answer& Close();
    // The connection ends after this answer without TLS's close_notify (as Close() without TLS), as
    // many servers end a body that has no length.
    Answer& Drop();
    // Nothing more is sent until the server stops.
    Answer& Hang();

    const std::vector<Step>& Steps() const { return m_steps; }
    qint64 Size() const; // bytes of all Send steps

private:
    std::vector<Step> m_steps;
};

struct ServerOptions {
    // With a certificate the server speaks TLS.
    const CertifiedKey* certificate = nullptr;
    int minTlsVersion = 0; // TLS1_1_VERSION, ...; 0: OpenSSL's default
    int maxTlsVersion = 0;
    // Accept connections and then do nothing at all: no handshake, no reading, no answer.
    bool silent = false;
    // Listen on ::1 instead of 127.0.0.1.
    bool ipv6 = false;
    // 0: any free port.
    int port = 0;
};

// One request with what became of its answer.
struct Exchange {
    ReceivedRequest request;
    qint64 answerBytes = 0; // bytes the script had to send
    qint64 sentBytes = 0;   // bytes actually handed to the connection
};

class ScriptedServer {
public:
    using Handler = std::function<Answer(const ReceivedRequest&)>;

    // Throws std::runtime_error when it cannot listen (ipv6 on a machine without it, for one).
    explicit ScriptedServer(ServerOptions options = {});
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // Answers in order of arrival; once they are used up the handler answers, and without one, 404.
    void Enqueue(Answer answer);
    void SetHandler(Handler handler);

    int Port() const { return m_port; }
    bool Tls() const { return m_options.certificate != nullptr; }
    // "http://127.0.0.1:port" + path (https with TLS; [::1] when listening there).
    QString Url(const QString& path = u"/"_qs) const;

    std::vector<ReceivedRequest> Requests() const;
    std::vector<Exchange> Exchanges() const;
    int ConnectionCount() const;     // accepted so far
    int OpenConnectionCount() const; // accepted and not yet ended by either side
    int FailedHandshakes() const;

    // Ends every connection and waits for their threads; the records stay readable.
    void Stop();

private:
    struct Connection;
    void AcceptLoop();
    void Serve(int fd, int index);
    Answer AnswerFor(const ReceivedRequest& request);
    // Sleeps, but returns early (false) when the server stops.
    bool WaitFor(int milliseconds);

    ServerOptions m_options;
    int m_listenFd = -1;
    int m_port = 0;
    struct SslCtxFree {
        void operator()(struct ssl_ctx_st* context) const;
    };
    std::unique_ptr<struct ssl_ctx_st, SslCtxFree> m_tls;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::deque<Answer> m_queue;
    Handler m_handler;
    std::vector<Exchange> m_exchanges;
    std::vector<int> m_openFds;
    int m_connections = 0;
    int m_failedHandshakes = 0;
    std::vector<std::thread> m_threads; // connection threads
    std::thread m_acceptThread;
};

} // namespace mirelo::test
