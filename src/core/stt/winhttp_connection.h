#pragma once

#include <memory>

#include "core/stt/https_connection.h"

namespace sorrelvox {

// An HttpConnection over one WinHTTP session. The session keeps its
// connection alive between requests, so a connection returned to a pool is
// warm. The proxy is the user's (automatic proxy where Windows offers it),
// TLS is verified against the Windows certificate store, redirects are never
// followed, and every resolve, connect, send and receive gets the endpoint's
// timeout. Construction throws std::invalid_argument for an invalid endpoint
// and for one with a CA bundle: WinHTTP trusts the system store only, and a
// caller must never believe a narrower trust is in force.
std::unique_ptr<HttpConnection> make_winhttp_connection(const HttpsEndpoint& endpoint);

}  // namespace sorrelvox
