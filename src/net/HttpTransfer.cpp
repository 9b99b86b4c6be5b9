#include "net/HttpTransfer.h"

#include "net/CurlGlobal.h"
#include "net/TransportError.h"
#include "net/TrustStore.h"
#include "text/TextRules.h"

#include <chrono>
#include <limits>
#include <new>
#include <sys/socket.h>

namespace mirelo {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Bytes libcurl hands over per read. Larger than its 16 KiB default: a download of hundreds of
// megabytes then costs far fewer callbacks, and the buffer is one per call.
constexpr long ReceiveBufferBytes = 256 * 1024;

// An answer's status line and headers together may not exceed this. libcurl refuses a single line
// beyond 100 KiB and a whole head beyond 300 KiB; our own, lower cap makes every oversized head fail
// the same way, whichever of the two it breaks.
constexpr qint64 MaxHeadBytes = 256 * 1024;

bool SameName(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "HTTP/1.1 204 No Content" → 204; 0 when no three-digit status follows the version.
int StatusOf(QByteArrayView line) {
    const qsizetype space = line.indexOf(' ');
    if (space < 0 || line.size() < space + 4)
        return 0;
    return static_cast<int>(ParseDecimal(line.sliced(space + 1, 3), 999).value_or(0));
}

QString Seconds(std::chrono::milliseconds span) {
    return QString::number(static_cast<double>(span.count()) / 1000.0) + u" s"_qs;
}

// -1 when the value is no length. Digits as RFC 9110 writes them, and one sign as C's and Qt's number
// reads take it: "+5" is 5, and "-0" is 0 like any other spelling of zero.
qint64 ContentLengthOf(QByteArrayView value) {
    const bool negative = value.startsWith('-');
    const QByteArrayView digits = negative || value.startsWith('+') ? value.sliced(1) : value;
    const std::optional<qint64> length = ParseDecimal(digits, std::numeric_limits<qint64>::max());
    return length && !(negative && *length != 0) ? *length : -1;
}

} // namespace

// The state of one request while libcurl runs it; the callbacks reach it through their user pointer.
struct HttpTransfer::RunState {
    enum class Abort {
        None,
        Stop,
        Refuse,
        Informational,
        Timeout,
        Deadline,
        TooSlow,
        DroppedEnough,
        BodyRefused,
        Cancel,
        HeadTooLarge,
        NoMemory,
        Internal
    };

    RunState(HttpTransfer& owner, const StepHooks& stepHooks) : transfer(owner), hooks(stepHooks) {}

    HttpTransfer& transfer;
    const StepHooks& hooks;

    AnswerHead head;
    bool headDone = false;
    HeadVerdict verdict = HeadVerdict::DropBody;
    bool connected = false;
    SteadyClock::time_point lastData = SteadyClock::now();
    qint64 received = 0;  // body bytes, kept or dropped
    qint64 headBytes = 0; // of the answers so far, 100 Continue included
    Abort abort = Abort::None;
    QString refusal; // onBody's reason, with Abort::BodyRefused
    // Every address libcurl is about to connect to is judged by the guard; off through a proxy.
    bool guardSockets = false;
    QString addressRefusal;    // why the guard refused the last address it refused
    bool socketOpened = false; // for an address the guard let through

    // One header line of the answer, status lines and the empty line that ends a block included.
    bool HeaderLine(QByteArrayView line);
    void EndOfHead();
};

bool HttpTransfer::RunState::HeaderLine(QByteArrayView line) {
    if (headDone)
        return true; // trailers after a chunked body carry nothing the fetcher uses
    headBytes += line.size();
    if (headBytes > MaxHeadBytes) {
        abort = Abort::HeadTooLarge;
        return false;
    }
    if (line.startsWith("HTTP/")) {
        head = AnswerHead{};
        head.status = StatusOf(line);
        return true;
    }
    if (line == "\r\n" || line == "\n") {
        if (head.status >= 100 && head.status < 200) {
            // 100 Continue is passed over; any other informational answer is not one the fetcher can
            // act on.
            if (head.status == 100) {
                head = AnswerHead{};
                return true;
            }
            abort = Abort::Informational;
            return false;
        }
        EndOfHead();
        return abort == Abort::None;
    }
    if (line.startsWith(' ') || line.startsWith('\t'))
        return true; // a folded continuation; none of the headers read here is folded in practice
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return true;
    // Qt's trimmed() takes C's six white-space bytes, the line's CR LF among them; the values are kept
    // as they are then.
    const QByteArrayView name = line.first(colon).trimmed();
    const QByteArrayView value = line.sliced(colon + 1).trimmed();
    if (SameName(name, "Set-Cookie")) {
        // Stored before the status is looked at, so a failing or redirecting answer sets its cookies too.
        if (hooks.onSetCookie)
            hooks.onSetCookie(value.toByteArray());
    } else if (SameName(name, "Location")) {
        if (head.location.isEmpty())
            head.location = value.toByteArray();
    } else if (SameName(name, "Content-Type")) {
        if (head.contentType.isEmpty())
            head.contentType = value.toByteArray();
    } else if (SameName(name, "Content-Length")) {
        if (head.contentLength < 0)
            head.contentLength = ContentLengthOf(value);
    } else if (SameName(name, "Transfer-Encoding")) {
        head.chunked = head.chunked || value.toByteArray().toLower().contains("chunked");
    } else if (SameName(name, "Accept-Ranges")) {
        head.acceptsByteRanges = head.acceptsByteRanges || value.compare("bytes", Qt::CaseInsensitive) == 0;
    } else if (SameName(name, "ETag")) {
        if (head.etag.isEmpty())
            head.etag = value.toByteArray();
    } else if (SameName(name, "Last-Modified")) {
        if (head.lastModified.isEmpty())
            head.lastModified = value.toByteArray();
    } else if (SameName(name, "Date")) {
        if (head.date.isEmpty())
            head.date = value.toByteArray();
    } else if (SameName(name, "Content-Range")) {
        if (head.contentRange.isEmpty())
            head.contentRange = value.toByteArray();
    } else if (SameName(name, "Retry-After")) {
        if (head.retryAfter.isEmpty())
            head.retryAfter = value.toByteArray();
    }
    return true;
}

void HttpTransfer::RunState::EndOfHead() {
    headDone = true;
    verdict = hooks.onHead ? hooks.onHead(head) : HeadVerdict::ReadBody;
    switch (verdict) {
    case HeadVerdict::Stop:
        abort = Abort::Stop;
        return;
    case HeadVerdict::Refuse:
        abort = Abort::Refuse;
        return;
    case HeadVerdict::DropBody:
    case HeadVerdict::ReadBody:
        return;
    }
}

size_t HttpTransfer::OnHeaderLine(char* data, size_t size, size_t count, void* userData) {
    auto& run = *static_cast<RunState*>(userData);
    const size_t bytes = size * count;
    run.lastData = SteadyClock::now();
    run.transfer.m_receivedBytes += static_cast<qint64>(bytes);
    try {
        return run.HeaderLine(QByteArrayView(data, static_cast<qsizetype>(bytes))) ? bytes : 0;
    } catch (const std::bad_alloc&) {
        run.abort = RunState::Abort::NoMemory;
    } catch (...) {
        run.abort = RunState::Abort::Internal;
    }
    return 0;
}

size_t HttpTransfer::OnBodyData(char* data, size_t size, size_t count, void* userData) {
    auto& run = *static_cast<RunState*>(userData);
    const size_t bytes = size * count;
    run.lastData = SteadyClock::now();
    run.received += static_cast<qint64>(bytes);
    run.transfer.m_receivedBytes += static_cast<qint64>(bytes);
    if (!run.headDone)
        return bytes;
    if (run.verdict != HeadVerdict::ReadBody) {
        if (run.received <= run.transfer.m_settings.maxDroppedBodyBytes)
            return bytes;
        run.abort = RunState::Abort::DroppedEnough;
        return 0;
    }
    try {
        if (run.hooks.onBody) {
            if (!run.hooks.onBody(QByteArrayView(data, static_cast<qsizetype>(bytes)), &run.refusal)) {
                run.abort = RunState::Abort::BodyRefused;
                return 0;
            }
        }
        if (run.hooks.onProgress)
            run.hooks.onProgress(run.received, run.head.contentLength);
        return bytes;
    } catch (const std::bad_alloc&) {
        run.abort = RunState::Abort::NoMemory;
    } catch (...) {
        run.abort = RunState::Abort::Internal;
    }
    return 0;
}

int HttpTransfer::OnProgressTick(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& run = *static_cast<RunState*>(userData);
    HttpTransfer& transfer = run.transfer;
    const TransferSettings& settings = transfer.m_settings;
    if (transfer.Cancelled()) {
        run.abort = RunState::Abort::Cancel;
        return 1;
    }
    // While a kept body stalls, its observer still hears the same numbers about once a second.
    if (run.headDone && run.verdict == HeadVerdict::ReadBody && run.hooks.onProgress) {
        try {
            run.hooks.onProgress(run.received, run.head.contentLength);
        } catch (...) {
            run.abort = RunState::Abort::Internal;
            return 1;
        }
    }
    // libcurl has no timeout per wait, so the gap since the last byte is measured here. libcurl calls
    // this at least about once a second while nothing arrives.
    const SteadyClock::time_point now = SteadyClock::now();
    if (run.connected && now - run.lastData > std::chrono::milliseconds(settings.readTimeoutMs)) {
        run.abort = RunState::Abort::Timeout;
        return 1;
    }
    // A server that sends a byte now and then never trips the wait above; these bounds catch it.
    if (settings.overallLimit.count() > 0 && now >= transfer.m_deadline) {
        run.abort = RunState::Abort::Deadline;
        return 1;
    }
    if (settings.lowSpeedBytes > 0 && now - transfer.m_windowStart >= settings.lowSpeedWindow) {
        if (transfer.m_receivedBytes - transfer.m_windowStartBytes < settings.lowSpeedBytes) {
            run.abort = RunState::Abort::TooSlow;
            return 1;
        }
        transfer.m_windowStart = now;
        transfer.m_windowStartBytes = transfer.m_receivedBytes;
    }
    return 0;
}

int HttpTransfer::OnBeforeRequest(void* userData, char*, char*, int, int) {
    // The connection (and its handshake) is made, or an open one is used again: from here on every
    // wait is a wait for the server's data.
    auto& run = *static_cast<RunState*>(userData);
    run.connected = true;
    run.lastData = SteadyClock::now();
    return CURL_PREREQFUNC_OK;
}

curl_socket_t HttpTransfer::OnOpenSocket(void* userData, curlsocktype purpose, curl_sockaddr* address) {
    auto& run = *static_cast<RunState*>(userData);
    if (run.guardSockets && purpose == CURLSOCKTYPE_IPCXN) {
        // Judged here, on the address the connection would go to, not on the name: a name that resolves
        // (or is made to resolve, later) to this machine or its networks is refused all the same.
        try {
            const QString refusal =
                ConnectRefusal(&address->addr, address->addrlen, run.transfer.m_settings.guard.classify);
            if (!refusal.isEmpty()) {
                run.addressRefusal = refusal;
                return CURL_SOCKET_BAD; // libcurl goes on to the next address of the host, if any
            }
        } catch (const std::bad_alloc&) {
            run.abort = RunState::Abort::NoMemory;
            return CURL_SOCKET_BAD;
        } catch (...) {
            run.abort = RunState::Abort::Internal;
            return CURL_SOCKET_BAD;
        }
    }
    // libcurl's own way of opening it, but kept from programs this one starts.
    const curl_socket_t socket =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    run.socketOpened = run.socketOpened || socket != CURL_SOCKET_BAD;
    return socket;
}

HttpTransfer::HttpTransfer(TransferSettings settings)
    : m_settings(std::move(settings)), m_deadline(SteadyClock::now() + m_settings.overallLimit),
      m_windowStart(SteadyClock::now()) {
    if (!EnsureCurlGlobal())
        return;
    m_easy.reset(curl_easy_init());
    if (m_easy)
        ApplyFixedOptions();
}

HttpTransfer::~HttpTransfer() = default;

void HttpTransfer::ApplyFixedOptions() {
    CURL* easy = m_easy.get();
    // Fetchers run on worker threads; libcurl must not use signals for its timeouts there.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, m_settings.connectTimeoutMs);
    if (m_settings.maxReceiveBytesPerSecond > 0)
        curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE,
                         static_cast<curl_off_t>(m_settings.maxReceiveBytesPerSecond));
    // Redirects are followed by the fetcher itself, one request per step.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Each request names its proxy or an empty one (see Run); libcurl never reads http_proxy and the like
    // itself, and NO_PROXY has been applied by then.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    // A proxy's answer to CONNECT is no answer of the host's: only the host's head reaches OnHeaderLine.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Bodies are returned as they arrive; only the chunked framing is taken off.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_TRANSFER_DECODING, 1L);
    curl_easy_setopt(easy, CURLOPT_NETRC, long{CURL_NETRC_IGNORED});
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    // TLS 1.2 is the oldest version offered; newer ones are welcome.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2});
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (m_settings.trust)
        m_settings.trust->ApplyTo(easy);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, ReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeaderLine);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBodyData);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::OnProgressTick);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &HttpTransfer::OnBeforeRequest);
    if (m_settings.guard.publicAddressesOnly)
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &HttpTransfer::OnOpenSocket);
}

bool HttpTransfer::Cancelled() const {
    return m_settings.cancel && m_settings.cancel->load();
}

StepOutcome HttpTransfer::Run(const StepRequest& request, const StepHooks& hooks) {
    StepOutcome outcome;
    if (!m_easy) {
        outcome.reason = DescribeTransportFailure({CURLE_FAILED_INIT, request.hostForMessages, 0, {}});
        return outcome;
    }
    CurlHeaderList headers;
    for (const QByteArray& line : request.headers) {
        if (!headers.Append(line.constData())) {
            outcome.reason = DescribeTransportFailure({CURLE_OUT_OF_MEMORY, request.hostForMessages, 0, {}});
            return outcome;
        }
    }

    RunState run(*this, hooks);
    CURL* easy = m_easy.get();
    // HTTPS goes through an HTTP proxy in a CONNECT tunnel, and the certificate is checked against the
    // host as without one; a plain-http request to an HTTP proxy names the whole address, as proxies need.
    const QString proxy = m_settings.proxy.For(request.https, request.hostForMessages);
    if (m_settings.guard.publicAddressesOnly) {
        // libcurl cannot tell the proxy's socket from a host's, and through a proxy the proxy is the only
        // one connected to: it is exempt. What the proxy connects to is its business, but a host written
        // as a refused address is refused here, before the proxy hears of it.
        run.guardSockets = proxy.isEmpty();
        if (!proxy.isEmpty()) {
            const QString refusal =
                HostRefusal(request.hostForMessages, request.port, m_settings.guard.classify);
            if (!refusal.isEmpty()) {
                outcome.addressRefused = true;
                outcome.reason = refusal;
                return outcome;
            }
        }
    }
    QByteArray target = request.target;
    if (!proxy.isEmpty() && !request.https && ProxyTakesAbsoluteTargets(proxy))
        target = request.connectUrl.chopped(1) + request.target;
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.toUtf8().constData());
    curl_easy_setopt(easy, CURLOPT_URL, request.connectUrl.constData());
    curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, target.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.Get());
    curl_easy_setopt(easy, CURLOPT_IPRESOLVE,
                     request.ipv4Only ? long{CURL_IPRESOLVE_V4} : long{CURL_IPRESOLVE_WHATEVER});
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &run);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &run);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &run);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &run);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &run);
    m_errorText[0] = '\0';

    const CURLcode code = curl_easy_perform(easy);

    // The list dies with this function; libcurl must not keep pointing at it.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    outcome.head = run.head;
    outcome.bodyBytes = run.received;

    const bool endedAmongHeaders =
        !run.headDone && run.abort == RunState::Abort::None && run.head.status != 0 &&
        (code == CURLE_OK || code == CURLE_PARTIAL_FILE || code == CURLE_GOT_NOTHING);
    if (endedAmongHeaders) {
        // The connection ended among the headers: they end there, and so does the body.
        if (run.head.status < 200)
            run.abort = RunState::Abort::Informational;
        else
            run.EndOfHead();
    }

    switch (run.abort) {
    case RunState::Abort::Stop:
        outcome.kind = StepOutcome::Kind::Stopped;
        return outcome;
    case RunState::Abort::Refuse:
    case RunState::Abort::Informational:
        outcome.kind = StepOutcome::Kind::Refused;
        return outcome;
    case RunState::Abort::Timeout:
        outcome.reason = u"timed out waiting for data from %1"_qs.arg(request.hostForMessages);
        return outcome;
    case RunState::Abort::Deadline:
        outcome.reason = u"%1 took longer than %2 in all"_qs.arg(request.hostForMessages,
                                                                 Seconds(m_settings.overallLimit));
        return outcome;
    case RunState::Abort::TooSlow:
        outcome.reason = u"%1 sent less than %2 bytes in %3"_qs.arg(request.hostForMessages)
                             .arg(m_settings.lowSpeedBytes)
                             .arg(Seconds(m_settings.lowSpeedWindow));
        return outcome;
    case RunState::Abort::DroppedEnough:
        // libcurl closes a connection whose answer was not read to its end, so nothing of the rest of
        // this body can reach a later request.
        outcome.kind = StepOutcome::Kind::Complete;
        return outcome;
    case RunState::Abort::BodyRefused:
        outcome.bodyRefused = true;
        outcome.reason = run.refusal;
        return outcome;
    case RunState::Abort::Cancel:
        outcome.reason = u"cancelled"_qs;
        return outcome;
    case RunState::Abort::HeadTooLarge:
        outcome.reason = u"answer headers too large"_qs;
        return outcome;
    case RunState::Abort::NoMemory:
        outcome.reason = u"out of memory"_qs;
        return outcome;
    case RunState::Abort::Internal:
        outcome.reason = u"internal error"_qs;
        return outcome;
    case RunState::Abort::None:
        break;
    }

    const bool announcedMore = run.head.contentLength > run.received;
    if (run.headDone && (code == CURLE_PARTIAL_FILE || (endedAmongHeaders && announcedMore))) {
        outcome.cutShort = true;
        outcome.reason =
            run.head.contentLength >= 0
                ? u"body cut off at %1 of %2 bytes"_qs.arg(run.received).arg(run.head.contentLength)
                : u"body cut off after %1 bytes, before its last chunk"_qs.arg(run.received);
        return outcome;
    }
    if (run.headDone && (code == CURLE_OK || endedAmongHeaders)) {
        outcome.kind = StepOutcome::Kind::Complete;
        return outcome;
    }
    if (!run.addressRefusal.isEmpty() && !run.socketOpened) {
        // The guard refused every address of the host: that is the reason, whatever libcurl made of the
        // sockets it did not get.
        outcome.addressRefused = true;
        outcome.reason = run.addressRefusal;
        return outcome;
    }
    if (code == CURLE_OUT_OF_MEMORY && !run.headDone) {
        // libcurl's way of refusing a header line or head beyond its limits.
        outcome.reason = u"answer headers too large"_qs;
        return outcome;
    }
    long verifyResult = 0;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    // A proxy that cannot be reached is named instead of the host, without its user name or password;
    // any other failure through a proxy names it after the reason.
    const bool proxyUnreachable =
        !proxy.isEmpty() && (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY);
    const QString shownProxy = u"the proxy %1"_qs.arg(ProxyForMessages(proxy));
    outcome.reason = DescribeTransportFailure(
        {code == CURLE_OK ? CURLE_GOT_NOTHING
                          : (code == CURLE_COULDNT_RESOLVE_PROXY ? CURLE_COULDNT_RESOLVE_HOST : code),
         proxyUnreachable ? shownProxy : request.hostForMessages, verifyResult,
         QString::fromUtf8(m_errorText)});
    if (!proxy.isEmpty() && !proxyUnreachable)
        outcome.reason += u" (through %1)"_qs.arg(shownProxy);
    return outcome;
}

} // namespace mirelo
