/*
 * Keeps released connections in a list guarded by one mutex and hands them out again until they
 * have been idle too long. A caller acquires a connection, uses it without the lock, then either
 * releases it or discards it. Expired entries are swept out on warm and acquire, not by a timer,
 * so they can stay listed until one of those calls. Connecting and closing happen outside the
 * lock, so a slow peer does not hold up other threads.
 */
#include "core/stt/pool.h"

#include <stdexcept>
#include <utility>

namespace sorrelvox {
namespace {

void close_quietly(HttpConnection& connection) noexcept {
  try {
    connection.close();
  } catch (...) {
    // A connection being thrown away may fail to close; nothing depends on it.
  }
}

}  // namespace

WarmConnectionPool::WarmConnectionPool(ConnectionFactory factory, const platform::Clock& clock,
                                       double max_idle_s)
    : factory_(std::move(factory)), clock_(clock), max_idle_s_(max_idle_s) {
  // An empty std::function would otherwise throw only at the first call that needs a connection.
  if (!factory_) throw std::invalid_argument("a connection pool needs a connection factory");
}

WarmConnectionPool::WarmConnectionPool(const HttpsEndpoint& endpoint)
    : WarmConnectionPool(https_connection_factory(endpoint), platform::system_clock()) {}

WarmConnectionPool::~WarmConnectionPool() {
  // Takes no lock, so no other thread may still be using the pool.
  close_all(idle_);
}

void WarmConnectionPool::warm() {
  std::vector<Idle> stale;
  bool have_idle = false;
  {
    std::lock_guard lock(mutex_);
    stale = take_stale_locked();
    have_idle = !idle_.empty();
  }
  close_all(stale);
  if (have_idle) return;

  std::unique_ptr<HttpConnection> connection;
  try {
    connection = factory_();
    // The connection is in no list yet, so no other thread can take it half open.
    connection->connect();
  } catch (...) {
    // A failed warm-up only means the first request connects by itself.
    discard(std::move(connection));
    return;
  }
  release(std::move(connection));
}

PooledConnection WarmConnectionPool::acquire() {
  std::vector<Idle> stale;
  PooledConnection taken;
  {
    std::lock_guard lock(mutex_);
    stale = take_stale_locked();
    if (!idle_.empty()) {
      // The newest entry has been idle the shortest, so it is the least likely to have been
      // dropped by the far end.
      taken.raw = std::move(idle_.back().raw);
      taken.reused = true;
      idle_.pop_back();
    }
  }
  close_all(stale);
  // An exception from the factory reaches the caller, unlike in warm().
  if (!taken.raw) taken.raw = factory_();
  return taken;
}

PooledConnection WarmConnectionPool::acquire_fresh() {
  return PooledConnection{factory_(), false};
}

void WarmConnectionPool::release(std::unique_ptr<HttpConnection> raw) {
  if (!raw) return;
  std::lock_guard lock(mutex_);
  idle_.push_back(Idle{std::move(raw), clock_.monotonic_ms()});
}

void WarmConnectionPool::discard(std::unique_ptr<HttpConnection> raw) noexcept {
  if (raw) close_quietly(*raw);
}

std::size_t WarmConnectionPool::idle_count() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

std::vector<WarmConnectionPool::Idle> WarmConnectionPool::take_stale_locked() {
  const std::int64_t now = clock_.monotonic_ms();
  const double max_idle_ms = max_idle_s_ * 1000.0;
  std::vector<Idle> stale;
  auto kept = idle_.begin();
  for (auto entry = idle_.begin(); entry != idle_.end(); ++entry) {
    // The limit itself still counts as fresh: with 60 s, an entry idle for 60000 ms stays and one
    // idle for 60001 ms goes.
    if (static_cast<double>(now - entry->released_ms) <= max_idle_ms) {
      // Closes the gaps while keeping release order: if A is stale in A, B, C, then B moves to
      // slot 0 and C to slot 1, and the erase below drops slot 2.
      if (kept != entry) *kept = std::move(*entry);
      ++kept;
    } else {
      stale.push_back(std::move(*entry));
    }
  }
  idle_.erase(kept, idle_.end());
  return stale;
}

void WarmConnectionPool::close_all(std::vector<Idle>& entries) noexcept {
  for (Idle& entry : entries) {
    if (entry.raw) close_quietly(*entry.raw);
  }
  entries.clear();
}

}  // namespace sorrelvox
