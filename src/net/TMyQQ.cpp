#include "net/TMyQQ.h"

#include "net/ContentRange.h"
#include "net/CookieStore.h"
#include "net/HttpTransfer.h"
#include "net/RangeValidator.h"
#include "net/TextDecode.h"
#include "net/TrustStore.h"
#include "text/ByteSize.h"
#include "text/TextRules.h"

#include <new>
#include <optional>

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

constexpr long TextReadTimeoutMs = 6000;
constexpr long MemoryReadTimeoutMs = 20000;

bool IsHttpScheme(const Address& address) {
    return address.IsHttps() || address.scheme.compare(u"http", Qt::CaseInsensitive) == 0;
}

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
        QByteArray* buffer = nullptr;        // Text, Memory
        BodyTarget* target = nullptr;        // Stream
        const ResumePoint* resume = nullptr; // Stream: asks for the rest of a file from here
        QByteArray contentType;              // of the final answer
        AnswerHead head;                     // of the final answer, once a 2xx came
        qint64 offset = 0;                   // where the final answer's body starts in the whole file
        qint64 taken = 0;                    // bytes of that body the buffer or target took
        // Stream, once a 2xx came: the body's own length (-1: until the connection ends), the whole
        // file's size (-1: unknown) and what a resume of it would send in If-Range (empty: none).
        qint64 expected = -1;
        qint64 total = -1;
        QByteArray validator;
        // The target refused, or the address guard did: no second attempt makes sense.
        bool refused = false;
        bool misfit = false; // a 206 that does not continue the file asked for: start it over
        // Stream: `resume` asks what lies past a body that came without a length (AskPastEnd).
        bool probe = false;
        bool began = false;  // the target was told of this answer's body
        bool cut = false;    // probe: a 206 from a larger file that cannot be appended
        AnswerHead answered; // of the last answer, whatever its status

        // The body had no length and ended with its connection: nothing but the file says it is whole.
        bool EndedWithConnection() const {
            return mode == Mode::Stream && head.status != 206 && expected < 0 && !head.chunked && taken > 0;
        }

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
            for (const Cookie& cookie : std::as_const(options.cookies))
                ownStore->Add(cookie);
            shared = ownStore.get();
        }
        store = shared;
    }

    TransferSettings SettingsFor(Mode mode) const {
        TransferSettings settings;
        const FetcherLimits& limits = options.limits;
        settings.connectTimeoutMs = static_cast<long>(limits.connectTimeout.count());
        settings.readTimeoutMs = mode == Mode::Text ? TextReadTimeoutMs : MemoryReadTimeoutMs;
        settings.maxDroppedBodyBytes = limits.maxDroppedBodyBytes;
        if (mode == Mode::Text)
            settings.overallLimit = limits.textCallLimit;
        if (mode == Mode::Stream) {
            settings.lowSpeedWindow = limits.downloadFloorWindow;
            settings.lowSpeedBytes = limits.downloadFloorBytes;
            settings.maxReceiveBytesPerSecond = limits.maxDownloadBytesPerSecond;
        }
        settings.trust = trust.get();
        settings.cancel = options.cancel;
        settings.proxy = options.proxy;
        settings.guard = options.guard;
        return settings;
    }

    bool Cancelled() const { return options.cancel && options.cancel->load(); }

    // Whether retry number `retry` may go: within the policy's count, and after its wait. When it may not
    // for a reason of its own, that reason joins the last failure's.
    bool MayRetry(int retry) {
        const RetryPolicy& policy = options.retry;
        if (retry > policy.retries || Cancelled())
            return false;
        if (!policy.beforeRetry)
            return true;
        QString why;
        if (policy.beforeRetry(retry, lastHead, &why))
            return true;
        if (!why.isEmpty())
            lastError = lastError.isEmpty() ? why : lastError + u"; "_qs + why;
        return false;
    }

    // What asking past the end of a body without a length showed.
    enum class PastEnd {
        Confirmed, // a 416 gave its length as the whole file's; the target was told
        Unknown,   // nothing: no answer, or one that says nothing of the length
        Resumed,   // a 206 went on with the rest of the file, and it came whole
        Cut,       // a 206 showed a larger file but cannot be appended: the file starts over
        Failed,    // the target refused, the rest broke off, or the call was cancelled
    };

    bool Get(HttpTransfer& transfer, const QString& url, Receiver& receiver);
    PastEnd AskPastEnd(HttpTransfer& transfer, BodyTarget& target, const Receiver& body, qint64* total);
    HeadVerdict TakeHead(const AnswerHead& head, Receiver& receiver);
    // False when the bytes cannot be taken, with why in `error` (never null: the transfer's own reason).
    bool TakeBody(QByteArrayView bytes, Receiver& receiver, QString* error);
    StepRequest StepFor(const Address& address, const ResumePoint* resume) const;

    TMyQQ& q;
    FetcherOptions options;
    std::shared_ptr<const TrustStore> trust;
    std::unique_ptr<CookieStore> ownStore;
    CookieStore* store = nullptr;
    ProgressObserver progress;
    QString lastError;
    int lastStatus = 0;
    AnswerHead lastHead; // of the answer lastStatus is of
};

StepRequest TMyQQ::Impl::StepFor(const Address& address, const ResumePoint* resume) const {
    const RequestSettings& request = q.Http.Request;
    StepRequest step;
    // libcurl connects to this address; what is sent is our own target and Host header. The address
    // rules have dropped any user information, so libcurl never sees credentials to send.
    const QString& host = address.host;
    const QString scheme = address.IsHttps() ? u"https"_qs : u"http"_qs;
    step.connectUrl = (scheme + u"://"_qs + host + u':' + QString::number(address.port) + u'/').toUtf8();
    step.target = request.URL.toUtf8();
    step.hostForMessages = host;
    step.port = address.port;
    step.https = address.IsHttps();
    step.ipv4Only = !host.startsWith(u'[');
    if (!request.Connection.isEmpty())
        step.headers.append(HeaderLine("Connection", request.Connection));
    step.headers.append(HeaderLine("Content-Type", request.ContentType));
    step.headers.append(HeaderLine("Host", request.Host));
    step.headers.append(HeaderLine("Accept", request.Accept));
    step.headers.append(HeaderLine("Accept-Encoding", request.AcceptEncoding));
    step.headers.append(HeaderLine("User-Agent", request.UserAgent));
    if (!request.Referer.isEmpty())
        step.headers.append(HeaderLine("Referer", request.Referer));
    const QByteArray cookies = store->CookieHeader(address);
    if (!cookies.isEmpty())
        step.headers.append("Cookie: " + cookies);
    if (resume) {
        step.headers.append("Range: bytes=" + QByteArray::number(resume->offset) + '-');
        // A question past the end of a file without a validator asks without a condition.
        if (!resume->validator.isEmpty())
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
    receiver.expected = head.contentLength;
    receiver.validator = head.acceptsByteRanges ? RangeValidatorOf(head) : QByteArray();
    if (receiver.probe) {
        // Only a range from exactly where the body stopped, of a larger file, says anything; a 200 is
        // the whole file again and is closed unread.
        const ResumePoint& asked = *receiver.resume;
        const std::optional<ContentRange> range =
            head.status == 206 ? ParseContentRange(head.contentRange) : std::nullopt;
        if (!range || range->first != asked.offset || range->total <= asked.offset ||
            range->last + 1 != range->total ||
            (head.contentLength >= 0 && head.contentLength != range->last - range->first + 1)) {
            lastError = u"status %1 to a request for what lies past the body"_qs.arg(head.status);
            return HeadVerdict::Refuse;
        }
        receiver.total = range->total;
        if (!HasValidator(head, asked.validator)) {
            // The body was cut, but without the file's validator the rest could be another file's.
            lastError = u"body cut off at %1 of %2 bytes"_qs.arg(asked.offset).arg(range->total);
            receiver.cut = true;
            return HeadVerdict::Refuse;
        }
        offset = range->first;
        total = range->total;
        receiver.expected = range->last - range->first + 1;
        receiver.validator = asked.validator;
    } else if (head.status == 206) {
        const ResumePoint* resume = receiver.resume;
        if (!resume) {
            lastError = u"a partial answer (206) to a request for the whole file"_qs;
            receiver.refused = true;
            return HeadVerdict::Refuse;
        }
        // Only a range of the same file that goes on exactly where the bytes there stop, to the end of
        // the file, can be appended (RFC 9110 §14.4, §13.1.5). Whatever else came, the file starts over.
        const std::optional<ContentRange> range = ParseContentRange(head.contentRange);
        QString misfit;
        if (!range)
            misfit = u"a partial answer without a usable Content-Range (\"%1\")"_qs.arg(
                QString::fromLatin1(head.contentRange));
        else if (!HasValidator(head, resume->validator))
            misfit = u"a partial answer from another version of the file"_qs;
        else if (range->first != resume->offset || range->total != resume->total ||
                 range->last + 1 != range->total)
            misfit = u"a partial answer that does not continue the file (Content-Range: %1, asked from byte "
                     u"%2 of %3)"_qs.arg(QString::fromLatin1(head.contentRange))
                         .arg(resume->offset)
                         .arg(resume->total);
        else if (head.contentLength >= 0 && head.contentLength != range->last - range->first + 1)
            misfit = u"a partial answer whose length (%1) is not its range's"_qs.arg(head.contentLength);
        if (!misfit.isEmpty()) {
            lastError = misfit;
            receiver.misfit = true;
            return HeadVerdict::Refuse;
        }
        offset = range->first;
        total = range->total;
        receiver.expected = range->last - range->first + 1;
        receiver.validator = resume->validator;
    }
    receiver.total = total;
    if (QString refusal; !receiver.target->Begin(head, offset, total, &refusal)) {
        lastError = refusal;
        receiver.refused = true;
        return HeadVerdict::Refuse;
    }
    receiver.offset = offset;
    receiver.began = true;
    return HeadVerdict::ReadBody;
}

bool TMyQQ::Impl::TakeBody(QByteArrayView bytes, Receiver& receiver, QString* error) {
    if (receiver.mode == Mode::Stream) {
        // Without a Content-Length a 206 ends with its connection; what goes past its range is no part
        // of the file.
        if (receiver.expected >= 0 && receiver.taken + bytes.size() > receiver.expected) {
            *error = u"the answer goes on past its %1 bytes"_qs.arg(receiver.expected);
            receiver.refused = true;
            return false;
        }
        if (!receiver.target->Write(bytes, error)) {
            receiver.refused = true;
            return false;
        }
        receiver.taken += bytes.size();
        return true;
    }
    const qsizetype maxText = options.limits.maxTextBytes;
    if (receiver.mode == Mode::Text && receiver.buffer->size() + bytes.size() > maxText) {
        *error = u"answer larger than %1"_qs.arg(SizeText(maxText));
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
        if (!IsHttpScheme(*next)) {
            // Any other scheme would be spoken to as plain HTTP, at whatever port it names.
            request.URL = text;
            lastError =
                u"the address uses the scheme \"%1\"; only http and https are followed"_qs.arg(next->scheme);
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
        if (HasControlCharacter(request.Referer)) {
            lastError = u"control character in the Referer"_qs;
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
        receiver.answered = head;
        lastHead = head;
        const bool redirect = LeadsOn(head);
        switch (outcome.kind) {
        case StepOutcome::Kind::Stopped:
            // The redirect one past the limit: complete, with no body. A download has no file then.
            if (receiver.mode == Mode::Stream) {
                lastError = u"more than %1 redirects"_qs.arg(MaxRedirects);
                return false;
            }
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
            // Another attempt would go to the same address, and be refused again.
            if (outcome.addressRefused)
                receiver.refused = true;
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
        if (!redirect && receiver.mode == Mode::Stream && receiver.expected >= 0 &&
            receiver.taken != receiver.expected) {
            // A 206 without a Content-Length, or one whose head was cut, ends where its connection did.
            lastError = u"body cut off at %1 of %2 bytes"_qs.arg(receiver.taken).arg(receiver.expected);
            return false;
        }
        if (!redirect)
            return true;
        ++redirects;
        text = QString::fromUtf8(head.location);
    }
}

TMyQQ::Impl::PastEnd TMyQQ::Impl::AskPastEnd(HttpTransfer& transfer, BodyTarget& target, const Receiver& body,
                                             qint64* total) {
    // RFC 9110 §14.2: a range that starts at the file's length is unsatisfiable, and the 416 says the
    // length (§15.5.17); one within the file is the rest of it.
    const ResumePoint asked{body.offset + body.taken, -1, body.validator};
    Receiver probe = Receiver::Streaming(target);
    probe.resume = &asked;
    probe.probe = true;
    const int bodyStatus = lastStatus;
    if (Get(transfer, q.Http.current.AbsoluteUrl(), probe))
        return PastEnd::Resumed;
    if (probe.began || probe.refused || Cancelled())
        return PastEnd::Failed;
    // What came was no answer about the body's status; the body's own stays the call's.
    lastStatus = bodyStatus;
    if (probe.cut) {
        *total = probe.total;
        return PastEnd::Cut;
    }
    const std::optional<qint64> length =
        probe.answered.status == 416 ? ParseUnsatisfiedRange(probe.answered.contentRange) : std::nullopt;
    if (!length || *length != asked.offset)
        return PastEnd::Unknown;
    target.TotalConfirmed(*length);
    return PastEnd::Confirmed;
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
    d->lastHead = AnswerHead{};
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
    d->lastHead = AnswerHead{};
    Data.clear();
    HttpTransfer transfer(d->SettingsFor(Impl::Mode::Memory));
    Impl::Receiver first = Impl::Receiver::Into(Impl::Mode::Memory, Data);
    if (d->Get(transfer, URL, first)) {
        d->lastError.clear();
        return true;
    }
    if (d->Cancelled() || first.refused)
        return false; // whoever cancelled wants no second attempt, and a refused address stays refused
    Data.clear();
    Impl::Receiver second = Impl::Receiver::Into(Impl::Mode::Memory, Data);
    if (d->Get(transfer, URL, second)) {
        d->lastError.clear();
        return true;
    }
    return false;
}

bool TMyQQ::SSLGetF(const QString& URL, BodyTarget& target, const ResumePoint& from) {
    d->lastError.clear();
    d->lastStatus = 0;
    d->lastHead = AnswerHead{};
    HttpTransfer transfer(d->SettingsFor(Impl::Mode::Stream));
    // Each attempt goes on where the bytes there stop, when an answer said how: byte ranges of a file
    // that a strong validator pins down. A 200 to a range request starts the file over; the target is
    // told.
    std::optional<ResumePoint> resume;
    if (from.offset > 0 && from.total > from.offset && !from.validator.isEmpty())
        resume = from;
    QString address = URL;
    int retries = 0;
    bool restarted = false;
    for (;;) {
        Impl::Receiver attempt = Impl::Receiver::Streaming(target);
        attempt.resume = resume ? &*resume : nullptr;
        if (d->Get(transfer, address, attempt)) {
            qint64 total = -1;
            const Impl::PastEnd past = attempt.EndedWithConnection() && target.CouldBeWhole()
                                           ? d->AskPastEnd(transfer, target, attempt, &total)
                                           : Impl::PastEnd::Unknown;
            if (past == Impl::PastEnd::Failed)
                return false;
            if (past != Impl::PastEnd::Cut) {
                d->lastError.clear();
                return true;
            }
            // Cut where a box, frame or marker happened to end: fetched again, when that is still allowed.
            d->lastError = u"body cut off at %1 of %2 bytes"_qs.arg(attempt.taken).arg(total);
            if (!d->MayRetry(++retries))
                return false;
            resume.reset();
            address = URL;
            continue;
        }
        // Another attempt would meet the same refusal, a canceller wants none, and a file host that said
        // the file is not there for good (a 404, a 403) would only say it again.
        if (d->Cancelled() || attempt.refused || IsFinalRefusal(d->lastStatus))
            return false;
        if (attempt.misfit) {
            // Another file, or another part of it: nothing of it was taken. The file starts over, once.
            target.Superseded();
            if (restarted)
                return false;
            restarted = true;
            resume.reset();
            address = URL;
            continue;
        }
        if (!d->MayRetry(++retries))
            return false;
        if (attempt.head.status == 0)
            continue; // no 2xx came: the same request again, from the same point
        const qint64 there = attempt.offset + attempt.taken;
        if (there > 0 && attempt.total > there && !attempt.validator.isEmpty()) {
            resume = ResumePoint{there, attempt.total, attempt.validator};
            address = Http.current.AbsoluteUrl();
        } else {
            resume.reset();
            address = URL;
        }
    }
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

const AnswerHead& TMyQQ::LastHead() const {
    return d->lastHead;
}

} // namespace mirelo
