#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorrelvox {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

enum class HttpMethod { GET, HEAD, POST };

struct HttpRequest {
  HttpMethod method = HttpMethod::GET;
  // Below the endpoint's base address: "/openai/v1/models".
  std::string path;
  // Sent in this order, after nothing the caller did not ask for except
  // what the client itself must add (Host, Content-Length, Accept-Encoding).
  HttpHeaders headers;
  std::string body;
};

// The most of a response body a connection reads. Every answer the service
// gives is far smaller; a larger one is not read on, so a broken or hostile
// server cannot make the program hold any amount.
inline constexpr std::size_t HTTP_BODY_CAP_BYTES = 1048576;

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;
  // False when the body ran past the cap: `body` holds its first bytes only,
  // the rest was never read, and the connection cannot carry another
  // request, so it is discarded rather than returned to a pool.
  bool complete = true;

  // The first header of that name, compared without regard to case as HTTP
  // header names are.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Why a request did not produce a complete response. Each kind has a fixed
// word that is safe to show and log.
enum class TransportFailure {
  TIMEOUT,
  NAME_RESOLUTION,
  CONNECT_FAILED,
  CONNECTION_LOST,
  TLS,
  PROTOCOL,
  OTHER,
};

// "timeout", "name_resolution", "connect_failed", "connection_lost", "tls",
// "protocol", "os_error".
std::string_view to_string(TransportFailure kind);

// The exchange failed on the way. The message is only the kind's word: the
// HTTP library's own error text can quote the request and is never used.
class TransportError : public std::runtime_error {
 public:
  explicit TransportError(TransportFailure kind, bool on_new_connection = false);
  TransportFailure kind() const noexcept { return kind_; }
  // True when the failure happened on a connection opened for this very
  // request (the HTTP client replaced a kept-alive connection it found dead
  // on its own), so it is not the death of an idle keep-alive.
  bool on_new_connection() const noexcept { return on_new_connection_; }

 private:
  TransportFailure kind_;
  bool on_new_connection_;
};

// The request cannot be put on the wire as given (a header value with a line
// break, or characters outside ISO-8859-1). Nothing was sent.
class RequestRefused : public std::runtime_error {
 public:
  RequestRefused();
};

// The header line bytes for `value`: ISO-8859-1, no control characters
// except tab. Throws RequestRefused otherwise, so outside text can never
// split a header or start a new one.
std::string encode_header_value(std::string_view value);
// Names are HTTP tokens; anything else throws RequestRefused.
void check_header_name(std::string_view name);

// Where the connections of a pool go, and how.
// Once raised, every transfer of the connections that share it ends within
// about a second (the transfer fails with TransportError) and no new one
// starts. Raised at shutdown so no worker waits out a slow service. Any
// thread may call both members.
class TransferAbort {
 public:
  void raise() noexcept { raised_.store(true, std::memory_order_release); }
  bool raised() const noexcept { return raised_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> raised_{false};
};

struct HttpsEndpoint {
  // "https://host[:port][/prefix]"; request paths are appended.
  std::string base_url;
  // Certificates to trust instead of the system's trust store.
  std::optional<std::filesystem::path> ca_bundle;
  // For connecting and for every blocking send or receive.
  double timeout_s = 30.0;
  // Sent with the bodiless request that opens a connection ahead of time;
  // real requests carry their own headers.
  std::string user_agent;
  // Ends the transfers when raised; none when null.
  std::shared_ptr<const TransferAbort> abort;
  // Where a response body is cut short (HttpResponse::complete).
  std::size_t max_body_bytes = HTTP_BODY_CAP_BYTES;
};

// One keep-alive HTTPS connection, used by one caller at a time. Failures
// throw TransportError or RequestRefused; any status is a response.
class HttpConnection {
 public:
  virtual ~HttpConnection() = default;
  // Opens the connection now (TCP and TLS handshake) so a later request
  // finds it ready.
  virtual void connect() = 0;
  // Sends the request and reads the whole response, or its first
  // `max_body_bytes` of body (then marked incomplete and the connection
  // closed); opens the connection first when it is not open.
  virtual HttpResponse perform(const HttpRequest& request) = 0;
  // Closes the connection; may throw, callers ignore that.
  virtual void close() = 0;
};

}  // namespace sorrelvox
