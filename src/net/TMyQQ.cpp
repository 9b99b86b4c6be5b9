#include "net/TMyQQ.h"

#include "net/CookieStore.h"
#include "net/ExtraTrust.h"
#include "net/HttpTransfer.h"
#include "net/TextDecode.h"

namespace mirelo {

namespace {

// The request settings a new fetcher starts with.
const QString kDefaultUserAgent =
    u"Mozilla/5.0 (compatible; MSIE 6.0; Windows NT 6.1) Chrome/63.0.3239.26 QQBrowser/10.3.2767.400"_qs;
const QString kContentType = u"application/x-www-form-urlencoded"_qs;
const QString kKeepAlive = u"Keep-Alive"_qs;
const QString kAccept = u"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"_qs;
const QString kIdentity = u"identity"_qs;

// One GET follows this many redirects; the answer that would be one more completes it, empty.
constexpr int kMaxRedirects = 14;

constexpr long kConnectTimeoutMs = 6000;
constexpr long kTextReadTimeoutMs = 6000;
constexpr long kMemoryReadTimeoutMs = 20000;

// A line break or other control character in a header value would end the header early and let the
// rest pose as headers of its own.
bool hasControlCharacter(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

bool isSuccess(const AnswerHead& head) {
    return head.status >= 200 && head.status <= 299;
}

// A redirect the fetcher follows: 3xx except 304, with somewhere to go.
bool leadsOn(const AnswerHead& head) {
    return head.status >= 300 && head.status <= 399 && head.status != 304 && !head.location.isEmpty();
}

QByteArray headerLine(const char* name, const QString& value) {
    // "Name;" is libcurl's way of sending a header with an empty value ("Name:" would remove it).
    if (value.isEmpty())
        return QByteArray(name) + ';';
    return QByteArray(name) + ": " + value.toUtf8();
}

} // namespace

struct TMyQQ::Impl {
    enum class Mode {
        Text,   // SSLGetS: the body is kept, a cut-off body is still the answer
        Memory, // SSLGetM: the body is kept, and must be whole
        Follow, // SSLFollow: ends at the final answer's headers
    };

    Impl(TMyQQ& owner, CookieStore* shared, FetcherOptions opts)
        : q(owner), options(std::move(opts)), trust(options.caFile) {
        if (!shared) {
            ownStore = std::make_unique<CookieStore>(options.clock);
            shared = ownStore.get();
        }
        store = shared;
    }

    TransferSettings settingsFor(long readTimeoutMs) const {
        return TransferSettings{kConnectTimeoutMs, readTimeoutMs, &trust, options.cancel};
    }

    bool cancelled() const { return options.cancel && options.cancel->load(); }

    bool get(HttpTransfer& transfer, const QString& url, QByteArray& body, Mode mode,
             QByteArray* contentType);
    StepRequest stepFor(const Address& address) const;

    TMyQQ& q;
    FetcherOptions options;
    ExtraTrust trust;
    std::unique_ptr<CookieStore> ownStore;
    CookieStore* store = nullptr;
    ProgressObserver progress;
    QString lastError;
};

StepRequest TMyQQ::Impl::stepFor(const Address& address) const {
    const RequestSettings& request = q.Http.Request;
    StepRequest step;
    // libcurl connects to this address; what is sent is our own target and Host header. The address
    // rules have dropped any user information, so libcurl never sees credentials to send.
    const QString& host = address.host;
    const QString scheme = address.isHttps() ? u"https"_qs : u"http"_qs;
    step.connectUrl = (scheme + u"://"_qs + host + u':' + QString::number(address.port) + u'/').toUtf8();
    step.target = request.URL.toUtf8();
    step.hostForMessages = host;
    step.ipv4Only = !host.startsWith(u'[');
    if (!request.Connection.isEmpty())
        step.headers.append(headerLine("Connection", request.Connection));
    step.headers.append(headerLine("Content-Type", request.ContentType));
    step.headers.append(headerLine("Host", request.Host));
    step.headers.append(headerLine("Accept", request.Accept));
    step.headers.append(headerLine("Accept-Encoding", request.AcceptEncoding));
    step.headers.append(headerLine("User-Agent", request.UserAgent));
    const QByteArray cookies = store->CookieHeader(address);
    if (!cookies.isEmpty())
        step.headers.append("Cookie: " + cookies);
    return step;
}

bool TMyQQ::Impl::get(HttpTransfer& transfer, const QString& url, QByteArray& body, Mode mode,
                      QByteArray* contentType) {
    RequestSettings& request = q.Http.Request;
    request.AcceptEncoding = kIdentity;
    QString text = url;
    int redirects = 0;
    for (;;) {
        QString refusal;
        const std::optional<Address> next = ResolveAddress(q.Http.current, text, &refusal);
        if (!next) {
            // Nothing is sent; the address is kept as given so the caller can see what was refused.
            request.URL = text;
            lastError = refusal.isEmpty() ? u"unusable address \"%1\""_qs.arg(text) : refusal;
            return false;
        }
        q.Http.current = *next;
        request.URL = next->requestUrl();
        request.Host = next->requestHost();
        if (next->isHttps())
            request.Connection.clear(); // from the first HTTPS request on, for good

        // The address rules refuse control characters in addresses; the user agent is the caller's.
        if (hasControlCharacter(request.UserAgent)) {
            lastError = u"control character in the user agent"_qs;
            return false;
        }
        if (next->isHttps() && !trust.error().isEmpty()) {
            lastError = trust.error();
            return false;
        }
        if (cancelled()) {
            lastError = u"cancelled"_qs;
            return false;
        }

        StepHooks hooks;
        const Address requested = *next;
        hooks.onSetCookie = [this, &requested](const QByteArray& value) {
            store->SetCookie(value, requested);
        };
        hooks.onHead = [&](const AnswerHead& head) {
            if (isSuccess(head))
                return mode == Mode::Follow ? HeadVerdict::Stop : HeadVerdict::ReadBody;
            if (leadsOn(head))
                return redirects + 1 > kMaxRedirects ? HeadVerdict::Stop : HeadVerdict::DropBody;
            return HeadVerdict::Refuse;
        };
        if (mode == Mode::Memory && progress)
            hooks.onProgress = progress;

        const StepOutcome outcome = transfer.run(stepFor(*next), body, hooks);
        const AnswerHead& head = outcome.head;
        const bool redirect = leadsOn(head);
        switch (outcome.kind) {
        case StepOutcome::Kind::Stopped:
            // A success in SSLFollow, or the redirect one past the limit: complete, with no body.
            if (contentType && !redirect)
                *contentType = head.contentType;
            return true;
        case StepOutcome::Kind::Refused:
            lastError = head.status >= 300 && head.status <= 399 && head.status != 304
                            ? u"status %1 without Location"_qs.arg(head.status)
                            : u"status %1"_qs.arg(head.status);
            if (head.status == 0)
                lastError = u"unreadable status line"_qs;
            return false;
        case StepOutcome::Kind::Failed:
            // A redirect's body is thrown away anyway; one cut short still leads on.
            if (outcome.cutShort && redirect)
                break;
            lastError = outcome.reason;
            // A body that ends before its announced length is still the answer as text, but never a
            // download: a cut-off file must not pass for a whole one.
            if (outcome.cutShort && mode == Mode::Text) {
                if (contentType)
                    *contentType = head.contentType;
                return true;
            }
            return false;
        case StepOutcome::Kind::Complete:
            break;
        }
        if (!redirect) {
            if (contentType)
                *contentType = head.contentType;
            return true;
        }
        ++redirects;
        text = QString::fromUtf8(head.location);
    }
}

TMyQQ::TMyQQ(CookieStore* Cookie, FetcherOptions options)
    : d(std::make_unique<Impl>(*this, Cookie, std::move(options))) {
    Http.Request.UserAgent = kDefaultUserAgent;
    Http.Request.ContentType = kContentType;
    Http.Request.Connection = kKeepAlive;
    Http.Request.Accept = kAccept;
}

TMyQQ::~TMyQQ() = default;

QString TMyQQ::SSLGetS(const QString& URL) {
    d->lastError.clear();
    HttpTransfer transfer(d->settingsFor(kTextReadTimeoutMs));
    QByteArray body;
    QByteArray contentType;
    if (!d->get(transfer, URL, body, Impl::Mode::Text, &contentType))
        return {};
    return DecodeBody(body, contentType);
}

bool TMyQQ::SSLGetM(const QString& URL, QByteArray& Data) {
    d->lastError.clear();
    Data.clear();
    HttpTransfer transfer(d->settingsFor(kMemoryReadTimeoutMs));
    if (d->get(transfer, URL, Data, Impl::Mode::Memory, nullptr)) {
        d->lastError.clear();
        return true;
    }
    if (d->cancelled())
        return false; // whoever cancelled wants no second attempt
    Data.clear();
    if (d->get(transfer, URL, Data, Impl::Mode::Memory, nullptr)) {
        d->lastError.clear();
        return true;
    }
    return false;
}

bool TMyQQ::SSLFollow(const QString& URL) {
    d->lastError.clear();
    HttpTransfer transfer(d->settingsFor(kTextReadTimeoutMs));
    QByteArray noBody;
    return d->get(transfer, URL, noBody, Impl::Mode::Follow, nullptr);
}

void TMyQQ::SetProgressObserver(ProgressObserver observer) {
    d->progress = std::move(observer);
}

QString TMyQQ::LastError() const {
    return d->lastError;
}

} // namespace mirelo
