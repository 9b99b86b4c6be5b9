#pragma once

#include <QString>
#include <curl/curl.h>
#include <memory>
#include <openssl/x509.h>

// The roots a fetcher trusts: the system's, from the files libcurl would read, plus the certificates of
// an optional PEM file (the CLI's --ca-file, the tests' own CA). Reading the system's bundle costs tens
// of milliseconds, so each distinct set is built once per process and shared by every fetcher and every
// connection; OpenSSL's stores may be used by several handshakes at once.
namespace mirelo {

class TrustStore {
public:
    // The store for `pemFile` (empty: the system's roots only), built on first use. A file that cannot
    // be used gives a store whose Error() says why; it is not kept, so a later call reads the file again.
    static std::shared_ptr<const TrustStore> For(const QString& pemFile);

    // Empty when the store can be used; otherwise why not.
    const QString& Error() const { return m_error; }

    // Makes an easy handle verify against this store instead of reading the bundle itself. The store
    // must outlive the handle's transfers.
    void ApplyTo(CURL* easy) const;

    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

private:
    explicit TrustStore(const QString& pemFile);
    bool AddSystemRoots();
    bool AddFile(const QString& pemFile);
    static CURLcode InstallStore(CURL* easy, void* sslContext, void* self);

    struct StoreFree {
        void operator()(X509_STORE* store) const { X509_STORE_free(store); }
    };
    std::unique_ptr<X509_STORE, StoreFree> m_store;
    QString m_error;
};

} // namespace mirelo
