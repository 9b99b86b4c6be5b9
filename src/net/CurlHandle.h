#pragma once

#include <curl/curl.h>
#include <memory>

// Owners for libcurl's handles: each is freed by its destructor, also when a transfer fails midway.
namespace mirelo {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// A header list for CURLOPT_HTTPHEADER. libcurl keeps only the pointer, so the list must outlive the
// transfer it was given to.
class CurlHeaderList {
public:
    CurlHeaderList() = default;

    // False when libcurl could not copy the line (out of memory); the list is then left as it was.
    bool Append(const char* line) {
        curl_slist* grown = curl_slist_append(m_list.get(), line);
        if (!grown)
            return false;
        m_list.release();
        m_list.reset(grown);
        return true;
    }
    curl_slist* Get() const { return m_list.get(); }

private:
    struct Deleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    std::unique_ptr<curl_slist, Deleter> m_list;
};

} // namespace mirelo
