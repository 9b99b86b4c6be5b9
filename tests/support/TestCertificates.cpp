/*
 * Generates throwaway X.509 certificates in memory, so TLS tests can meet both a server that
 * verifies and servers that fail for one chosen reason. Construction makes the CAs first, then
 * issues the server certificates from them, and last writes the CA certificates as PEM into a
 * temporary folder for clients that load their roots from a file. Every certificate gets its own
 * new key, and serial numbers come from one process-wide counter. A failure at a checked step
 * throws, so no half-built set reaches a test.
 */
#include "support/TestCertificates.h"

#include <QFile>
#include <atomic>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace mirelo::test {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ExtensionFree {
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};

// Turns a failed step into an exception; `what` names the step in the test output.
void Require(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(what);
}

PkeyPtr MakeKey() {
    PkeyPtr key(EVP_EC_gen("P-256"));
    Require(key != nullptr, "EC key");
    return key;
}

// `value` uses OpenSSL's configuration syntax, e.g. "critical,CA:TRUE". The context has no
// configuration database, so a value can't refer to a section of one.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtensionFree> extension(
        X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    Require(extension != nullptr, "certificate extension");
    // X509_add_ext stores a copy, so `extension` still frees its own; -1 appends.
    Require(X509_add_ext(certificate, extension.get(), -1) == 1, "add extension");
}

struct Request {
    const char* commonName;
    const char* subjectAltName = nullptr; // none for a CA
    bool isCa = false;
    // Days relative to now, negative for the past. The defaults give a window that opened
    // yesterday and closes in 30 days.
    long notBeforeDays = -1;
    long notAfterDays = 30;
};

// Issues a certificate for `key`, signed by `issuer` (itself when null).
X509Ptr Issue(const Request& request, EVP_PKEY* key, const CertifiedKey* issuer) {
    static std::atomic<long> serial{1};
    X509Ptr certificate(X509_new());
    Require(certificate != nullptr, "X509_new");
    X509* cert = certificate.get();
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), request.notBeforeDays * 24 * 3600);
    // The offset is in seconds: 3650 days give 315,360,000, which still fits a 32-bit long.
    X509_gmtime_adj(X509_getm_notAfter(cert), request.notAfterDays * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Mirelo tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(request.commonName), -1, -1, 0);
    X509* issuerCert = issuer ? issuer->certificate.get() : cert;
    // Comes after the subject is filled in, because a self-signed certificate copies its own
    // subject here.
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
    if (request.isCa) {
        AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
    }
    // "hash" is computed from the public key, so the key must already be set.
    AddExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    // The identifier is copied from the issuer's subject key identifier, which Issue gave it
    // earlier.
    if (issuer)
        AddExtension(cert, issuerCert, NID_authority_key_identifier, "keyid:always");
    if (request.subjectAltName)
        AddExtension(cert, issuerCert, NID_subject_alt_name, request.subjectAltName);
    // Signing comes last, since the signature covers all fields and extensions above. X509_sign
    // returns the signature's length, hence the test for > 0.
    Require(X509_sign(cert, issuer ? issuer->key.get() : key, EVP_sha256()) > 0, "X509_sign");
    return certificate;
}

CertifiedKey Make(const Request& request, const CertifiedKey* issuer) {
    CertifiedKey made;
    made.key = MakeKey();
    made.certificate = Issue(request, made.key.get(), issuer);
    return made;
}

QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& contents) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size(), "write PEM");
    return path;
}

// Clients that connect by address compare it with IP entries, not DNS ones, so both forms are
// listed.
constexpr const char* LoopbackNames = "DNS:localhost,IP:127.0.0.1";

} // namespace

// Built on the first call and then shared; initialisation of a local static is thread-safe, and
// one that throws is tried again on the next call.
const TestCertificates& TestCertificates::Shared() {
    static const TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates() {
    Require(m_dir.isValid(), "temporary folder");
    m_ca = Make({.commonName = "Mirelo Test CA", .isCa = true, .notAfterDays = 3650}, nullptr);
    m_otherCa = Make({.commonName = "Unrelated Test CA", .isCa = true, .notAfterDays = 3650}, nullptr);
    m_server = Make({.commonName = "127.0.0.1", .subjectAltName = LoopbackNames}, &m_ca);
    m_selfSigned = Make({.commonName = "127.0.0.1", .subjectAltName = LoopbackNames}, nullptr);
    // Differs from m_server in its validity window, which ran from 30 days ago to yesterday; names
    // and issuer are the same.
    m_expired = Make({.commonName = "127.0.0.1",
                      .subjectAltName = LoopbackNames,
                      .notBeforeDays = -30,
                      .notAfterDays = -1},
                     &m_ca);
    m_wrongHost = Make({.commonName = "wrong.example", .subjectAltName = "DNS:wrong.example"}, &m_ca);
    m_caFile = WriteFile(m_dir, "test-ca.pem", Pem(m_ca.certificate.get()));
    m_otherCaFile = WriteFile(m_dir, "other-ca.pem", Pem(m_otherCa.certificate.get()));
}

QByteArray TestCertificates::Pem(const X509* certificate) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    Require(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM_write_bio_X509");
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the bytes are copied before the BIO is freed on
    // return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<qsizetype>(size));
}

} // namespace mirelo::test
