#pragma once

#include "net/CurlHandle.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

// One request and its answer over a libcurl easy handle. The handle lives as long as the transfer
// object, so the steps of one fetcher call (redirects, the retry) may share a connection; nothing of
// it outlives the call.
namespace mirelo {

class ExtraTrust;

// Status line and headers of an answer, as far as the fetcher needs them.
struct AnswerHead {
    int status = 0;
    QByteArray location;       // the first "Location" value, trimmed
    QByteArray contentType;    // the first "Content-Type" value, trimmed
    qint64 contentLength = -1; // -1: not announced
    bool chunked = false;
};

// What to do with an answer once its headers are complete.
enum class HeadVerdict {
    ReadBody, // into the caller's buffer
    DropBody, // read and thrown away (a redirect)
    Stop,     // end the transfer here, successfully; the body is not received
    Refuse,   // end the transfer here as a failure
};

struct StepRequest {
    QByteArray connectUrl;     // scheme://host:port/ — where to connect; its path is not sent
    QByteArray target;         // the request target, sent as it stands
    QList<QByteArray> headers; // "Name: value" lines in sending order
    QString hostForMessages;
    bool ipv4Only = true;
};

struct StepOutcome {
    enum class Kind {
        Complete, // the answer and its body were read
        Stopped,  // ended by HeadVerdict::Stop
        Refused,  // ended by HeadVerdict::Refuse; `head` says why
        Failed,   // the transport failed; `reason` says why
    };
    Kind kind = Kind::Failed;
    AnswerHead head;
    qint64 bodyBytes = 0;
    // Failed only because the connection ended before the announced body (Content-Length, or the
    // last chunk) had come; what came is in the buffer.
    bool cutShort = false;
    QString reason;
};

struct StepHooks {
    // Every Set-Cookie value, as soon as its header line has come.
    std::function<void(const QByteArray& value)> onSetCookie;
    // Called once per final (non-1xx) answer; an informational status other than 100 is refused
    // before this is asked.
    std::function<HeadVerdict(const AnswerHead& head)> onHead;
    // Bytes of the kept body so far, and the announced length or -1.
    std::function<void(qint64 received, qint64 total)> onProgress;
};

struct TransferSettings {
    long connectTimeoutMs = 6000;
    long readTimeoutMs = 6000; // bounds each wait for incoming data once connected
    const ExtraTrust* trust = nullptr;
    std::shared_ptr<const std::atomic<bool>> cancel;
};

class HttpTransfer {
public:
    explicit HttpTransfer(TransferSettings settings);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // One request. A kept body is appended to `body`, which is reserved for the announced length first.
    StepOutcome run(const StepRequest& request, QByteArray& body, const StepHooks& hooks);

    bool cancelled() const;

private:
    struct Run;
    static size_t onHeaderLine(char* data, size_t size, size_t count, void* run);
    static size_t onBodyData(char* data, size_t size, size_t count, void* run);
    static int onProgressTick(void* run, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int onBeforeRequest(void* run, char*, char*, int, int);
    void applyFixedOptions();

    TransferSettings m_settings;
    CurlEasy m_easy;
    char m_errorText[CURL_ERROR_SIZE] = {};
};

} // namespace mirelo
