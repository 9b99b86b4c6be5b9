#include "net/TMyQQ.h"

#include "net/ContentRange.h"
#include "net/CookieStore.h"
#include "net/HttpTransfer.h"
#include "net/TextDecode.h"
#include "net/TrustStore.h"
#include "text/TextRules.h"

#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace mirelo {

namespace {

// The request settings a new fetcher starts with.
const QString DefaultUserAgent =
    u"Mozilla/5.0 (compatible; MSIE 6.0; Windows NT 6.1) Chrome/63.0.3239.26 QQBrowser/10.3.2767.400"_qs;
const QString DefaultContentType = u"application/x-www-form-urlencoded"_qs;
const QString KeepAlive = u"Keep-Alive"_qs;
const QString DefaultAccept = u"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"_qs;
const QString Identity = u"identity"_qs;

// One GET follows this many redirects; the answer that would be one more completes it, empty.
constexpr int MaxRedirects = 14;

constexpr long ConnectTimeoutMs = 6000;
constexpr long TextReadTimeoutMs = 6000;
constexpr long MemoryReadTimeoutMs = 20000;

bool IsSuccess(const AnswerHead& head) {
    return head.status >= 200 && head.status <= 299;
}

// A redirect the fetcher follows: 3xx except 304, with somewhere to go.
bool LeadsOn(const AnswerHead& head) {
    return head.status >= 300 && head.status <= 399 && head.status != 304 && !head.location.isEmpty();
}

QByteArray HeaderLine(const char* name, const QString& value) {
    // "Name;" is libcurl's way of sending a header with an empty value ("Name:" would remove it).
    if (value.isEmpty())
        return QByteArray(name) + ';';
    return QByteArray(name) + ": " + value.toUtf8();
}

// A body of hundreds of megabytes touches every page of its buffer once; with 4 KiB pages that is one
// page fault per 4 KiB, which costs more than the TLS decryption on virtual machines. Huge pages cut the
// faults by 512. Only the buffer's whole 2 MiB blocks are advised; the hint changes nothing else.
void AdviseHugePages(QByteArray& buffer) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr quintptr HugePage = 2 * 1024 * 1024;
    constexpr qsizetype WorthIt = 16 * HugePage;
    if (buffer.capacity() < WorthIt)
        return;
    const auto start = reinterpret_cast<quintptr>(buffer.data());
    const quintptr begin = (start + HugePage - 1) & ~(HugePage - 1);
    const quintptr end = (start + static_cast<quintptr>(buffer.capacity())) & ~(HugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(buffer);
#endif
}

// Where a resumed download goes on, and how the server can tell it is still the same file.
struct Resume {
    qint64 offset = 0;
    qint64 total = -1;    // the whole file's size, as the first answer announced it
    QByteArray validator; // for If-Range
};

// The validator If-Range may carry: a strong entity tag, else the modification date (RFC 9110 §13.1.5).
QByteArray RangeValidatorOf(const AnswerHead& head) {
    if (!head.etag.isEmpty() && !head.etag.startsWith("W/"))
        return head.etag;
    return head.lastModified;
}

} // namespace

struct TMyQQ::Impl {
    enum class Mode {
        Text,   // SSLGetS: the body is kept, a cut-off body is still the answer
        Memory, // SSLGetM: the body is kept, and must be whole
        Stream, // SSLGetF: the body goes to a target, and must be whole
    };

    // What one GET does with the body of its final answer, and what became of it.
    struct Receiver {
        Mode mode = Mode::Text;
        QByteArray* buffer = nullptr;   // Text, Memory
        BodyTarget* target = nullptr;   // Stream
        const Resume* resume = nullptr; // Stream: goes on from a body cut short
        QByteArray contentType;         // of the final answer
        AnswerHead head;                // of the final answer, once a 2xx came
        qint64 offset = 0;              // where the final answer's body starts in the whole file
        qint64 taken = 0;               // bytes of that body the buffer or target took
        bool refused = false;           // the target refused: no second attempt makes sense

        static Receiver Into(Mode mode, QByteArray& buffer) {
            Receiver receiver;
            receiver.mode = mode;
            receiver.buffer = &buffer;
            return receiver;
        }
        static Receiver Streaming(BodyTarget& target) {
            Receiver receiver;
            receiver.mode = Mode::Stream;
            receiver.target = &target;
            return receiver;
        }
    };

    Impl(TMyQQ& owner, CookieStore* shared, FetcherOptions opts)
        : q(owner), options(std::move(opts)), trust(TrustStore::For(options.caFile)) {
        if (!shared) {
            ownStore = std::make_unique<CookieStore>(options.clock);
            shared = ownStore.get();
        }
        store = shared;
    }

    TransferSettings SettingsFor(Mode mode) const {
        TransferSettings settings;
        settings.connectTimeoutMs = ConnectTimeoutMs;
        settings.readTimeoutMs = mode == Mode::Text ? TextReadTimeoutMs : MemoryReadTimeoutMs;
        const FetcherLimits& limits = options.limits;
        settings.maxDroppedBodyBytes = limits.maxDroppedBodyBytes;
        if (mode == Mode::Text)
            settings.overallLimit = limits.textCallLimit;
        if (mode == Mode::Stream) {
            settings.lowSpeedWindow = limits.downloadFloorWindow;
            settings.lowSpeedBytes = limits.downloadFloorBytes;
        }
        settings.trust = trust.get();
        settings.cancel = options.cancel;
        settings.proxy = options.proxy;
        return settings;
    }

    bool Cancelled() const { return options.cancel && options.cancel->load(); }

    bool Get(HttpTransfer& transfer, const QString& url, Receiver& receiver);
    HeadVerdict TakeHead(const AnswerHead& head, Receiver& receiver);
    // False when the bytes cannot be taken, with why in `error` (never null: the transfer's own reason).
    bool TakeBody(QByteArrayView bytes, Receiver& receiver, QString* error);
    StepRequest StepFor(const Address& address, const Resume* resume) const;

    TMyQQ& q;
    FetcherOptions options;
    std::shared_ptr<const TrustStore> trust;
    std::unique_ptr<CookieStore> ownStore;
    CookieStore* store = nullptr;
    ProgressObserver progress;
    QString lastError;
    int lastStatus = 0;
};

StepRequest TMyQQ::Impl::StepFor(const Address& address, const Resume* resume) const {
    const RequestSettings& request = q.Http.Request;
    StepRequest step;
    // libcurl connects to this address; what is sent is our own target and Host header. The address
    // rules have dropped any user information, so libcurl never sees credentials to send.
    const QString& host = address.host;
    const QString scheme = address.IsHttps() ? u"https"_qs : u"http"_qs;
    step.connectUrl = (scheme + u"://"_qs + host + u':' + QString::number(address.port) + u'/').toUtf8();
    step.target = request.URL.toUtf8();
    step.hostForMessages = host;
    step.https = address.IsHttps();
    step.ipv4Only = !host.startsWith(u'[');
    if (!request.Connection.isEmpty())
        step.headers.append(HeaderLine("Connection", request.Connection));
    step.headers.append(HeaderLine("Content-Type", request.ContentType));
    step.headers.append(HeaderLine("Host", request.Host));
    step.headers.append(HeaderLine("Accept", request.Accept));
    step.headers.append(HeaderLine("Accept-Encoding", request.AcceptEncoding));
    step.headers.append(HeaderLine("User-Agent", request.UserAgent));
    const QByteArray cookies = store->CookieHeader(address);
    if (!cookies.isEmpty())
        step.headers.append("Cookie: " + cookies);
    if (resume) {
        step.headers.append("Range: bytes=" + QByteArray::number(resume->offset) + '-');
        step.headers.append("If-Range: " + resume->validator);
    }
    return step;
}

HeadVerdict TMyQQ::Impl::TakeHead(const AnswerHead& head, Receiver& receiver) {
    receiver.head = head;
    receiver.contentType = head.contentType;
    receiver.taken = 0;
    switch (receiver.mode) {
    case Mode::Text:
        return HeadVerdict::ReadBody;
    case Mode::Memory:
        if (head.contentLength > 0) {
            // Appending then never moves the bytes received so far. A length that cannot be reserved
            // is not trusted yet; the body is appended as it comes and fails only if it really is that
            // large.
            try {
                receiver.buffer->reserve(receiver.buffer->size() + head.contentLength);
                AdviseHugePages(*receiver.buffer);
            } catch (const std::bad_alloc&) {
            }
        }
        return HeadVerdict::ReadBody;
    case Mode::Stream:
        break;
    }
    qint64 offset = 0;
    qint64 total = head.contentLength;
    if (head.status == 206) {
        // Only a range that goes on exactly where the file stopped, to the end of the same file, can
        // be appended (RFC 9110 §14.4).
        const std::optional<ContentRange> range = ParseContentRange(head.contentRange);
        const Resume* resume = receiver.resume;
        const bool continues =
            resume && range && range->first == resume->offset && range->last + 1 == range->total &&
            (resume->total < 0 || range->total == resume->total) &&
            (head.contentLength < 0 || head.contentLength == range->last - range->first + 1);
        if (!continues) {
            lastError = u"a partial answer that does not continue the file (Content-Range: %1)"_qs.arg(
                QString::fromLatin1(head.contentRange));
            receiver.refused = true;
            return HeadVerdict::Refuse;
        }
        offset = range->first;
        total = range->total;
    }
    if (QString refusal; !receiver.target->Begin(head, offset, total, &refusal)) {
        lastError = refusal;
        receiver.refused = true;
        return HeadVerdict::Refuse;
    }
    receiver.offset = offset;
    return HeadVerdict::ReadBody;
}

bool TMyQQ::Impl::TakeBody(QByteArrayView bytes, Receiver& receiver, QString* error) {
    if (receiver.mode == Mode::Stream) {
        if (!receiver.target->Write(bytes, error)) {
            receiver.refused = true;
            return false;
        }
        receiver.taken += bytes.size();
        return true;
    }
    const qsizetype maxText = options.limits.maxTextBytes;
    if (receiver.mode == Mode::Text && receiver.buffer->size() + bytes.size() > maxText) {
        *error = u"answer larger than %1 bytes"_qs.arg(maxText);
        return false;
    }
    receiver.buffer->append(bytes);
    receiver.taken += bytes.size();
    return true;
}

bool TMyQQ::Impl::Get(HttpTransfer& transfer, const QString& url, Receiver& receiver) {
    RequestSettings& request = q.Http.Request;
    request.AcceptEncoding = Identity;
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
        request.URL = next->RequestUrl();
        request.Host = next->RequestHost();
        if (next->IsHttps())
            request.Connection.clear(); // from the first HTTPS request on, for good

        // The address rules refuse control characters in addresses; the user agent is the caller's.
        if (HasControlCharacter(request.UserAgent)) {
            lastError = u"control character in the user agent"_qs;
            return false;
        }
        if (next->IsHttps() && !trust->Error().isEmpty()) {
            lastError = trust->Error();
            return false;
        }
        if (Cancelled()) {
            lastError = u"cancelled"_qs;
            return false;
        }

        StepHooks hooks;
        const Address requested = *next;
        hooks.onSetCookie = [this, &requested](const QByteArray& value) {
            store->SetCookie(value, requested);
        };
        hooks.onHead = [&](const AnswerHead& head) {
            if (IsSuccess(head))
                return TakeHead(head, receiver);
            if (LeadsOn(head))
                return redirects + 1 > MaxRedirects ? HeadVerdict::Stop : HeadVerdict::DropBody;
            return HeadVerdict::Refuse;
        };
        hooks.onBody = [&](QByteArrayView bytes, QString* error) { return TakeBody(bytes, receiver, error); };
        if (receiver.mode != Mode::Text && progress) {
            hooks.onProgress = [&](qint64 received, qint64 announced) {
                progress(receiver.offset + received, announced < 0 ? -1 : receiver.offset + announced);
            };
        }

        lastError.clear();
        const StepOutcome outcome = transfer.Run(StepFor(*next, receiver.resume), hooks);
        const AnswerHead& head = outcome.head;
        lastStatus = head.status;
        const bool redirect = LeadsOn(head);
        switch (outcome.kind) {
        case StepOutcome::Kind::Stopped:
            // The redirect one past the limit: complete, with no body.
            return true;
        case StepOutcome::Kind::Refused:
            if (!lastError.isEmpty())
                return false; // the head was looked at and turned down; lastError says why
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
            return outcome.cutShort && receiver.mode == Mode::Text;
        case StepOutcome::Kind::Complete:
            break;
        }
        if (!redirect)
            return true;
        ++redirects;
        text = QString::fromUtf8(head.location);
    }
}

TMyQQ::TMyQQ(CookieStore* Cookie, FetcherOptions options)
    : d(std::make_unique<Impl>(*this, Cookie, std::move(options))) {
    Http.Request.UserAgent = DefaultUserAgent;
    Http.Request.ContentType = DefaultContentType;
    Http.Request.Connection = KeepAlive;
    Http.Request.Accept = DefaultAccept;
}

TMyQQ::~TMyQQ() = default;

QString TMyQQ::SSLGetS(const QString& URL) {
    d->lastError.clear();
    d->lastStatus = 0;
    HttpTransfer transfer(d->SettingsFor(Impl::Mode::Text));
    QByteArray body;
    Impl::Receiver receiver = Impl::Receiver::Into(Impl::Mode::Text, body);
    if (!d->Get(transfer, URL, receiver))
        return {};
    return DecodeBody(body, receiver.contentType);
}

bool TMyQQ::SSLGetM(const QString& URL, QByteArray& Data) {
    d->lastError.clear();
    d->lastStatus = 0;
    Data.clear();
    HttpTransfer transfer(d->SettingsFor(Impl::Mode::Memory));
    Impl::Receiver first = Impl::Receiver::Into(Impl::Mode::Memory, Data);
    if (d->Get(transfer, URL, first)) {
        d->lastError.clear();
        return true;
    }
    if (d->Cancelled())
        return false; // whoever cancelled wants no second attempt
    Data.clear();
    Impl::Receiver second = Impl::Receiver::Into(Impl::Mode::Memory, Data);
    if (d->Get(transfer, URL, second)) {
        d->lastError.clear();
        return true;
    }
    return false;
}

bool TMyQQ::SSLGetF(const QString& URL, BodyTarget& target) {
    d->lastError.clear();
    d->lastStatus = 0;
    HttpTransfer transfer(d->SettingsFor(Impl::Mode::Stream));
    Impl::Receiver first = Impl::Receiver::Streaming(target);
    if (d->Get(transfer, URL, first)) {
        d->lastError.clear();
        return true;
    }
    if (d->Cancelled() || first.refused)
        return false; // a second attempt would meet the same refusal, and a canceller wants none
    // Go on where the first attempt stopped when its answer said how: byte ranges of a file that a
    // validator pins down. A 200 to the range request starts the file over; the target is told.
    Resume resume;
    resume.offset = first.offset + first.taken;
    resume.total = first.head.contentLength < 0 ? -1 : first.offset + first.head.contentLength;
    resume.validator = RangeValidatorOf(first.head);
    const bool resumable = first.head.status == 200 && first.head.acceptsByteRanges &&
                           !resume.validator.isEmpty() && resume.offset > 0;
    Impl::Receiver second = Impl::Receiver::Streaming(target);
    QString again = URL;
    if (resumable) {
        second.resume = &resume;
        again = Http.current.AbsoluteUrl();
    }
    if (d->Get(transfer, again, second)) {
        d->lastError.clear();
        return true;
    }
    return false;
}

void TMyQQ::SetProgressObserver(ProgressObserver observer) {
    d->progress = std::move(observer);
}

QString TMyQQ::LastError() const {
    return d->lastError;
}

int TMyQQ::LastStatus() const {
    return d->lastStatus;
}

} // namespace mirelo
