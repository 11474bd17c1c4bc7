/*
 * Covers the parts of the HTTP layer that need no network: finding response headers, naming
 * failures and checking what goes into a request header. TransportError takes its message from the
 * fixed word of its kind, while RequestRefused carries one constant text. Header values and names
 * are checked separately, both refusing by exception, and no state is kept between calls.
 */
#include "core/stt/http.h"

#include <algorithm>
#include <cctype>

#include "unicode/ascii.h"
#include "unicode/utf8.h"

namespace sorrelvox {
namespace {

bool is_token_char(unsigned char c) {
  constexpr std::string_view EXTRA = "!#$%&'*+-.^_`|~";
  // An unsigned argument matters because std::isalnum is undefined for negative values other than
  // EOF.
  return std::isalnum(c) != 0 || EXTRA.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (unicode::ascii_iequals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::string_view to_string(TransportFailure kind) {
  switch (kind) {
    case TransportFailure::TIMEOUT:
      return "timeout";
    case TransportFailure::NAME_RESOLUTION:
      return "name_resolution";
    case TransportFailure::CONNECT_FAILED:
      return "connect_failed";
    case TransportFailure::CONNECTION_LOST:
      return "connection_lost";
    case TransportFailure::TLS:
      return "tls";
    case TransportFailure::PROTOCOL:
      return "protocol";
    case TransportFailure::OTHER:
      return "os_error";
  }
  // Reached only by a value outside the enumerators, which then reads like OTHER.
  return "os_error";
}

TransportError::TransportError(TransportFailure kind, bool on_new_connection)
    : std::runtime_error(std::string(to_string(kind))),
      kind_(kind),
      on_new_connection_(on_new_connection) {}

RequestRefused::RequestRefused() : std::runtime_error("request refused by the HTTP client") {}

std::string encode_header_value(std::string_view value) {
  std::optional<std::string> bytes = unicode::to_latin1(value);
  if (!bytes) throw RequestRefused();
  const bool has_control = std::any_of(bytes->begin(), bytes->end(), [](char c) {
    // Where char is signed, 0xE9 (é) would otherwise compare as -23 and be refused as below 0x20.
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7F;
  });
  if (has_control) throw RequestRefused();
  return std::move(*bytes);
}

void check_header_name(std::string_view name) {
  const bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return is_token_char(static_cast<unsigned char>(c));
  });
  if (!valid) throw RequestRefused();
}

}  // namespace sorrelvox
