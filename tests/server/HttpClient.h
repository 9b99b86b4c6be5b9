#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <curl/curl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

// The tests' HTTP client: libcurl, asked to send the path exactly as written (no dot-segment squashing),
// so that a test can send what an attacker would.
namespace mirelo::test {

struct HttpRequest {
    QByteArray method = "GET";
    QByteArray url;
    QList<QByteArray> headers; // "Name: value"
    std::optional<QByteArray> body;
    QString caFile;        // for https://
    bool headOnly = false; // HEAD: no body is read
    // Called with all the body so far after each piece; true stops the transfer there.
    std::function<bool(const QByteArray&)> enough;
};

struct HttpReply {
    long status = 0; // 0: no answer (the transfer failed)
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers; // names in lowercase
    QString error;

    // The first value of the header `name` (lowercase); empty when it is missing.
    QByteArray Header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key == name)
                return value;
        }
        return {};
    }
    bool HasHeader(const QByteArray& name) const {
        for (const auto& header : headers) {
            if (header.first == name)
                return true;
        }
        return false;
    }
};

namespace http_client {

struct Transfer {
    HttpReply* reply;
    const HttpRequest* request;
};

inline size_t WriteBody(char* data, size_t size, size_t count, void* cls) {
    auto* transfer = static_cast<Transfer*>(cls);
    transfer->reply->body.append(data, static_cast<qsizetype>(size * count));
    if (transfer->request->enough && transfer->request->enough(transfer->reply->body))
        return 0; // ends the transfer
    return size * count;
}

inline size_t WriteHeader(char* data, size_t size, size_t count, void* cls) {
    auto* reply = static_cast<HttpReply*>(cls);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/"))
        reply->headers.clear(); // a 100 Continue's headers are not the answer's
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        reply->headers.append({line.first(colon).trimmed().toLower(), line.sliced(colon + 1).trimmed()});
    return size * count;
}

struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace http_client

inline HttpReply Fetch(const HttpRequest& request) {
    using namespace http_client;
    HttpReply reply;
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    curl_slist* list = nullptr;
    for (const QByteArray& header : request.headers)
        list = curl_slist_append(list, header.constData());
    // Without these curl adds its own Expect and Accept; the tests send only what they list.
    list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, ListFree> headers(list);
    Transfer transfer{&reply, &request};
    curl_easy_setopt(curl.get(), CURLOPT_URL, request.url.constData());
    curl_easy_setopt(curl.get(), CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, request.method.constData());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &WriteHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    if (request.headOnly)
        curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    if (request.body) {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, request.body->constData());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, request.method.constData());
    }
    if (!request.caFile.isEmpty())
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, request.caFile.toLocal8Bit().constData());
    const CURLcode result = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    if (result != CURLE_OK)
        reply.error = QString::fromUtf8(curl_easy_strerror(result));
    return reply;
}

} // namespace mirelo::test
