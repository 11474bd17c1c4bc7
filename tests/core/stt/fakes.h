#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include "core/stt/http.h"
#include "core/stt/https_connection.h"
#include "platform/clock.h"

namespace sorrelvox::test {

// A clock the test moves by hand; safe to read from several threads.
class ManualClock final : public platform::Clock {
 public:
  std::int64_t monotonic_ms() const override { return now_ms_.load(); }
  std::int64_t wall_ms() const override { return 1'700'000'000'000 + now_ms_.load(); }
  void advance_ms(std::int64_t ms) { now_ms_ += ms; }

 private:
  std::atomic<std::int64_t> now_ms_{1'000'000};
};

struct FakeFailure {
  TransportFailure kind;
  bool on_new_connection = false;
};

// What a fake connection does on its next perform.
using FakeOutcome = std::variant<HttpResponse, FakeFailure, std::monostate /*refused*/>;

inline FakeOutcome respond(int status, std::string body = R"({"text": "hello"})",
                           HttpHeaders headers = {}) {
  return HttpResponse{status, std::move(headers), std::move(body)};
}
// An answer whose body ran past the connection's cap and was not read on.
inline FakeOutcome cut_short(int status) {
  return HttpResponse{status, {}, R"({"text": "hel)", false};
}
inline FakeOutcome fail(TransportFailure kind, bool on_new_connection = false) {
  return FakeFailure{kind, on_new_connection};
}
inline FakeOutcome refuse() {
  return std::monostate{};
}

// Everything the fakes saw, shared between the test and the connections the
// pool owns.
struct FakeNetwork {
  std::mutex mutex;
  int created = 0;
  int connected = 0;
  int closed = 0;
  bool close_throws = false;
  bool connect_fails = false;
  // Outcomes in order, across all connections; empty means 200 "hello".
  std::deque<FakeOutcome> outcomes;
  // Runs inside every perform, e.g. to let the injected clock move.
  std::function<void()> on_perform;
  // Which connection (by creation number) served each perform.
  std::vector<int> served_by;
  std::vector<HttpRequest> requests;
};

class FakeConnection final : public HttpConnection {
 public:
  FakeConnection(std::shared_ptr<FakeNetwork> network, int id)
      : network_(std::move(network)), id_(id) {}

  int id() const { return id_; }

  void connect() override {
    std::lock_guard lock(network_->mutex);
    if (network_->connect_fails) throw TransportError(TransportFailure::CONNECT_FAILED);
    ++network_->connected;
  }

  HttpResponse perform(const HttpRequest& request) override {
    std::lock_guard lock(network_->mutex);
    network_->served_by.push_back(id_);
    network_->requests.push_back(request);
    if (network_->on_perform) network_->on_perform();
    FakeOutcome outcome = respond(200);
    if (!network_->outcomes.empty()) {
      outcome = std::move(network_->outcomes.front());
      network_->outcomes.pop_front();
    }
    if (auto* failure = std::get_if<FakeFailure>(&outcome)) {
      throw TransportError(failure->kind, failure->on_new_connection);
    }
    if (std::holds_alternative<std::monostate>(outcome)) throw RequestRefused();
    return std::get<HttpResponse>(outcome);
  }

  void close() override {
    std::lock_guard lock(network_->mutex);
    ++network_->closed;
    if (network_->close_throws) throw std::runtime_error("close failed");
  }

 private:
  std::shared_ptr<FakeNetwork> network_;
  int id_;
};

inline ConnectionFactory fake_factory(const std::shared_ptr<FakeNetwork>& network) {
  return [network]() -> std::unique_ptr<HttpConnection> {
    int id = 0;
    {
      std::lock_guard lock(network->mutex);
      id = ++network->created;
    }
    return std::make_unique<FakeConnection>(network, id);
  };
}

inline int id_of(const std::unique_ptr<HttpConnection>& connection) {
  return dynamic_cast<const FakeConnection&>(*connection).id();
}

}  // namespace sorrelvox::test
