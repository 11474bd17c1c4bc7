#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/stt/http.h"
#include "support/common/child_process.h"
#include "support/common/temp_dir.h"
#include "support/stt/test_certificates.h"

namespace sorrelvox::test {

// One scripted answer of the stand-in.
struct StandInReply {
  enum class Action { RESPOND, HANG, DROP };

  int status = 200;
  HttpHeaders headers;
  // Raw bytes of the body; nullopt answers {"text": ""}.
  std::optional<std::string> body;
  Action action = Action::RESPOND;
  double hang_s = 60.0;
  // Answer, then close the connection without announcing it: the client
  // holds a kept-alive connection that is already dead.
  bool close_after = false;

  static StandInReply json(int status, std::string body);
  static StandInReply text(std::string transcript);  // 200 {"text": ...}
  static StandInReply with_status(int status);
  static StandInReply hang(double seconds);
  // Close the connection without any answer.
  static StandInReply drop();
  StandInReply& header(std::string name, std::string value);
  StandInReply& closing();
};

struct ReceivedRequest {
  std::string method;
  std::string path;
  HttpHeaders headers;  // as received, in order
  // Raw bytes; kept by the stand-in for its last few requests only.
  std::string body;
  bool body_kept = false;
  std::size_t body_size = 0;
  std::string body_sha256;  // lower-case hex

  std::optional<std::string> header(std::string_view name) const;
};

struct StandInStats {
  int handshakes = 0;         // TLS handshakes completed, one per connection
  int failed_handshakes = 0;  // clients that gave up during the handshake
  int requests = 0;
  int open_connections = 0;
};

// The speech service's stand-in: an HTTPS server on 127.0.0.1 on a free port,
// with a certificate from a throwaway CA made for it, answering from a script
// (an empty script answers 200 {"text": ""}; HEAD always gets an empty 200).
// Start-up and every command are bounded by timeouts, and the server process
// is ended when the object goes away, also when a test fails.
class HttpsStandIn {
 public:
  HttpsStandIn();
  // A stand-in whose CA nobody trusts, even on Windows, where the stand-ins
  // of one process otherwise share one CA in the system store; its
  // endpoint() carries no trust either.
  struct UntrustedCa {};
  explicit HttpsStandIn(UntrustedCa);
  ~HttpsStandIn();
  HttpsStandIn(const HttpsStandIn&) = delete;
  HttpsStandIn& operator=(const HttpsStandIn&) = delete;

  int port() const noexcept { return port_; }
  std::string base_url() const;
  // The throwaway CA, to trust through the endpoint's CA bundle.
  const std::filesystem::path& ca_bundle() const noexcept { return certificates_.ca_cert; }
  // A scratch folder that lives as long as the stand-in.
  const std::filesystem::path& folder() const noexcept { return folder_.path(); }
  // This stand-in as an endpoint that trusts it: through the CA bundle, or
  // on Windows through the system store, which the CA is added to.
  HttpsEndpoint endpoint(double timeout_s = 10.0) const;

  void script(const std::vector<StandInReply>& replies);
  std::vector<ReceivedRequest> requests();
  StandInStats stats();
  // Closes every kept-alive connection waiting for its next request, as a
  // front end that drops idle connections does. Returns how many.
  int close_idle();
  void reset();
  // Ends the server; its port then refuses connections.
  void stop();

 private:
  void start();
  std::string command(const std::string& json_line);

  TempDir folder_;
  TestCertificates certificates_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
  bool untrusted_ = false;
};

// Where the stand-in's script lives in the source tree.
std::filesystem::path stand_in_script();

}  // namespace sorrelvox::test
