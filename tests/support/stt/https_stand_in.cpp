/*
 * Runs a scripted HTTPS server as a Python child process and drives it with JSON over the child's
 * standard streams. Construction makes the certificates, launches the script and reads the chosen
 * port from its first output line. After that each operation writes one line and reads one line
 * back, so answers are matched to commands by order alone. Replies travel to the server through
 * reply_json(), and recorded requests come back through requests(), with bodies as hex in both
 * directions because JSON strings cannot carry arbitrary bytes. Once stop() has run, commands
 * throw.
 */
#include "support/stt/https_stand_in.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/stt/groq.h"
#include "support/stt/trusted_ca.h"

namespace sorrelvox::test {
namespace {

constexpr std::chrono::seconds START_TIMEOUT{20};
constexpr std::chrono::seconds COMMAND_TIMEOUT{10};
constexpr std::chrono::seconds STOP_GRACE{3};

// Writes the high half of a byte first: 0xAF becomes 10 and 15, hence "af".
std::string to_hex(std::string_view bytes) {
  constexpr std::string_view DIGITS = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Without the cast, a signed char above 0x7F would be negative and index outside DIGITS.
    const auto u = static_cast<unsigned char>(c);
    out += DIGITS[u >> 4];
    out += DIGITS[u & 0x0F];
  }
  return out;
}

std::string from_hex(std::string_view hex) {
  const auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::runtime_error("stand-in sent a malformed body");
  };
  // An even length also guarantees that hex[i + 1] exists in the loop below.
  if (hex.size() % 2 != 0) throw std::runtime_error("stand-in sent a malformed body");
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // "4a" gives 4 * 16 + 10 = 74, the byte 'J'.
    out += static_cast<char>(value(hex[i]) * 16 + value(hex[i + 1]));
  }
  return out;
}

// An absent body leaves "body_hex" out, while an empty one sends it as "", so the two stay
// distinct on the wire.
nlohmann::json reply_json(const StandInReply& reply) {
  nlohmann::json out = nlohmann::json::object();
  out["status"] = reply.status;
  out["headers"] = nlohmann::json::array();
  // Headers go out as an array of two-element arrays, not as an object: that keeps their order and
  // allows a name to appear twice.
  for (const auto& [name, value] : reply.headers)
    out["headers"].push_back({name, value});
  if (reply.body) out["body_hex"] = to_hex(*reply.body);
  switch (reply.action) {
    case StandInReply::Action::RESPOND:
      out["action"] = "respond";
      break;
    case StandInReply::Action::HANG:
      out["action"] = "hang";
      out["seconds"] = reply.hang_s;
      break;
    case StandInReply::Action::DROP:
      out["action"] = "drop";
      break;
  }
  out["close_after"] = reply.close_after;
  return out;
}

// Equal sizes are settled first, so one index serves both strings. The casts are needed because
// std::tolower is undefined for negative values other than EOF.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

StandInReply StandInReply::json(int status, std::string body) {
  StandInReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers.emplace_back("Content-Type", "application/json");
  return reply;
}

// Building the body through nlohmann::json escapes quotes and line breaks in the transcript, which
// pasting strings together would not.
StandInReply StandInReply::text(std::string transcript) {
  return json(200, nlohmann::json{{"text", std::move(transcript)}}.dump());
}

StandInReply StandInReply::with_status(int status) {
  return json(status, R"({"error": {"message": "scripted"}})");
}

StandInReply StandInReply::hang(double seconds) {
  StandInReply reply;
  reply.action = Action::HANG;
  reply.hang_s = seconds;
  return reply;
}

StandInReply StandInReply::drop() {
  StandInReply reply;
  reply.action = Action::DROP;
  return reply;
}

StandInReply& StandInReply::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

StandInReply& StandInReply::closing() {
  close_after = true;
  return *this;
}

// Compares names without regard to case and returns the first match; repeats of a header can be
// seen only in `headers`.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

std::filesystem::path stand_in_script() {
  return SORRELVOX_STAND_IN_SCRIPT;
}

namespace {

// A fresh throwaway CA per stand-in, except on Windows: there the CA must be
// in the system store, which a process reads once, so one CA serves every
// stand-in of the process.
TestCertificates stand_in_certificates(const std::filesystem::path& folder) {
#ifdef _WIN32
  (void)folder;
  // The folder is declared before the certificates because the files are written into it, and
  // being static it stays until the process ends.
  static const TempDir shared_folder;
  static const TestCertificates shared = make_test_certificates(shared_folder.path());
  return shared;
#else
  return make_test_certificates(folder);
#endif
}

}  // namespace

// Relies on folder_ being declared before certificates_ in the class: members are initialized in
// that order, and the folder must exist before openssl writes there.
HttpsStandIn::HttpsStandIn() : certificates_(stand_in_certificates(folder_.path())) {
  start();
}

// Calls make_test_certificates() directly, bypassing the CA shared on Windows. The untrusted_ flag
// then makes endpoint() leave the CA out.
HttpsStandIn::HttpsStandIn(UntrustedCa)
    : certificates_(make_test_certificates(folder_.path(), "untrusted")), untrusted_(true) {
  start();
}

// Python's -u turns output buffering off; otherwise the line with the port could sit in the pipe's
// buffer until START_TIMEOUT. A first line that is not JSON, or has no "port", throws out of the
// constructor.
void HttpsStandIn::start() {
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      "python3", "-u", stand_in_script().string(), "--cert", certificates_.server_cert.string(),
      "--key", certificates_.server_key.string()});
  const nlohmann::json hello = nlohmann::json::parse(process_->read_line(START_TIMEOUT));
  port_ = hello.at("port").get<int>();
}

HttpsStandIn::~HttpsStandIn() {
  stop();
}

// May be called repeatedly: the destructor calls it again after an explicit stop, and process_ is
// null by then.
void HttpsStandIn::stop() {
  if (process_) process_->stop(STOP_GRACE);
  process_.reset();
}

#ifdef _WIN32
// Wine's TLS does not match IP addresses in certificates: the name it is.
std::string HttpsStandIn::base_url() const {
  return "https://localhost:" + std::to_string(port_);
}

// WinHTTP trusts the system store only: the CA goes there instead.
HttpsEndpoint HttpsStandIn::endpoint(double timeout_s) const {
  if (!untrusted_) trust_test_ca(certificates_.ca_cert);
  return HttpsEndpoint{base_url(), std::nullopt, timeout_s, std::string(USER_AGENT)};
}
#else
std::string HttpsStandIn::base_url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

HttpsEndpoint HttpsStandIn::endpoint(double timeout_s) const {
  return HttpsEndpoint{base_url(), untrusted_ ? std::nullopt : std::optional(certificates_.ca_cert),
                       timeout_s, std::string(USER_AGENT)};
}
#endif

// The answer is read even when the caller drops it, as script() and reset() do; left in the pipe,
// it would be taken for the answer to the next command. The line itself must hold no line break.
std::string HttpsStandIn::command(const std::string& json_line) {
  if (!process_) throw std::runtime_error("the stand-in was stopped");
  process_->write_line(json_line);
  return process_->read_line(COMMAND_TIMEOUT);
}

void HttpsStandIn::script(const std::vector<StandInReply>& replies) {
  nlohmann::json request{{"cmd", "script"}, {"replies", nlohmann::json::array()}};
  for (const StandInReply& reply : replies)
    request["replies"].push_back(reply_json(reply));
  // dump() without an indent stays on one line and escapes line breaks inside strings, as
  // command() needs.
  command(request.dump());
}

std::vector<ReceivedRequest> HttpsStandIn::requests() {
  const nlohmann::json answer = nlohmann::json::parse(command(R"({"cmd": "requests"})"));
  std::vector<ReceivedRequest> out;
  for (const nlohmann::json& item : answer.at("requests")) {
    ReceivedRequest request;
    request.method = item.at("method").get<std::string>();
    request.path = item.at("path").get<std::string>();
    for (const nlohmann::json& pair : item.at("headers")) {
      request.headers.emplace_back(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
    }
    request.body_size = item.at("body_size").get<std::size_t>();
    request.body_sha256 = item.at("body_sha256").get<std::string>();
    // The server may leave the body out. Then body stays empty and body_kept false, while
    // body_size and body_sha256 still describe what arrived; body_kept tells this from a body that
    // really was empty.
    if (const auto hex = item.find("body_hex"); hex != item.end()) {
      request.body = from_hex(hex->get<std::string>());
      request.body_kept = true;
    }
    out.push_back(std::move(request));
  }
  return out;
}

StandInStats HttpsStandIn::stats() {
  const nlohmann::json answer = nlohmann::json::parse(command(R"({"cmd": "stats"})"));
  return StandInStats{answer.at("handshakes").get<int>(), answer.at("failed_handshakes").get<int>(),
                      answer.at("requests").get<int>(), answer.at("open_connections").get<int>()};
}

int HttpsStandIn::close_idle() {
  return nlohmann::json::parse(command(R"({"cmd": "close_idle"})")).at("closed").get<int>();
}

void HttpsStandIn::reset() {
  command(R"({"cmd": "reset"})");
}

}  // namespace sorrelvox::test
