/*
 * Checks a service address and timeout, and builds connections to it with the client chosen at
 * compile time, WinHTTP or libcurl.
 */
#include "core/stt/https_connection.h"

#include <cmath>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "unicode/ascii.h"

#ifdef _WIN32
#include "core/stt/winhttp_connection.h"
#else
#include "core/stt/curl_connection.h"
#endif

namespace sorrelvox {
namespace {

bool starts_with_https(std::string_view url) {
  constexpr std::string_view SCHEME = "https://";
  if (url.size() <= SCHEME.size() || url[SCHEME.size()] == '/') return false;
  return unicode::ascii_istarts_with(url, SCHEME);
}

}  // namespace

void validate_endpoint(const HttpsEndpoint& endpoint) {
  if (!starts_with_https(endpoint.base_url)) {
    throw std::invalid_argument("the service address must be an https:// address");
  }
  // The negated comparison also catches NaN, which is not greater than anything; isfinite then
  // rules out infinity.
  if (!(endpoint.timeout_s > 0.0) || !std::isfinite(endpoint.timeout_s)) {
    throw std::invalid_argument("the connection timeout must be a positive number of seconds");
  }
}

std::unique_ptr<HttpConnection> make_https_connection(const HttpsEndpoint& endpoint) {
#ifdef _WIN32
  return make_winhttp_connection(endpoint);
#else
  return make_curl_connection(endpoint);
#endif
}

ConnectionFactory https_connection_factory(HttpsEndpoint endpoint) {
  // Refuses what the connection itself would refuse, before any is made.
  (void)make_https_connection(endpoint);
  // The lambda owns its copy of the endpoint, so it may outlive the caller's, and its connections
  // share that copy's abort flag.
  return [endpoint = std::move(endpoint)] { return make_https_connection(endpoint); };
}

}  // namespace sorrelvox
