#pragma once

#include <functional>
#include <memory>

#include "core/stt/http.h"

namespace sorrelvox {

// An HttpConnection over one libcurl easy handle. The handle keeps its
// connection alive between requests, so a handle returned to a pool is a
// warm connection. TLS verification (peer and host name) is always on; the
// endpoint's CA bundle replaces the system trust store when given.
// Construction throws std::invalid_argument for an invalid endpoint.
std::unique_ptr<HttpConnection> make_curl_connection(const HttpsEndpoint& endpoint);

// Throws std::invalid_argument unless the address is https:// with a host and
// the timeout a positive number of seconds.
void validate_endpoint(const HttpsEndpoint& endpoint);

using ConnectionFactory = std::function<std::unique_ptr<HttpConnection>()>;

// Makes a new, not yet connected curl connection per call; checks the
// endpoint at once.
ConnectionFactory curl_connection_factory(HttpsEndpoint endpoint);

}  // namespace sorrelvox
