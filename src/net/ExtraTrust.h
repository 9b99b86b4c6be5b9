#pragma once

#include <QString>
#include <curl/curl.h>
#include <memory>
#include <openssl/x509.h>
#include <vector>

// Root certificates trusted on top of the system's, read from one PEM file (the CLI's --ca-file, the
// tests' own CA). They are added to the store that libcurl filled with the system's roots, so a server
// may chain to either.
namespace mirelo {

class ExtraTrust {
public:
    ExtraTrust() = default;
    // Reads every certificate of the PEM file. An empty path trusts nothing extra and is not an error.
    explicit ExtraTrust(const QString& pemFile);

    bool empty() const { return m_certificates.empty(); }
    // Empty when the file could be used; otherwise why not.
    const QString& error() const { return m_error; }

    // Installs the certificates on an easy handle; the ExtraTrust must outlive its transfers.
    void applyTo(CURL* easy) const;

private:
    static CURLcode addToContext(CURL* easy, void* sslContext, void* self);

    struct X509Deleter {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    std::vector<std::unique_ptr<X509, X509Deleter>> m_certificates;
    QString m_error;
};

} // namespace mirelo
