/*
 * Checks a request, picks its route and answers it through libmicrohttpd. Access is called
 * repeatedly for one request: the first call records and checks the head, later ones gather the
 * body in the HttpExchange, and the call that brings no more bytes goes on to Route, which matches
 * the path and turns to a Serve method or the board. Answers go out through Send, which adds the
 * common headers and notes the status that Finished logs. Page, policy and settings are only read
 * after construction, so the connection threads share them without a lock; port and stop flag are
 * atomics.
 */
#include "server/HttpRouter.h"

#include "media/MediaFormat.h"
#include "save/OutputFolder.h"
#include "server/BoardApi.h"
#include "server/FileAnswer.h"
#include "server/HttpEventStream.h"
#include "server/HttpExchange.h"
#include "server/RequestTarget.h"
#include "text/TextRules.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <limits>
#include <sys/stat.h>

namespace mirelo {

namespace {

// Scripts and styles must come as files from this server: without 'unsafe-inline' a browser
// refuses inline ones. Images may also be data: URLs.
constexpr char ContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; media-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
constexpr char JsonType[] = "application/json; charset=utf-8";
constexpr qint64 DefaultListLimit = 50;
constexpr qint64 MaxListLimit = 500;
// The longest path a log line quotes.
constexpr qsizetype LoggedPathLength = 200;

// Gives up only this side's reference. A queued response is held by the library until it has been
// sent, so a Response may go as soon as Send returns.
struct ResponseFree {
    void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using Response = std::unique_ptr<MHD_Response, ResponseFree>;

// The library copies the bytes at once, so a temporary may be passed. The cast only fits its
// signature; nothing is written through the pointer.
Response BufferResponse(const QByteArray& bytes) {
    return Response(MHD_create_response_from_buffer(
        static_cast<size_t>(bytes.size()), const_cast<char*>(bytes.constData()), MHD_RESPMEM_MUST_COPY));
}

void AddHeader(MHD_Response* response, const char* name, const QByteArray& value) {
    MHD_add_response_header(response, name, value.constData());
}

// Queues `response` with the headers every answer carries and notes its status for the log.
MHD_Result Send(MHD_Connection* connection, HttpExchange& exchange, int status, Response response) {
    // MHD_NO makes the library close the connection without an answer. Callers lean on this check:
    // they skip their own headers for a null response and pass it on.
    if (!response)
        return MHD_NO;
    AddHeader(response.get(), "X-Content-Type-Options", "nosniff");
    AddHeader(response.get(), "Referrer-Policy", "no-referrer");
    AddHeader(response.get(), "Content-Security-Policy", ContentSecurityPolicy);
    exchange.status = status;
    return MHD_queue_response(connection, static_cast<unsigned int>(status), response.get());
}

// Null when the library could not make the response, so callers test it before adding headers.
// With no-store, job data and errors are not kept in caches.
Response JsonResponse(const QByteArray& body) {
    Response response = BufferResponse(body);
    if (response) {
        AddHeader(response.get(), "Content-Type", JsonType);
        AddHeader(response.get(), "Cache-Control", "no-store");
    }
    return response;
}

QByteArray ErrorBody(const QString& reason, bool askToken = false) {
    // With `askToken` the body is {"auth":"token","error":"…"}, the keys sorted as QJsonObject
    // keeps them; without it, `error` stands alone.
    QJsonObject object{{u"error"_qs, reason}};
    if (askToken)
        object.insert(u"auth"_qs, u"token"_qs);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

MHD_Result SendError(MHD_Connection* connection, HttpExchange& exchange, int status, const QString& reason,
                     bool askToken = false) {
    Response response = JsonResponse(ErrorBody(reason, askToken));
    // Bearer, not Basic: a browser shows no password dialog of its own, the page asks.
    if (response && askToken)
        AddHeader(response.get(), "WWW-Authenticate", "Bearer realm=\"mirelo\"");
    return Send(connection, exchange, status, std::move(response));
}

// The board chooses status and body. A wait of 0 seconds is still sent, since the test is whether
// there is a value, not whether it is above zero.
MHD_Result SendBoard(MHD_Connection* connection, HttpExchange& exchange, const BoardAnswer& answer) {
    Response response = JsonResponse(answer.body);
    if (response && answer.retryAfterSeconds)
        AddHeader(response.get(), "Retry-After", QByteArray::number(*answer.retryAfterSeconds));
    return Send(connection, exchange, answer.status, std::move(response));
}

// `allow` serves twice: quoted in the error text and as the Allow header, which HTTP requires with
// a 405.
MHD_Result SendNotAllowed(MHD_Connection* connection, HttpExchange& exchange, const char* allow) {
    Response response = JsonResponse(ErrorBody(u"this path takes only %1"_qs.arg(QLatin1StringView(allow))));
    if (response)
        AddHeader(response.get(), "Allow", allow);
    return Send(connection, exchange, 405, std::move(response));
}

// Called by the library once per pair, for query arguments and for headers alike; MHD_YES asks for
// the next one. An argument without '=' has a null value and stays a null QByteArray, which Access
// tells from an empty one.
MHD_Result Headers(void* list, MHD_ValueKind, const char* key, size_t keySize, const char* value,
                   size_t valueSize) {
    static_cast<QList<std::pair<QByteArray, QByteArray>>*>(list)->append(
        {QByteArray(key, static_cast<qsizetype>(keySize)),
         value ? QByteArray(value, static_cast<qsizetype>(valueSize)) : QByteArray()});
    return MHD_YES;
}

// Keeps a header that did not come (no value) apart from one that came empty.
std::optional<QByteArray> HeaderValue(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    if (!value)
        return std::nullopt;
    return QByteArray(value);
}

// The position is ignored, as the stream only moves forward. Read's -1 and -2 pass through
// unchanged: they are the library's own codes for a regular end and for an end with an error. One
// call is given at most 1 MiB of room.
ssize_t ReadEvents(void* stream, uint64_t, char* buffer, size_t max) {
    return static_cast<ssize_t>(static_cast<HttpEventStream*>(stream)->Read(
        buffer, static_cast<qint64>(std::min<size_t>(max, 1 << 20))));
}

// The library calls this when the response is destroyed, also after a client has gone; deleting
// the stream deletes its board subscription too.
void FreeEvents(void* stream) {
    delete static_cast<HttpEventStream*>(stream);
}

// A path for a log line: nothing decoded, every byte outside visible ASCII escaped, cut short.
QString LoggedPath(const QByteArray& path) {
    // A space becomes %20 and a line feed %0A, so a path can neither add a field to the log line
    // nor start a new one. A '%' is visible ASCII and stays, so an escape in the request reads as
    // it was sent. The cut counts bytes before escaping: 200 of them can give 600 characters.
    QString logged;
    for (const char c : path.left(LoggedPathLength)) {
        const auto byte = static_cast<unsigned char>(c);
        logged += byte > 0x20 && byte < 0x7f
                      ? QString(QLatin1Char(c))
                      : u"%"_qs + QString::number(byte, 16).toUpper().rightJustified(2, u'0');
    }
    if (path.size() > LoggedPathLength)
        logged += u"…"_qs;
    return logged;
}

} // namespace

// `settings` is kept by reference and must outlive the router. TLS counts as on only with both
// certificate and key.
HttpRouter::HttpRouter(const HttpSettings& settings, QList<PageFile> page, QList<QByteArray> machineAddresses)
    : m_settings(settings), m_page(std::move(page)),
      m_tls(!settings.tlsCertificate.isEmpty() && !settings.tlsKey.isEmpty()) {
    // An address that NormalHost does not accept leaves the listen host empty.
    m_policy.listenHost = NormalHost(settings.address.toLatin1()).value_or(QByteArray());
    m_policy.tls = m_tls;
    m_policy.anyHost = settings.anyHost;
    for (const QString& name : settings.serverNames) {
        // A name that is no valid host is left out without a word; the others still count.
        if (const std::optional<QByteArray> normal = NormalHost(name.toUtf8()))
            m_policy.serverNames.append(*normal);
    }
    m_policy.machineAddresses = std::move(machineAddresses);
    // Without a token m_sessions stays null, which CheckRequest is given as it is and ServeSession
    // answers with a plain 204.
    if (settings.token)
        m_sessions = std::make_unique<SessionStore>(*settings.token, settings.maxSessions);
}

void HttpRouter::Log(const QString& line) const {
    if (m_settings.log)
        m_settings.log(line);
}

MHD_Result HttpRouter::Access(MHD_Connection* connection, HttpExchange& exchange, const char* url,
                              const char* method, const char* uploadData, size_t* uploadDataSize) {
    // First call for this request: only the head is there. An error queued here answers before the
    // body is taken.
    if (!exchange.headersChecked) {
        exchange.headersChecked = true;
        exchange.method = method;
        exchange.path = url;
        QList<std::pair<QByteArray, QByteArray>> arguments;
        MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, &Headers, &arguments);
        QList<QByteArray> pairs;
        // "?a" gives "a" and "?a=" gives "a=", so the difference survives the joining. For
        // "?a=1&b" the query is "a=1&b".
        for (const auto& [key, value] : arguments)
            pairs.append(value.isNull() ? key : key + '=' + value);
        exchange.query = pairs.join('&');
        const union MHD_ConnectionInfo* header =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
        if (header && static_cast<qint64>(header->header_size) > m_settings.maxHeaderBytes)
            return SendError(
                connection, exchange, 431,
                u"the request line and headers are longer than %1 bytes"_qs.arg(m_settings.maxHeaderBytes));
        RequestHead head{.method = exchange.method, .path = exchange.path, .headers = {}};
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &Headers, &head.headers);
        // The port is known only after binding, so it goes into a copy; writing it into m_policy
        // would race with the other connection threads.
        GuardPolicy policy = m_policy;
        policy.port = m_port.load();
        // Must come before any route: Route and the methods behind it do no check of their own on
        // who is asking.
        if (const std::optional<GuardRefusal> refusal = CheckRequest(head, policy, m_sessions.get()))
            return SendError(connection, exchange, refusal->status, refusal->reason, refusal->askToken);
        // Judged before any of the body is read. A length that does not parse gets the same 413 as
        // one above the bound; a length equal to the bound passes.
        if (const std::optional<QByteArray> length =
                HeaderValue(connection, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
            const std::optional<qint64> bytes =
                ParseDecimal(TrimHttpSpace(*length), std::numeric_limits<qint64>::max());
            if (!bytes || *bytes > m_settings.maxBodyBytes)
                return SendError(connection, exchange, 413,
                                 u"the body is longer than %1 bytes"_qs.arg(m_settings.maxBodyBytes));
        }
        // No response is queued yet, so MHD_YES tells the library to go on and call again, with
        // body bytes or with none.
        return MHD_YES;
    }
    if (*uploadDataSize > 0) {
        // A chunked body gives no length first; one that grows past the bound ends the connection.
        if (exchange.body.size() + static_cast<qint64>(*uploadDataSize) > m_settings.maxBodyBytes)
            return MHD_NO;
        // The count must be set to 0 afterwards: it tells the library that all these bytes were
        // taken, and otherwise it would offer them again.
        exchange.body.append(uploadData, static_cast<qsizetype>(*uploadDataSize));
        *uploadDataSize = 0;
        return MHD_YES;
    }
    // No bytes in a call after the first: the body is complete, or there was none.
    return Route(connection, exchange);
}

// Compares the path undecoded, so an escaped spelling of a fixed route does not match it. In each
// route the method is checked before anything else about the request, so a wrong method gets 405
// even where the id or file does not exist.
MHD_Result HttpRouter::Route(MHD_Connection* connection, HttpExchange& exchange) {
    const QByteArray& path = exchange.path;
    const QByteArray& method = exchange.method;
    const bool get = method == "GET";

    // Page files come first and would win over an API route of the same path. HEAD is answered
    // like GET; the library leaves the body out.
    for (const PageFile& file : m_page) {
        if (path != file.path)
            continue;
        if (!get && method != "HEAD")
            return SendNotAllowed(connection, exchange, "GET, HEAD");
        Response response = BufferResponse(file.bytes);
        if (response) {
            AddHeader(response.get(), "Content-Type", file.contentType);
            AddHeader(response.get(), "Cache-Control", "no-cache");
        }
        return Send(connection, exchange, 200, std::move(response));
    }
    if (path == "/api/session") {
        if (method != "POST")
            return SendNotAllowed(connection, exchange, "POST");
        return ServeSession(connection, exchange);
    }
    if (path == "/api/jobs") {
        if (method == "POST")
            return SendBoard(connection, exchange, m_settings.board.Submit(exchange.body));
        if (!get)
            return SendNotAllowed(connection, exchange, "GET, POST");
        return ServeJobList(connection, exchange, exchange.query);
    }
    constexpr QByteArrayView JobPrefix = "/api/jobs/";
    // The slash is looked for before decoding: "/api/jobs/a/b" is no job path and ends in the 404
    // below, while "/api/jobs/a%2Fb" asks for the id "a/b".
    if (path.startsWith(JobPrefix) && path.size() > JobPrefix.size() &&
        !path.sliced(JobPrefix.size()).contains('/')) {
        const std::optional<QByteArray> id = PercentDecode(path.sliced(JobPrefix.size()));
        if (method != "DELETE" && !get)
            return SendNotAllowed(connection, exchange, "GET, DELETE");
        if (!id || id->isEmpty())
            return SendError(connection, exchange, 404, u"no job has that id"_qs);
        const QString jobId = QString::fromUtf8(*id);
        // Only GET and DELETE get this far, so whatever is not GET deletes.
        return SendBoard(connection, exchange,
                         get ? m_settings.board.Get(jobId) : m_settings.board.Delete(jobId));
    }
    if (path == "/api/resolve") {
        if (!get)
            return SendNotAllowed(connection, exchange, "GET");
        QByteArray link;
        // Trimming only decides whether the link is blank; the board gets it untrimmed.
        if (ReadQueryValue(exchange.query, "link", &link) != QueryRead::Found ||
            TrimAsciiSpace(link).isEmpty())
            return SendError(connection, exchange, 400, u"give the link as ?link=…, percent-encoded"_qs);
        return SendBoard(connection, exchange, m_settings.board.Resolve(QString::fromUtf8(link)));
    }
    if (path == "/api/events") {
        if (!get)
            return SendNotAllowed(connection, exchange, "GET");
        return ServeEvents(connection, exchange);
    }
    constexpr QByteArrayView FilePrefix = "/files/";
    if (path.startsWith(FilePrefix)) {
        if (!get && method != "HEAD")
            return SendNotAllowed(connection, exchange, "GET, HEAD");
        return ServeFile(connection, exchange, QByteArrayView(path).sliced(FilePrefix.size()));
    }
    // Reached by targets such as the "*" of an OPTIONS request.
    if (!path.startsWith('/'))
        return SendError(connection, exchange, 400, u"the request target must be a path"_qs);
    return SendError(connection, exchange, 404, u"nothing is served at this path"_qs);
}

// Trades the token in the JSON body for a session cookie. The 204 is made first and dropped when
// an error is sent instead; its Response frees it.
MHD_Result HttpRouter::ServeSession(MHD_Connection* connection, HttpExchange& exchange) {
    Response response = BufferResponse({});
    if (!response)
        return MHD_NO;
    AddHeader(response.get(), "Cache-Control", "no-store");
    if (!m_sessions)
        return Send(connection, exchange, 204, std::move(response));
    // A body that is not JSON, not an object or has a token that is not a string ends in the same
    // 400, as each leaves `token` something other than a string.
    const QJsonDocument document = QJsonDocument::fromJson(exchange.body);
    const QJsonValue token = document.isObject() ? document.object().value(u"token"_qs) : QJsonValue();
    if (!token.isString())
        return SendError(connection, exchange, 400, u"the body must be {\"token\": \"…\"}"_qs);
    if (!m_sessions->TokenMatches(token.toString().toUtf8()))
        return SendError(connection, exchange, 401, u"that is not this server's token"_qs, true);
    const QByteArray cookie = m_sessions->Open();
    // An empty cookie is how Open reports failure, so no session cookie is sent then.
    if (cookie.isEmpty())
        return SendError(connection, exchange, 500, u"the system gives no random bytes for a session"_qs);
    QByteArray setCookie = SessionCookieName + ('=' + cookie) + "; HttpOnly; SameSite=Strict; Path=/";
    // Only with TLS: a browser does not send a Secure cookie back over plain HTTP, and the session
    // would be lost.
    if (m_tls)
        setCookie += "; Secure";
    AddHeader(response.get(), "Set-Cookie", setCookie);
    return Send(connection, exchange, 204, std::move(response));
}

MHD_Result HttpRouter::ServeJobList(MHD_Connection* connection, HttpExchange& exchange,
                                    const QByteArray& query) {
    struct Bound {
        const char* name;
        qint64 fallback;
        qint64 least;
        qint64 most;
        qint64 value = 0;
    };
    // The order matters: List below takes entry 0 as the offset and entry 1 as the limit.
    Bound bounds[] = {{"offset", 0, 0, std::numeric_limits<qint64>::max()},
                      {"limit", DefaultListLimit, 1, MaxListLimit}};
    for (Bound& bound : bounds) {
        QByteArray text;
        const QueryRead read = ReadQueryValue(query, bound.name, &text);
        // An absent value takes the fallback, but one that is there and wrong is refused, not
        // clamped: "limit=0" is below 1 and gets 400.
        const std::optional<qint64> number = read == QueryRead::Absent ? std::optional<qint64>(bound.fallback)
                                                                       : ParseDecimal(text, bound.most);
        if (read == QueryRead::Malformed || !number || *number < bound.least)
            return SendError(connection, exchange, 400,
                             u"%1 must be a whole number from %2 to %3"_qs.arg(QLatin1StringView(bound.name))
                                 .arg(bound.least)
                                 .arg(bound.most));
        bound.value = *number;
    }
    return SendBoard(connection, exchange, m_settings.board.List(bounds[0].value, bounds[1].value));
}

MHD_Result HttpRouter::ServeEvents(MHD_Connection* connection, HttpExchange& exchange) {
    std::unique_ptr<BoardEvents> events = m_settings.board.Subscribe();
    if (!events)
        return SendError(connection, exchange, 503, u"the jobs give no events now"_qs);
    // The stream holds a reference to m_stopping, so the router must outlive the event responses.
    // BeginStop reaches each open stream through it.
    auto stream = std::make_unique<HttpEventStream>(
        std::move(events), m_stopping, m_settings.keepAliveInterval, m_settings.stopCheckInterval);
    // With the size unknown, the library asks ReadEvents for more until it reports an end.
    Response response(
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &ReadEvents, stream.get(), &FreeEvents));
    if (!response)
        return MHD_NO;
    // Only now, after the null check: had the response failed, the unique_ptr would still have to
    // free the stream.
    stream.release(); // the response frees it
    AddHeader(response.get(), "Content-Type", "text/event-stream; charset=utf-8");
    AddHeader(response.get(), "Cache-Control", "no-cache");
    // Asks a reverse proxy that knows this header not to hold the events back.
    AddHeader(response.get(), "X-Accel-Buffering", "no");
    return Send(connection, exchange, 200, std::move(response));
}

// Goes from the cheapest check to the file itself: path, the board's record, the open descriptor,
// then validator, range and bytes. Failures before the validator share one 404, so the answer does
// not tell an unrecorded file from a missing one.
MHD_Result HttpRouter::ServeFile(MHD_Connection* connection, HttpExchange& exchange, QByteArrayView path) {
    const auto notFound = [&] {
        return SendError(connection, exchange, 404, u"no saved file has that name"_qs);
    };
    const std::optional<QList<QByteArray>> segments = DecodePathSegments(path);
    if (!segments || !m_settings.folder)
        return notFound();
    const QString relative = QString::fromUtf8(segments->join('/'));
    if (!m_settings.board.IsRecordedFile(relative))
        return notFound();
    // From here on the descriptor is used, not the path, so size, validator, type and content
    // belong to one file even if the name is replaced meanwhile.
    FileDescriptor file = OpenBelow(m_settings.folder->Fd(), *segments);
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0)
        return notFound();
    const qint64 size = info.st_size;
    // Seconds and nanoseconds join into one number: 2 s and 5 ns give 2000000005.
    const QByteArray etag =
        StrongETag(info.st_ino, size, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);

    const auto fileHeaders = [&](MHD_Response* response) {
        AddHeader(response, "ETag", etag);
        AddHeader(response, "Accept-Ranges", "bytes");
        AddHeader(response, "Cache-Control", "private, no-cache");
    };
    // Comes before the range: a client that already has this version gets 304 whatever part it
    // asked for.
    if (const std::optional<QByteArray> noneMatch = HeaderValue(connection, MHD_HTTP_HEADER_IF_NONE_MATCH);
        noneMatch && NoneMatchNames(*noneMatch, etag)) {
        Response response = BufferResponse({});
        if (response)
            fileHeaders(response.get());
        return Send(connection, exchange, 304, std::move(response));
    }
    const std::optional<QByteArray> rangeHeader = HeaderValue(connection, MHD_HTTP_HEADER_RANGE);
    const RangeChoice range =
        ChooseRange(rangeHeader ? std::optional<QByteArrayView>(*rangeHeader) : std::nullopt, size);
    if (range.kind == RangeChoice::Kind::Unsatisfiable) {
        Response response = JsonResponse(ErrorBody(u"the range asked for is not in the file"_qs));
        if (response) {
            fileHeaders(response.get());
            AddHeader(response.get(), "Content-Range", "bytes */" + QByteArray::number(size));
        }
        return Send(connection, exchange, 416, std::move(response));
    }

    QByteArray first(SniffBytes, '\0');
    // Reads from offset 0 even when a later part is sent, so the type does not depend on the
    // range. A failed read gives -1, which the next line turns into no bytes.
    const ssize_t sniffed = ::pread(file.Get(), first.data(), static_cast<size_t>(first.size()), 0);
    first.truncate(std::max<qsizetype>(0, sniffed));
    const QString name = QString::fromUtf8(segments->last());
    const bool part = range.kind == RangeChoice::Kind::Part;
    const qint64 offset = part ? range.first : 0;
    // `last` is included, hence the 1: bytes 100 to 199 are 100 bytes, sent from offset 100 with
    // "bytes 100-199/1000" for a file of 1000.
    const qint64 length = part ? range.last - range.first + 1 : size;
    Response response(MHD_create_response_from_fd_at_offset64(static_cast<uint64_t>(length), file.Get(),
                                                              static_cast<uint64_t>(offset)));
    if (!response)
        return MHD_NO;
    // Must follow the null check, so that `file` still closes the descriptor when no response was
    // made; without it both would close the same number.
    file.Release(); // the response closes it
    fileHeaders(response.get());
    AddHeader(response.get(), "Content-Type", MediaTypeOf(first, name));
    AddHeader(response.get(), "Content-Disposition", ContentDisposition(name));
    if (part)
        AddHeader(response.get(), "Content-Range",
                  "bytes " + QByteArray::number(range.first) + '-' + QByteArray::number(range.last) + '/' +
                      QByteArray::number(size));
    return Send(connection, exchange, part ? 206 : 200, std::move(response));
}

// A status of 0 means Send was not reached. The path can be empty for the same reason, and is then
// taken from the request line's target.
void HttpRouter::Finished(MHD_Connection* connection, const HttpExchange& exchange) {
    int status = exchange.status;
    if (status == 0) {
        // The library answered by itself (a request it could not read, or too large for it).
        if (const union MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_HTTP_STATUS))
            status = static_cast<int>(info->http_status);
    }
    // Counted from the creation of the exchange, so it includes receiving the body.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - exchange.started);
    // One arg() for all four: a second one would replace a "%2" that a logged path holds.
    Log(u"%1 %2 %3 %4 ms"_qs.arg(
        exchange.method.isEmpty() ? u"-"_qs : LoggedPath(exchange.method),
        LoggedPath(exchange.path.isEmpty() ? SplitTarget(exchange.target).path : exchange.path),
        status ? QString::number(status) : u"-"_qs, QString::number(elapsed.count())));
}

} // namespace mirelo
