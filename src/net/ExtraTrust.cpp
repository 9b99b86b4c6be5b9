#include "net/ExtraTrust.h"

#include <QFile>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace mirelo {

namespace {

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// A trust file larger than this is not a bundle of roots; refusing it keeps a wrong path from filling
// memory.
constexpr qint64 kMaxTrustFileBytes = 16 * 1024 * 1024;

} // namespace

ExtraTrust::ExtraTrust(const QString& pemFile) {
    if (pemFile.isEmpty())
        return;
    QFile file(pemFile);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = u"cannot read trust file %1"_qs.arg(pemFile);
        return;
    }
    if (file.size() > kMaxTrustFileBytes) {
        m_error = u"trust file %1 is too large"_qs.arg(pemFile);
        return;
    }
    const QByteArray pem = file.readAll();
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio) {
        m_error = u"out of memory reading trust file %1"_qs.arg(pemFile);
        return;
    }
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        m_certificates.emplace_back(certificate);
    // The loop ends on the error "no start line" at the end of the file; it must not linger in this
    // thread's error queue, where a later handshake would read it as its own.
    ERR_clear_error();
    if (m_certificates.empty())
        m_error = u"no certificate in trust file %1"_qs.arg(pemFile);
}

void ExtraTrust::applyTo(CURL* easy) const {
    if (m_certificates.empty())
        return;
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &ExtraTrust::addToContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    // libcurl may share a cached store of the system's roots between connections; the extra roots are
    // added to the context's store, which must then be this connection's own.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
}

CURLcode ExtraTrust::addToContext(CURL*, void* sslContext, void* self) {
    const auto* trust = static_cast<const ExtraTrust*>(self);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    for (const auto& certificate : trust->m_certificates) {
        // OpenSSL 3 accepts a certificate that the store holds already.
        if (X509_STORE_add_cert(store, certificate.get()) != 1) {
            ERR_clear_error();
            return CURLE_SSL_CACERT_BADFILE;
        }
    }
    return CURLE_OK;
}

} // namespace mirelo
