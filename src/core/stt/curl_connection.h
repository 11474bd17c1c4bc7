#pragma once

#include <memory>

#include "core/stt/https_connection.h"

namespace sorrelvox {

// An HttpConnection over one libcurl easy handle. The handle keeps its
// connection alive between requests, so a handle returned to a pool is a
// warm connection. TLS verification (peer and host name) is always on; the
// endpoint's CA bundle replaces the system trust store when given.
// Construction throws std::invalid_argument for an invalid endpoint.
std::unique_ptr<HttpConnection> make_curl_connection(const HttpsEndpoint& endpoint);

}  // namespace sorrelvox
