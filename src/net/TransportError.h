#pragma once

#include <QString>
#include <curl/curl.h>

// The short reasons a fetcher gives for a failed transfer, built in one place from libcurl's result.
namespace mirelo {

struct TransportFailure {
    CURLcode code = CURLE_OK;
    QString host;             // the host the transfer went to, as the address names it
    long tlsVerifyResult = 0; // OpenSSL's X509_V_* result of the peer check
    QString detail;           // libcurl's own message, for codes without a reason of ours
};

QString DescribeTransportFailure(const TransportFailure& failure);

} // namespace mirelo
