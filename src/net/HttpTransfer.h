#pragma once

#include "net/AddressClass.h"
#include "net/AnswerHead.h"
#include "net/CurlHandle.h"
#include "net/ProxyConfig.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// One request and its answer over a libcurl easy handle. The handle lives as long as the transfer
// object, so the steps of one fetcher call (redirects, the retry) may share a connection; nothing of
// it outlives the call.
namespace mirelo {

class TrustStore;

// What to do with an answer once its headers are complete.
enum class HeadVerdict {
    ReadBody, // handed to onBody
    DropBody, // read and thrown away (a redirect), up to TransferSettings::maxDroppedBodyBytes
    Stop,     // end the transfer here, successfully; the body is not received
    Refuse,   // end the transfer here as a failure
};

struct StepRequest {
    QByteArray connectUrl;     // scheme://host:port/ — where to connect; its path is not sent
    QByteArray target;         // the request target, sent as it stands
    QList<QByteArray> headers; // "Name: value" lines in sending order
    QString hostForMessages;   // the host as the address writes it
    int port = 0;              // the port connectUrl names
    bool https = false;        // the address's scheme, for the choice of proxy
    bool ipv4Only = true;
};

struct StepOutcome {
    enum class Kind {
        Complete, // the answer and its body were read (a dropped body: as far as it was wanted)
        Stopped,  // ended by HeadVerdict::Stop
        Refused,  // ended by HeadVerdict::Refuse; `head` says why
        Failed,   // the transport failed; `reason` says why
    };
    Kind kind = Kind::Failed;
    AnswerHead head;
    qint64 bodyBytes = 0;
    // Failed only because the connection ended before the announced body (Content-Length, or the
    // last chunk) had come; what came was handed to onBody.
    bool cutShort = false;
    // Failed because onBody refused the bytes; `reason` is its own.
    bool bodyRefused = false;
    // Failed because the address guard refused where the request would go; `reason` names the address.
    bool addressRefused = false;
    QString reason;
};

struct StepHooks {
    // Every Set-Cookie value, as soon as its header line has come.
    std::function<void(const QByteArray& value)> onSetCookie;
    // Called once per final (non-1xx) answer; an informational status other than 100 is refused
    // before this is asked.
    std::function<HeadVerdict(const AnswerHead& head)> onHead;
    // The kept body's bytes as they come. False when they cannot be taken: the transfer stops there and
    // fails with the reason written into `error`.
    std::function<bool(QByteArrayView bytes, QString* error)> onBody;
    // Bytes of the kept body so far, and the announced length or -1: as bytes come, and on libcurl's
    // ticks (about once a second) while none do.
    std::function<void(qint64 received, qint64 total)> onProgress;
};

struct TransferSettings {
    long connectTimeoutMs = 6000;
    long readTimeoutMs = 6000; // bounds each wait for incoming data once connected
    // Bounds every request made through one transfer object together; zero: no bound.
    std::chrono::milliseconds overallLimit{0};
    // A transfer that receives fewer than lowSpeedBytes in any lowSpeedWindow fails; zero: no floor.
    qint64 lowSpeedBytes = 0;
    std::chrono::milliseconds lowSpeedWindow{0};
    // A body that is read only to be dropped (a redirect's) is read this far; then the connection is
    // closed and the answer counts as complete.
    qint64 maxDroppedBodyBytes = 64 * 1024;
    // Bytes per second libcurl receives at most (CURLOPT_MAX_RECV_SPEED_LARGE); zero: as fast as they come.
    qint64 maxReceiveBytesPerSecond = 0;
    const TrustStore* trust = nullptr;
    std::shared_ptr<const std::atomic<bool>> cancel;
    ProxyConfig proxy;  // none: straight to every host, whatever the environment says
    AddressGuard guard; // off: every address is connected to
};

class HttpTransfer {
public:
    explicit HttpTransfer(TransferSettings settings);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // One request; a kept body goes to hooks.onBody.
    StepOutcome Run(const StepRequest& request, const StepHooks& hooks);

    bool Cancelled() const;

private:
    struct RunState;
    static size_t OnHeaderLine(char* data, size_t size, size_t count, void* run);
    static size_t OnBodyData(char* data, size_t size, size_t count, void* run);
    static int OnProgressTick(void* run, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int OnBeforeRequest(void* run, char*, char*, int, int);
    static curl_socket_t OnOpenSocket(void* run, curlsocktype purpose, curl_sockaddr* address);
    void ApplyFixedOptions();

    TransferSettings m_settings;
    std::chrono::steady_clock::time_point m_deadline; // with an overall limit
    // The low-speed floor's current window: when it began and what had come by then.
    std::chrono::steady_clock::time_point m_windowStart;
    qint64 m_windowStartBytes = 0;
    qint64 m_receivedBytes = 0; // by every request of this transfer object
    CurlEasy m_easy;
    char m_errorText[CURL_ERROR_SIZE] = {};
};

} // namespace mirelo
