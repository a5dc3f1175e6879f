#pragma once
// RAII for libcurl's handles.
#include <curl/curl.h>

#include <memory>

namespace kiv {

struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// Adds a line at the end; false, with the list as it was, when curl could not. curl extends a
// list in place, so only the first line gives it a new head.
inline bool appendLine(CurlSlist& list, const char* line) {
    curl_slist* head = curl_slist_append(list.get(), line);
    if (!head) return false;
    if (!list) list.reset(head);
    return true;
}

struct CurlShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using CurlShare = std::unique_ptr<CURLSH, CurlShareDeleter>;

// A new share handle; curl is set up first, as the share may be the first thing asked of it.
inline CurlShare makeCurlShare() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return CurlShare(curl_share_init());
}

}  // namespace kiv
