#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/stt/http.h"
#include "core/stt/https_connection.h"
#include "platform/clock.h"

namespace sorrelvox {

struct PooledConnection {
  std::unique_ptr<HttpConnection> raw;
  // Handed out before and returned: if it fails mid-request, that is most
  // likely an idle keep-alive the far end closed, not an outage.
  bool reused = false;
};

// Keeps HTTPS keep-alive connections open between dictations so the TCP and
// TLS set-up is paid once, not per request. Connections idle for longer than
// the time-to-live are closed instead of handed out, because the service's
// front end drops idle keep-alives. Never sleeps; thread-safe.
class WarmConnectionPool {
 public:
  static constexpr double MAX_IDLE_S = 60.0;

  // `clock` must outlive the pool.
  WarmConnectionPool(ConnectionFactory factory, const platform::Clock& clock,
                     double max_idle_s = MAX_IDLE_S);
  // The system's HTTPS connections to `endpoint`, on the system clock.
  explicit WarmConnectionPool(const HttpsEndpoint& endpoint);
  ~WarmConnectionPool();

  WarmConnectionPool(const WarmConnectionPool&) = delete;
  WarmConnectionPool& operator=(const WarmConnectionPool&) = delete;

  // Opens one connection ahead of the first request unless a usable idle one
  // exists. A failure leaves the pool as it was.
  void warm();
  // The most recently released idle connection (reused), or a new one that
  // connects on its first request.
  PooledConnection acquire();
  // Always a new connection; the idle list is not touched. For the retry
  // after a reused connection died: a network change kills every idle one.
  PooledConnection acquire_fresh();
  // Returns a connection whose response was read completely.
  void release(std::unique_ptr<HttpConnection> raw);
  // Closes a connection that must not be used again; never throws.
  void discard(std::unique_ptr<HttpConnection> raw) noexcept;

  std::size_t idle_count() const;

 private:
  struct Idle {
    std::unique_ptr<HttpConnection> raw;
    std::int64_t released_ms;
  };

  // Moves the entries past the time-to-live out of the idle list; the caller
  // closes them after letting go of the lock.
  std::vector<Idle> take_stale_locked();
  static void close_all(std::vector<Idle>& entries) noexcept;

  ConnectionFactory factory_;
  const platform::Clock& clock_;
  double max_idle_s_;
  mutable std::mutex mutex_;
  std::vector<Idle> idle_;  // in release order; the back is the newest
};

}  // namespace sorrelvox
