#pragma once
// Readable descriptions of libcurl transfer failures, worded like the desktop's own network errors
// (time-out, host not found, cannot connect, no network, TLS, connection lost).
#include <curl/curl.h>

#include <string>

#include "common/network_state.h"

namespace kiv::http {

enum class TransferFailure {
    TimedOut,
    HostNotFound,
    CannotConnect,
    NoNetwork,         // the host could not be found or reached and the system has no network
    SecureConnection,  // the TLS handshake failed
    BadCertificate,
    ConnectionLost,
    TooManyRedirects,
    BadContentEncoding,
    BadServerResponse,
    Cancelled,
    ResponseTooLarge,
    OutOfMemory,
    Other,
};

// osErrno is the socket error curl saw (CURLINFO_OS_ERRNO), 0 when none. networkAvailable is
// asked only when a name did not resolve.
TransferFailure classifyTransferError(CURLcode code, long osErrno, const net::NetworkPresence& networkAvailable);
std::string describeTransferError(CURLcode code, long osErrno, const net::NetworkPresence& networkAvailable);

}  // namespace kiv::http
