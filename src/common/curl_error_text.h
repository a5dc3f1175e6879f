#pragma once
// Readable descriptions of libcurl transfer failures, worded like the desktop's own network errors
// (time-out, host not found, cannot connect, no network, TLS, connection lost).
#include <curl/curl.h>

#include <string>

namespace kiv::http {

// osErrno is the socket error curl saw (CURLINFO_OS_ERRNO), 0 when none.
std::string describeTransferError(CURLcode code, long osErrno);

}  // namespace kiv::http
