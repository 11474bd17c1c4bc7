/*
 * Answers questions about an application's focused object by running them as jobs on a single
 * worker thread that owns the main context and the desktop reference. A public call queues a
 * closure under the mutex, wakes the worker and waits on a future; a refused, late or dropped job
 * comes back as an empty optional, which the bridge turns into its own "unknown" answer. On the
 * worker, each job goes from process id to application and then to the focused object, first by
 * the application's own search and then by a tree walk. The worker drains its context between
 * batches of jobs.
 */
#include "platform/linux/atspi_bridge.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/desktop_log.h"

namespace sorrelvox::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The largest accessible tree walked when the application offers no search.
constexpr int MAX_NODES = 4000;
// How long one request may spend inside libatspi in all.
constexpr std::chrono::milliseconds REQUEST_BUDGET{1200};

// Owned GObject references, released on every path.
template <class T>
struct Ref {
  T* ptr = nullptr;
  Ref() = default;
  explicit Ref(T* p) : ptr(p) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    reset(std::exchange(other.ptr, nullptr));
    return *this;
  }
  ~Ref() { reset(); }
  void reset(T* p = nullptr) {
    if (ptr != nullptr) g_object_unref(ptr);
    ptr = p;
  }
  T* get() const { return ptr; }
  explicit operator bool() const { return ptr != nullptr; }
};

// A failed call answers through its GError; every one is freed here.
class Error {
 public:
  Error() = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  ~Error() { clear(); }
  // Frees the previous error first, because GLib expects the slot to be null on entry. That lets
  // one Error serve several calls in a row, as in the loop of find_application.
  GError** out() {
    clear();
    return &error_;
  }
  bool failed() const { return error_ != nullptr; }
  void clear() {
    if (error_ != nullptr) g_error_free(error_);
    error_ = nullptr;
  }

 private:
  GError* error_ = nullptr;
};

}  // namespace

class AtspiBridge::Worker {
 public:
  Worker() : thread_([this] { run(); }) {}

  // The flag is set under the mutex so the worker cannot miss it between testing its wait
  // condition and going to sleep. The join waits for jobs already taken from the queue; those
  // still queued are dropped.
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  template <class R>
  std::optional<R> call(std::function<R(Worker&)> job) {
    // std::function needs a copyable callable and packaged_task is move-only, hence the
    // shared_ptr.
    auto task = std::make_shared<std::packaged_task<R(Worker&)>>(std::move(job));
    auto result = task->get_future();
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || dead_.load()) return std::nullopt;
      jobs_.push_back([task](Worker& w) { (*task)(w); });
    }
    wake_.notify_all();
    // Giving up does not cancel the job: it may still run, and its result is then discarded. A job
    // must therefore capture by value and not refer to the caller's stack.
    if (result.wait_for(REQUEST_TIMEOUT) != std::future_status::ready) return std::nullopt;
    try {
      return result.get();
    } catch (const std::future_error&) {
      // A job dropped at shutdown destroys its promise unfulfilled, which surfaces here as
      // broken_promise.
      return std::nullopt;
    }
  }

  std::optional<DocumentText> focused_text(std::int64_t pid, bool with_selection) {
    // The 1200 ms budget ends 300 ms before the caller's 1500 ms wait does, leaving time to read
    // the text after a long tree walk.
    const auto deadline = SteadyClock::now() + REQUEST_BUDGET;
    auto focused = find_focused(pid, deadline);
    if (!focused) return std::nullopt;
    Ref<AtspiText> text(atspi_accessible_get_text_iface(focused.get()));
    if (!text) return std::nullopt;
    Error error;
    gchar* content = atspi_text_get_text(text.get(), 0, -1, error.out());
    if (error.failed() || content == nullptr) {
      g_free(content);
      return std::nullopt;
    }
    DocumentText result{content, std::nullopt};
    g_free(content);
    if (with_selection) result.selection_start = selection_start(text.get());
    return result;
  }

  bool focused_is_password(std::int64_t pid) {
    const auto deadline = SteadyClock::now() + REQUEST_BUDGET;
    auto focused = find_focused(pid, deadline);
    if (!focused) return false;
    Error error;
    const AtspiRole role = atspi_accessible_get_role(focused.get(), error.out());
    return !error.failed() && role == ATSPI_ROLE_PASSWORD_TEXT;
  }

 private:
  void run() {
    desktop_log::name_this_thread("sorrelvox-a11y");
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    start();
    for (;;) {
      drain_messages();
      std::deque<std::function<void(Worker&)>> jobs;
      {
        std::unique_lock lock(mutex_);
        // The 100 ms limit on an idle sleep keeps the context drained even when no jobs arrive.
        wake_.wait_for(lock, std::chrono::milliseconds(100),
                       [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) break;
        jobs.swap(jobs_);
      }
      for (auto& job : jobs)
        job(*this);
    }
    {
      std::lock_guard lock(mutex_);
      jobs_.clear();
    }
    // Released here, while the context is still in place, so that this unref happens on the worker
    // thread and not on the one destroying the Worker.
    desktop_.reset();
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  void start() {
    const int status = atspi_init();
    // 0 means initialised now and 1 means it already was. Any other status marks the worker dead,
    // after which call() refuses new jobs at once.
    if (status != 0 && status != 1) {
      dead_ = true;
      desktop_log::warning("AT-SPI unavailable; verification disabled for this run");
      return;
    }
    atspi_set_main_context(context_);
    atspi_set_timeout(static_cast<int>(CALL_TIMEOUT.count()), 1000);
    desktop_.reset(atspi_get_desktop(0));
    if (!desktop_) {
      dead_ = true;
      desktop_log::warning("AT-SPI unavailable; verification disabled for this run");
      return;
    }
  }

  void drain_messages() {
    // FALSE forbids waiting for events, and the cap of 1000 dispatches stops a steady stream of
    // them from holding up queued jobs.
    for (int i = 0; i < 1000 && g_main_context_iteration(context_, FALSE); ++i) {
    }
  }

  Ref<AtspiAccessible> find_application(std::int64_t pid) {
    if (!desktop_ || pid <= 0) return {};
    Error error;
    const gint count = atspi_accessible_get_child_count(desktop_.get(), error.out());
    if (error.failed()) return {};
    for (gint i = 0; i < count; ++i) {
      Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop_.get(), i, error.out()));
      if (error.failed() || !app) continue;
      const guint app_pid = atspi_accessible_get_process_id(app.get(), error.out());
      if (!error.failed() && static_cast<std::int64_t>(app_pid) == pid) return app;
    }
    return {};
  }

  static bool is_focused(AtspiAccessible* object) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    if (states == nullptr) return false;
    const bool focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    g_object_unref(states);
    return focused;
  }

  Ref<AtspiAccessible> find_focused(std::int64_t pid, SteadyClock::time_point deadline) {
    auto app = find_application(pid);
    if (!app) return {};
    // The cache follows change events, which arrive between our reads; start
    // each search from the application's present state all the same. (Turning
    // the cache off instead makes libatspi call back into D-Bus from inside
    // its own event dispatch, which deadlocks.)
    atspi_accessible_clear_cache(app.get());
    if (auto found = search_collection(app.get())) return found;
    return walk(app.get(), deadline);
  }

  // The application's own search, when it offers one: one round trip.
  Ref<AtspiAccessible> search_collection(AtspiAccessible* app) {
    Ref<AtspiCollection> collection(atspi_accessible_get_collection_iface(app));
    if (!collection) return {};
    Ref<AtspiStateSet> states(atspi_state_set_new(nullptr));
    atspi_state_set_add(states.get(), ATSPI_STATE_FOCUSED);
    Ref<AtspiMatchRule> rule(atspi_match_rule_new(
        states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
        ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
    Error error;
    GArray* matches = atspi_collection_get_matches(
        collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, error.out());
    Ref<AtspiAccessible> found;
    if (!error.failed() && matches != nullptr && matches->len > 0) {
      // Each returned element carries a reference: the first passes to found and any others are
      // dropped. Freeing the array releases only its storage, not the objects.
      found.reset(g_array_index(matches, AtspiAccessible*, 0));
      for (guint i = 1; i < matches->len; ++i)
        g_object_unref(g_array_index(matches, AtspiAccessible*, i));
    }
    if (matches != nullptr) g_array_free(matches, TRUE);
    return found;
  }

  // A bounded walk of the tree for toolkits without the search interface.
  Ref<AtspiAccessible> walk(AtspiAccessible* app, SteadyClock::time_point deadline) {
    std::deque<Ref<AtspiAccessible>> pending;
    // The extra reference balances the one Ref will drop, since app stays owned by the caller.
    // Taking from the front and adding at the back makes the walk breadth first, so shallow
    // objects are tested before deep ones.
    pending.emplace_back(static_cast<AtspiAccessible*>(g_object_ref(app)));
    int visited = 0;
    while (!pending.empty() && visited < MAX_NODES && SteadyClock::now() < deadline) {
      Ref<AtspiAccessible> node = std::move(pending.front());
      pending.pop_front();
      ++visited;
      if (is_focused(node.get())) return node;
      Error error;
      const gint count = atspi_accessible_get_child_count(node.get(), error.out());
      for (gint i = 0; !error.failed() && i < count; ++i) {
        Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(node.get(), i, error.out()));
        if (child) pending.push_back(std::move(child));
      }
    }
    return {};
  }

  static std::optional<std::size_t> selection_start(AtspiText* text) {
    Error error;
    const gint selections = atspi_text_get_n_selections(text, error.out());
    if (!error.failed() && selections > 0) {
      AtspiRange* range = atspi_text_get_selection(text, 0, error.out());
      if (!error.failed() && range != nullptr) {
        // The ends may come in either order: a range from 9 to 4 yields 4.
        const gint start = std::min(range->start_offset, range->end_offset);
        g_free(range);
        if (start >= 0) return static_cast<std::size_t>(start);
        return std::nullopt;
      }
      g_free(range);
    }
    // Reached when nothing is selected and also when the selection could not be read; the caret
    // then serves as the start.
    const gint caret = atspi_text_get_caret_offset(text, error.out());
    if (error.failed() || caret < 0) return std::nullopt;
    return static_cast<std::size_t>(caret);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void(Worker&)>> jobs_;
  bool stopping_ = false;
  std::atomic<bool> dead_{false};
  GMainContext* context_ = nullptr;
  Ref<AtspiAccessible> desktop_;
  // Declared last so that the mutex, queue and flags are constructed before the thread starts
  // using them in run().
  std::thread thread_;
};

std::shared_ptr<AtspiBridge> AtspiBridge::shared() {
  static std::shared_ptr<AtspiBridge> bridge(new AtspiBridge());
  return bridge;
}

AtspiBridge::AtspiBridge() : worker_(std::make_unique<Worker>()) {}

AtspiBridge::~AtspiBridge() = default;

std::optional<DocumentText> AtspiBridge::focused_text(std::int64_t pid, bool with_selection) {
  // The outer optional is empty when the worker gave no answer, the inner one when it found no
  // text; callers see nullopt for both.
  auto answer = worker_->call<std::optional<DocumentText>>(
      [pid, with_selection](Worker& w) { return w.focused_text(pid, with_selection); });
  return answer ? *answer : std::nullopt;
}

bool AtspiBridge::focused_is_password(std::int64_t pid) {
  return worker_->call<bool>([pid](Worker& w) { return w.focused_is_password(pid); })
      .value_or(false);
}

}  // namespace sorrelvox::platform
