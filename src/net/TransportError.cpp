/*
 * Maps a libcurl result code to one short reason. DescribeTransportFailure picks the wording by
 * code and passes a failed peer check on to DescribeCertificate, which chooses by OpenSSL's verify
 * result. WithDetail adds the message of the transfer where the code alone says little.
 */
#include "net/TransportError.h"

#include <openssl/x509_vfy.h>

namespace mirelo {

namespace {

// A chain that does not verify fails the handshake itself, with OpenSSL's reason recorded. libcurl
// checks the name after a handshake that succeeded, and records only "not OK" (1) when it fails.
constexpr long NameCheckFailed = 1;

QString DescribeCertificate(const TransportFailure& failure) {
    switch (failure.tlsVerifyResult) {
    // Reached only once libcurl has reported a failed peer check, so a chain result of OK leaves
    // the host name as what did not match.
    case X509_V_OK:
    case NameCheckFailed:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return u"certificate not for host %1"_qs.arg(failure.host);
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return u"certificate expired for host %1"_qs.arg(failure.host);
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return u"certificate not yet valid for host %1"_qs.arg(failure.host);
    default:
        return u"certificate not trusted for host %1"_qs.arg(failure.host);
    }
}

// An empty detail adds no empty brackets; "body cut off" with "18 bytes missing" gives "body cut
// off (18 bytes missing)".
QString WithDetail(const QString& reason, const QString& detail) {
    return detail.isEmpty() ? reason : reason + u" ("_qs + detail + u')';
}

} // namespace

QString DescribeTransportFailure(const TransportFailure& failure) {
    switch (failure.code) {
    // Success gives an empty string, so a caller must not take the text as proof that a failure
    // happened.
    case CURLE_OK:
        return {};
    case CURLE_COULDNT_RESOLVE_HOST:
        return u"lookup failed for host %1"_qs.arg(failure.host);
    case CURLE_COULDNT_CONNECT:
        return u"connection refused by %1"_qs.arg(failure.host);
    case CURLE_OPERATION_TIMEDOUT:
        // The only libcurl timeout set is the connection's; waits for data are timed by the transfer.
        return u"connection to %1 timed out"_qs.arg(failure.host);
    case CURLE_PEER_FAILED_VERIFICATION:
        return DescribeCertificate(failure);
    case CURLE_SSL_CONNECT_ERROR:
        return WithDetail(u"TLS handshake failed with %1"_qs.arg(failure.host), failure.detail);
    case CURLE_SSL_CACERT_BADFILE:
        return u"trusted roots could not be loaded"_qs;
    case CURLE_GOT_NOTHING:
        return u"connection closed before the answer"_qs;
    // libcurl also returns CURLE_UNSUPPORTED_PROTOCOL for a reply without a status line when
    // HTTP/0.9 is not allowed, which is why it shares this wording.
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return WithDetail(u"unreadable answer"_qs, failure.detail);
    case CURLE_SEND_ERROR:
        return WithDetail(u"sending failed"_qs, failure.detail);
    case CURLE_RECV_ERROR:
        return WithDetail(u"receiving failed"_qs, failure.detail);
    case CURLE_PARTIAL_FILE:
        return WithDetail(u"body cut off"_qs, failure.detail);
    case CURLE_OUT_OF_MEMORY:
        return u"out of memory"_qs;
    case CURLE_URL_MALFORMAT:
        return u"unusable address for host %1"_qs.arg(failure.host);
    case CURLE_FAILED_INIT:
        return u"HTTP library could not be made ready"_qs;
    default:
        // Codes without a case fall back to libcurl's generic text for the code.
        return WithDetail(QString::fromUtf8(curl_easy_strerror(failure.code)), failure.detail);
    }
}

} // namespace mirelo
