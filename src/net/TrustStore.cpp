#include "net/TrustStore.h"

#include "net/CurlGlobal.h"
#include "net/CurlHandle.h"
#include "text/ByteSize.h"

#include <QFile>
#include <QHash>
#include <mutex>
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
constexpr qint64 MaxTrustFileBytes = 16 * 1024 * 1024;

// The stores built so far, by PEM file. Allocated once and never freed: a fetcher on another thread may
// still hold a store while the process ends, and OpenSSL must not see it freed after its own cleanup.
struct StoreCache {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<const TrustStore>> stores;
};

StoreCache& Cache() {
    static auto* stores = new StoreCache;
    return *stores;
}

} // namespace

std::shared_ptr<const TrustStore> TrustStore::For(const QString& pemFile) {
    StoreCache& stores = Cache();
    // Held while a store is built, so two fetchers starting together read the bundle once.
    const std::lock_guard lock(stores.mutex);
    if (const auto found = stores.stores.constFind(pemFile); found != stores.stores.constEnd())
        return *found;
    std::shared_ptr<const TrustStore> store(new TrustStore(pemFile));
    if (store->Error().isEmpty())
        stores.stores.insert(pemFile, store);
    return store;
}

TrustStore::TrustStore(const QString& pemFile) : m_store(X509_STORE_new()) {
    if (!m_store) {
        m_error = u"out of memory building the trust store"_qs;
        return;
    }
    // What libcurl sets on the stores it builds for OpenSSL: an intermediate that the bundle holds may
    // end a chain, and trusted certificates are looked at first.
    X509_STORE_set_flags(m_store.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
    if (AddSystemRoots())
        AddFile(pemFile);
    // Loading leaves "no start line" and the like behind; they must not linger in this thread's error
    // queue, where a later handshake would read them as its own.
    ERR_clear_error();
}

bool TrustStore::AddSystemRoots() {
    if (!EnsureCurlGlobal()) {
        m_error = u"the HTTP library could not be made ready"_qs;
        return false;
    }
    // libcurl knows where this system keeps its roots (its build-time bundle and folder).
    const CurlEasy probe(curl_easy_init());
    if (!probe) {
        m_error = u"out of memory building the trust store"_qs;
        return false;
    }
    char* bundle = nullptr;
    char* folder = nullptr;
    curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &bundle);
    curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &folder);
    // A system without one of them just trusts fewer roots, as libcurl itself would.
    if (bundle != nullptr)
        X509_STORE_load_file(m_store.get(), bundle);
    if (folder != nullptr)
        X509_STORE_load_path(m_store.get(), folder);
    return true;
}

bool TrustStore::AddFile(const QString& pemFile) {
    if (pemFile.isEmpty())
        return true;
    QFile file(pemFile);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = u"cannot read trust file %1"_qs.arg(pemFile);
        return false;
    }
    if (file.size() > MaxTrustFileBytes) {
        m_error = u"%1 is larger than %2; no file of trusted certificates is"_qs.arg(
            pemFile, SizeText(MaxTrustFileBytes));
        return false;
    }
    const QByteArray pem = file.readAll();
    const std::unique_ptr<BIO, BioDeleter> bio(
        BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio) {
        m_error = u"out of memory reading trust file %1"_qs.arg(pemFile);
        return false;
    }
    int added = 0;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        // The store takes its own reference; OpenSSL 3 accepts a certificate it holds already.
        if (X509_STORE_add_cert(m_store.get(), certificate) == 1)
            ++added;
        X509_free(certificate);
    }
    if (added == 0) {
        m_error = u"%1 holds no PEM certificate"_qs.arg(pemFile);
        return false;
    }
    return true;
}

void TrustStore::ApplyTo(CURL* easy) const {
    // libcurl reads no bundle of its own and keeps no cache of one: the context gets this store instead.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &TrustStore::InstallStore);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
}

CURLcode TrustStore::InstallStore(CURL*, void* sslContext, void* self) {
    const auto* trust = static_cast<const TrustStore*>(self);
    if (!trust->m_store)
        return CURLE_SSL_CACERT_BADFILE;
    // The context takes a reference of its own; the store stays shared.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), trust->m_store.get());
    return CURLE_OK;
}

} // namespace mirelo
