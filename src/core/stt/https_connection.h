#pragma once

#include <functional>
#include <memory>

#include "core/stt/http.h"

namespace sorrelvox {

// Throws std::invalid_argument unless the address is https:// with a host and
// the timeout a positive number of seconds.
void validate_endpoint(const HttpsEndpoint& endpoint);

// The system's own HTTPS client behind HttpConnection: libcurl on Linux,
// WinHTTP on Windows (which follows the user's proxy settings and trusts the
// Windows certificate store). Not yet connected; construction throws
// std::invalid_argument for an endpoint the client cannot serve.
std::unique_ptr<HttpConnection> make_https_connection(const HttpsEndpoint& endpoint);

using ConnectionFactory = std::function<std::unique_ptr<HttpConnection>()>;

// Makes a new connection per call; checks the endpoint at once.
ConnectionFactory https_connection_factory(HttpsEndpoint endpoint);

}  // namespace sorrelvox
