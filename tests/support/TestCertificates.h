#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>

// Certificates made when the tests run, so no key is ever committed: a test CA, server certificates
// signed by it (for 127.0.0.1 and localhost, expired, for another host) and a self-signed one. The CA's
// certificate is written as PEM for FetcherOptions::caFile.
namespace mirelo::test {

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A certificate with its private key.
struct CertifiedKey {
    X509Ptr certificate;
    PkeyPtr key;
};

class TestCertificates {
public:
    // Made once per test program; making keys takes a moment.
    static const TestCertificates& Shared();

    TestCertificates();

    const CertifiedKey& Ca() const { return m_ca; }
    const CertifiedKey& Server() const { return m_server; }         // 127.0.0.1 and localhost, by the CA
    const CertifiedKey& SelfSigned() const { return m_selfSigned; } // 127.0.0.1 and localhost, by itself
    const CertifiedKey& Expired() const { return m_expired; }       // by the CA, ended yesterday
    const CertifiedKey& WrongHost() const { return m_wrongHost; }   // by the CA, for wrong.example only

    // PEM file holding the CA's certificate.
    QString CaFile() const { return m_caFile; }
    // PEM file holding an unrelated CA's certificate: trusting it must not help.
    QString OtherCaFile() const { return m_otherCaFile; }

    // The certificate as PEM text.
    static QByteArray Pem(const X509* certificate);

private:
    QTemporaryDir m_dir;
    CertifiedKey m_ca;
    CertifiedKey m_otherCa;
    CertifiedKey m_server;
    CertifiedKey m_selfSigned;
    CertifiedKey m_expired;
    CertifiedKey m_wrongHost;
    QString m_caFile;
    QString m_otherCaFile;
};

} // namespace mirelo::test
