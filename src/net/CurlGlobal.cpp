#include "net/CurlGlobal.h"

#include <curl/curl.h>
#include <mutex>
#include <openssl/crypto.h>

namespace mirelo {

bool EnsureCurlGlobal() {
    // curl_global_init is not thread-safe and must run exactly once; it is never undone, since fetchers
    // on other threads may still be running while the process ends.
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

void ReleaseThreadState() {
    OPENSSL_thread_stop();
}

} // namespace mirelo
