#pragma once

// Power, session and device notifications on Linux, delivered in the
// Windows numbering (see platform/system_event_source.h):
//  - logind's PrepareForSleep(true) as system_message::POWERBROADCAST/system_message::APMSUSPEND,
//  and
//    PrepareForSleep(false) as system_message::APMRESUMESUSPEND;
//  - logind's PrepareForShutdown(true) as system_message::QUERYENDSESSION, then
//    system_message::ENDSESSION with a non-zero wparam;
//  - a sound device node appearing or going (/dev/snd) as
//    system_message::DEVICECHANGE/system_message::DEVNODES_CHANGED.
// A delay inhibitor for sleep and one for shutdown are held from the start
// (logind only waits for inhibitors taken before it announces), and each is
// let go as soon as the program has saved what it had: the shutdown one by
// unblock_shutdown, the sleep one by release_sleep_delay. Both are taken
// again when the system comes back or the shutdown is called off.
//
// Thread rule: handlers run on the shell loop's thread. Failure form: no
// system bus or no logind: one log line, and only device changes arrive.

#include <gio/gio.h>

#include <map>
#include <mutex>
#include <optional>

#include "platform/linux/shell_loop.h"
#include "platform/system_event_source.h"

namespace sorrelvox::platform::linux_shell {

class LinuxSystemEvents final : public SystemEventSource {
 public:
  // `sound_folder`: where sound device nodes live (/dev/snd).
  explicit LinuxSystemEvents(ShellLoop& loop, std::string sound_folder = "/dev/snd");
  ~LinuxSystemEvents() override;

  void on(unsigned message, Handler handler) override;
  void block_shutdown(const std::string& reason) override;
  void unblock_shutdown() override;
  void release_sleep_delay() override;

  // Whether logind was reached (for tests and the log).
  bool watching_power() const { return bus_ != nullptr; }

 private:
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* signal, GVariant* parameters, gpointer self);
  void connect();
  void watch_devices(const std::string& folder);
  std::optional<std::intptr_t> dispatch(unsigned message, std::uintptr_t wparam);
  // -1 when logind refused.
  int inhibit(const char* what);
  void hold(int& fd, const char* what);
  void release(int& fd);

  ShellLoop& loop_;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  int inotify_fd_ = -1;
  unsigned watch_ = 0;

  std::mutex mutex_;
  std::map<unsigned, Handler> handlers_;
  int sleep_fd_ = -1;
  int shutdown_fd_ = -1;
};

}  // namespace sorrelvox::platform::linux_shell
