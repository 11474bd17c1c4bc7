/*
 * Translates logind signals and inotify events into numbered messages and runs the handler
 * registered for each. Setup goes through loop_.call because GDBus delivers signals to the main
 * context of the thread that subscribed. Afterwards on_signal and the inotify callback both end in
 * dispatch. mutex_ guards the handler map and the two inhibitor descriptors, which the public
 * methods may change from other threads.
 */
#include "platform/linux/linux_system_events.h"

#include <gio/gunixfdlist.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "log/log.h"

namespace sorrelvox::platform::linux_shell {

namespace {

constexpr const char* LOGIN1 = "org.freedesktop.login1";
constexpr const char* LOGIN1_PATH = "/org/freedesktop/login1";
constexpr const char* LOGIN1_MANAGER = "org.freedesktop.login1.Manager";
constexpr const char* INHIBIT_WHY = "Sorrelvox сохраняет диктовку";
constexpr int CALL_TIMEOUT_MS = 3000;

log::Logger& logger() {
  static log::Logger& instance = log::get_logger("sorrelvox.system");
  return instance;
}

}  // namespace

LinuxSystemEvents::LinuxSystemEvents(ShellLoop& loop, std::string sound_folder) : loop_(loop) {
  // sound_folder is captured by reference, so this relies on call returning only after the lambda
  // has run.
  loop_.call([this, &sound_folder] {
    connect();
    watch_devices(sound_folder);
  });
}

LinuxSystemEvents::~LinuxSystemEvents() {
  // The sources are cut off on the loop before the descriptors and the bus that their callbacks
  // use are released below.
  loop_.call([this] {
    if (bus_ != nullptr && subscription_ != 0)
      g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    loop_.unwatch(watch_);
  });
  {
    std::lock_guard lock(mutex_);
    release(sleep_fd_);
    release(shutdown_fd_);
  }
  if (bus_ != nullptr) g_object_unref(bus_);
  if (inotify_fd_ >= 0) close(inotify_fd_);
}

void LinuxSystemEvents::connect() {
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus_ == nullptr) {
    logger().warning("no system bus; sleep and shutdown are not watched");
    g_clear_error(&error);
    return;
  }
  // Signals are delivered on this (the loop's) thread.
  subscription_ = g_dbus_connection_signal_subscribe(bus_, LOGIN1, LOGIN1_MANAGER, nullptr,
                                                     LOGIN1_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                     &LinuxSystemEvents::on_signal, this, nullptr);
  std::lock_guard lock(mutex_);
  hold(sleep_fd_, "sleep");
  hold(shutdown_fd_, "shutdown");
  if (sleep_fd_ < 0 && shutdown_fd_ < 0) {
    logger().warning("logind did not grant a delay; a dictation may be cut at sleep or shutdown");
  }
}

void LinuxSystemEvents::watch_devices(const std::string& folder) {
  inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // If only the watch fails, the descriptor stays open until the destructor closes it.
  if (inotify_fd_ < 0 ||
      inotify_add_watch(inotify_fd_, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO) < 0) {
    logger().info("sound devices are not watched: %s cannot be watched", folder);
    return;
  }
  watch_ = loop_.watch_readable(inotify_fd_, [this] {
    alignas(inotify_event) char buffer[4096];
    bool changed = false;
    // Reads until the non-blocking descriptor is empty, since leftover events would make it
    // readable again at once. The contents do not matter: a burst that creates four nodes and is
    // drained here gives one DEVICECHANGE.
    while (read(inotify_fd_, buffer, sizeof buffer) > 0)
      changed = true;
    if (changed) dispatch(system_message::DEVICECHANGE, system_message::DEVNODES_CHANGED);
    return true;
  });
}

void LinuxSystemEvents::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<LinuxSystemEvents*>(data);
  // The subscription names no member, so other signals of the manager arrive here too; those that
  // do not carry a single boolean are dropped.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean start = FALSE;
  g_variant_get(parameters, "(b)", &start);
  const std::string_view name = signal;
  if (name == "PrepareForSleep") {
    if (start) {
      self->dispatch(system_message::POWERBROADCAST, system_message::APMSUSPEND);
    } else {
      {
        // The lock must end before dispatch, which takes the same non-recursive mutex. The new
        // inhibitor is requested before the resume handler runs, so the delay is asked for early
        // against a quick second suspend.
        std::lock_guard lock(self->mutex_);
        self->hold(self->sleep_fd_, "sleep");
      }
      self->dispatch(system_message::POWERBROADCAST, system_message::APMRESUMESUSPEND);
    }
  } else if (name == "PrepareForShutdown") {
    if (start) {
      // The answer to the query is discarded: a handler can use the delay to save, but cannot
      // refuse the shutdown.
      self->dispatch(system_message::QUERYENDSESSION, 0);
      self->dispatch(system_message::ENDSESSION, 1);
    } else {
      std::lock_guard lock(self->mutex_);
      self->hold(self->shutdown_fd_, "shutdown");
    }
  }
}

// Gives nullopt both when no handler is registered and when the handler throws. The handler is
// copied and run without the lock, so it may itself call on or unblock_shutdown. Catching
// everything also keeps C++ exceptions out of the GLib frames that called in.
std::optional<std::intptr_t> LinuxSystemEvents::dispatch(unsigned message, std::uintptr_t wparam) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    const auto it = handlers_.find(message);
    if (it == handlers_.end()) return std::nullopt;
    handler = it->second;
  }
  try {
    return handler(wparam, 0);
  } catch (...) {
    logger().exception("window handler failed for message 0x%X",
                       static_cast<unsigned long>(message));
    return std::nullopt;
  }
}

// A second handler for the same message replaces the first.
void LinuxSystemEvents::on(unsigned message, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[message] = std::move(handler);
}

int LinuxSystemEvents::inhibit(const char* what) {
  if (bus_ == nullptr) return -1;
  GUnixFDList* fds = nullptr;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus_, LOGIN1, LOGIN1_PATH, LOGIN1_MANAGER, "Inhibit",
      g_variant_new("(ssss)", what, "Sorrelvox", INHIBIT_WHY, "delay"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &fds, nullptr, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    return -1;
  }
  // The reply carries an index into the descriptor list, not a descriptor: 0 means the first
  // entry. g_unix_fd_list_get returns a duplicate, which outlives the list and which the caller
  // must close.
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  const int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, nullptr) : -1;
  if (fds != nullptr) g_object_unref(fds);
  return fd;
}

// Call with mutex_ held; the request to logind may keep it for up to three seconds. A descriptor
// already held is left alone, so repeated calls do not leak one. After a refusal fd stays negative
// and the next hold asks again.
void LinuxSystemEvents::hold(int& fd, const char* what) {
  if (fd < 0) fd = inhibit(what);
}

// Closing the descriptor is what ends the delay for logind. The -1 prevents a second close of a
// number that may be in use elsewhere by then, and lets hold take a new one.
void LinuxSystemEvents::release(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The caller's reason is not passed on; logind is given INHIBIT_WHY.
void LinuxSystemEvents::block_shutdown(const std::string&) {
  std::lock_guard lock(mutex_);
  hold(shutdown_fd_, "shutdown");
}

void LinuxSystemEvents::unblock_shutdown() {
  std::lock_guard lock(mutex_);
  release(shutdown_fd_);
}

void LinuxSystemEvents::release_sleep_delay() {
  std::lock_guard lock(mutex_);
  release(sleep_fd_);
}

}  // namespace sorrelvox::platform::linux_shell
