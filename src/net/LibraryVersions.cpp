/*
 * Asks libcurl and OpenSSL for their versions at run time, with "unknown" standing in when libcurl
 * gives no version string.
 */
#include "net/LibraryVersions.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

namespace mirelo {

QStringList NetworkLibraryVersions() {
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    return {
        u"libcurl "_qs + QString::fromLatin1(curl && curl->version ? curl->version : "unknown"),
        u"OpenSSL "_qs + QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION_STRING)),
    };
}

} // namespace mirelo
