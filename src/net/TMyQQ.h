#pragma once

#include "net/AddressRules.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace mirelo {

class CookieStore;

// The request settings of the fetcher's client; they carry over from one call to the next.
struct RequestSettings {
    QString UserAgent;
    QString ContentType;
    QString Connection;
    QString Accept;
    QString AcceptEncoding;
    QString URL;  // path + document [+ "?" + query] of the last request prepared
    QString Host; // host [+ ":" + port] of the last request prepared
};

// The client a fetcher owns: request settings, the current address and the cookie store.
struct HttpClient {
    RequestSettings Request;
    Address current; // the address of the last request prepared; empty on a new fetcher
};

// Everything a fetcher may be given besides its cookie store; all optional.
struct FetcherOptions {
    QString caFile; // extra trusted roots (PEM), on top of the system's
    // Checked while a transfer runs; when it turns true the call fails as soon as libcurl notices.
    std::shared_ptr<const std::atomic<bool>> cancel;
    // The store's clock; tests inject one.
    std::function<QDateTime()> clock;
};

// Observer of SSLGetM's body: bytes received so far, bytes announced (-1 when unknown).
using ProgressObserver = std::function<void(qint64 received, qint64 total)>;

// The HTTP fetcher: GET over plain HTTP or TLS, redirects followed by our own loop, cookies kept.
// Never throws: failures come back as the empty text or false, and LastError() says why.
class TMyQQ {
public:
    // Create(Cookie): with no store the fetcher makes and owns one.
    explicit TMyQQ(CookieStore* Cookie = nullptr, FetcherOptions options = {});
    ~TMyQQ(); // Destroy
    TMyQQ(const TMyQQ&) = delete;
    TMyQQ& operator=(const TMyQQ&) = delete;

    // One GET; the body as text, or the empty text after any failure.
    QString SSLGetS(const QString& URL);
    // Empties Data, GETs URL into it, once more after a failure. True when a GET completed.
    bool SSLGetM(const QString& URL, QByteArray& Data);
    // Where does URL lead: the same GET and redirect loop as SSLGetS, ending at the final answer's
    // status and headers without receiving its body. True when that answer is a success (2xx) or the
    // redirect limit was reached. Request.URL/Host end where SSLGetS would leave them.
    bool SSLFollow(const QString& URL);

    void SetProgressObserver(ProgressObserver observer);
    // A short reason for the last failure ("status 404", "timed out waiting for data", ...); empty
    // after a call that succeeded, except that SSLGetS names the cut when it returns a body that ended
    // before its announced length.
    QString LastError() const;

    HttpClient Http;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mirelo
