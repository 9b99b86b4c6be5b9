#pragma once

#include "net/AddressClass.h"
#include "net/AddressRules.h"
#include "net/AnswerHead.h"
#include "net/CookieStore.h"
#include "net/ProxyConfig.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace mirelo {

// The request settings of the fetcher's client; they carry over from one call to the next.
struct RequestSettings {
    QString UserAgent;
    QString ContentType;
    QString Connection;
    QString Accept;
    QString AcceptEncoding;
    QString Referer; // empty: none is sent
    QString URL;     // path + document [+ "?" + query] of the last request prepared
    QString Host;    // host [+ ":" + port] of the last request prepared
};

// The client a fetcher owns: request settings, the current address and the cookie store.
struct HttpClient {
    RequestSettings Request;
    Address current; // the address of the last request prepared; empty on a new fetcher
};

// Bounds on what a fetcher takes from the network, so that no answer holds a job or its memory without
// end. The defaults are the fetcher's own; tests shorten them.
struct FetcherLimits {
    // A text answer (a share page, the item-info JSON) is a few hundred kilobytes at most.
    qsizetype maxTextBytes = 16 * 1024 * 1024;
    // A text call, redirects included; a server sending a byte now and then defeats the wait for data.
    std::chrono::milliseconds textCallLimit{60000};
    // A download that receives less than this in any window of that length is stuck (1 KiB/s for 30 s).
    qint64 downloadFloorBytes = 30 * 1024;
    std::chrono::milliseconds downloadFloorWindow{30000};
    // A redirect's body is read this far and dropped; beyond it the connection is closed.
    qint64 maxDroppedBodyBytes = 64 * 1024;
    // How long a connection may take to be made, for every call.
    std::chrono::milliseconds connectTimeout{6000};
    // A download receives at most this many bytes a second; 0: no cap. Text calls are never held back.
    qint64 maxDownloadBytesPerSecond = 0;
};

// How often SSLGetF tries a download again after an attempt that failed for a reason the next one may not
// meet (no answer, a cut body, 5xx, 429), and what happens before each try.
struct RetryPolicy {
    int retries = 1; // after the first attempt; one, at once, unless the caller says otherwise
    // Called before retry number `retry` (from 1) with the head of the failed attempt's last answer (its
    // status 0 when none came); it waits as long as it sees fit. False: no retry after all (the job was
    // stopped, or the server asks for a longer wait than the caller gives), with why in `why`. Empty: every
    // retry goes at once.
    std::function<bool(int retry, const AnswerHead& answer, QString* why)> beforeRetry;
};

// Everything a fetcher may be given besides its cookie store; all optional.
struct FetcherOptions {
    QString caFile; // extra trusted roots (PEM), on top of the system's
    // Checked while a transfer runs; when it turns true the call fails as soon as libcurl notices.
    std::shared_ptr<const std::atomic<bool>> cancel;
    // The store's clock; tests inject one.
    std::function<QDateTime()> clock;
    // Cookies the fetcher's own store starts with (a cookies file); a shared store is left as it is.
    QList<Cookie> cookies;
    FetcherLimits limits;
    ProxyConfig proxy; // none: straight to every host (the window)
    RetryPolicy retry; // SSLGetF's retries
    // Off: every address is connected to (the window, the command line). On, every request of every
    // call, each redirect step its own, fails before it reaches an address the guard refuses, and
    // LastError() names the address ("refused to connect to 127.0.0.1: a loopback address").
    AddressGuard guard;
};

// Where a download goes on from bytes that are already there (RFC 9110 §14.2): the rest is asked for with
// Range, and If-Range carries the validator of the file those bytes came from.
struct ResumePoint {
    qint64 offset = 0;    // bytes there; 0: nothing to go on from
    qint64 total = -1;    // the whole file's size
    QByteArray validator; // a strong ETag or a strong date (RangeValidatorOf)
};

// Observer of SSLGetM's and SSLGetF's body: bytes received so far, bytes announced (-1 when unknown).
// For a resumed download both count from the start of the whole file.
using ProgressObserver = std::function<void(qint64 received, qint64 total)>;

// Takes the body that SSLGetF streams, as it arrives.
class BodyTarget {
public:
    virtual ~BodyTarget() = default;
    // The final (2xx) answer of a chain has come; its body belongs at `offset` of the whole file (0, or
    // where a resumed download goes on), and whatever the target holds from there on is stale. `total`
    // is the whole file's announced size, -1 when unknown. False when the answer is not wanted, with why
    // in `error`.
    virtual bool Begin(const AnswerHead& head, qint64 offset, qint64 total, QString* error) = 0;
    // The next bytes of the body. False when they cannot be taken, with why in `error`.
    virtual bool Write(QByteArrayView bytes, QString* error) = 0;
    // A range came that does not continue what the target holds (another version of the file, another
    // part of it): those bytes are no start to go on from, whatever the next answer brings.
    virtual void Superseded() {}
    // A body without a length ended with its connection: whether what the target took could be the whole
    // file, were the file that long. When it cannot, the file host is not asked about its length.
    virtual bool CouldBeWhole() const { return true; }
    // The file host confirmed that the whole file is `total` bytes long: as long as the body without a
    // length that the target took.
    virtual void TotalConfirmed(qint64 total) { Q_UNUSED(total); }
};

// The HTTP fetcher: GET over plain HTTP or TLS, redirects followed by our own loop, cookies kept.
// Never throws: failures come back as the empty text or false, and LastError() says why.
class TMyQQ {
public:
    // Create(Cookie): with no store the fetcher makes and owns one.
    explicit TMyQQ(CookieStore* Cookie = nullptr, FetcherOptions options = {});
    ~TMyQQ(); // Destroy
    TMyQQ(const TMyQQ&) = delete;
    TMyQQ& operator=(const TMyQQ&) = delete;

    // One GET; the body as text, or the empty text after any failure. The body may be 16 MiB at most
    // and the whole call, redirects included, may take 60 s.
    QString SSLGetS(const QString& URL);
    // Empties Data, GETs URL into it, once more after a failure. True when a GET completed.
    bool SSLGetM(const QString& URL, QByteArray& Data);
    // GETs URL and streams the body of the chain's final 2xx answer into `target`. The body must come
    // whole: as many bytes as announced (a 206: as its Content-Range says), at no less than 1 KiB/s for
    // 30 s, and at the end of fewer than 15 redirects. After a failed attempt another follows, as many as
    // the retry policy allows (one by default), unless it ended in a final client error (IsFinalRefusal):
    // it resumes at the final address of the one before with Range + If-Range when that answer offered
    // byte ranges and a strong validator, and otherwise GETs URL again. With `from`, the first attempt
    // already asks for the rest of a file whose first bytes the target holds. A 206 is appended only when its
    // validator, start and total are the ones asked for; any other is dropped unread and the file is fetched
    // from its start, once. A refusal by the target ends the call at once. True when the body came whole.
    //
    // A body without a length that ends with its connection (TLS without its close notice too) may be
    // cut at any point. When the target holds what could be the whole file, the final address is asked
    // for what lies past it (Range: bytes=N-, If-Range with the validator when there is one). A 416 whose
    // Content-Range says "*/N" confirms the length (BodyTarget::TotalConfirmed). A 206 from byte N of a
    // larger file shows the cut: with a validator that fits, its body is the rest of the file; without
    // one, the file is fetched again from its start, as the second attempt. Any other answer (a 200 is
    // closed after its head), or none, proves nothing: the target must show the file's end by itself.
    bool SSLGetF(const QString& URL, BodyTarget& target, const ResumePoint& from = {});

    void SetProgressObserver(ProgressObserver observer);
    // A short reason for the last failure ("status 404", "timed out waiting for data", ...); empty
    // after a call that succeeded, except that SSLGetS names the cut when it returns a body that ended
    // before its announced length.
    QString LastError() const;
    // The status of the last answer the last call received; 0 when none came.
    int LastStatus() const;
    // The status line and headers of that answer (a Retry-After, its Date); empty when none came.
    const AnswerHead& LastHead() const;
    // Where the last request went (the last step of a redirect chain) as scheme://host[:port]/path?query,
    // the port only when it is not the scheme's default. An address refused before anything was sent
    // does not count. Empty on a new fetcher.
    QString LastAddress() const { return Http.current.IsEmpty() ? QString() : Http.current.AbsoluteUrl(); }

    HttpClient Http;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mirelo
