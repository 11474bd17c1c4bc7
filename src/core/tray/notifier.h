#pragma once

// How failures reach the user: one log line per failure code, and a silent
// balloon on the tray icon when there is one (the cue and the icon's look
// have already told the user; without a tray the log is enough).
//
// Thread rule: `notify` from any thread (driver thread, transcription
// workers); `set_tray` once, before the driver loop runs.
// Failure form: none; a refused balloon is only not shown.

#include <atomic>
#include <string>
#include <string_view>

#include "core/machine/codes.h"

namespace sorrelvox {

class TrayIcon;

// "warning" for the codes a user can wait out or fix with a paste, "error"
// for the rest.
std::string_view notify_level_for(ErrorCode code);
// Codes that are only logged: `hook_dead`, which the program mends itself.
bool is_quiet(ErrorCode code);

class Notifier {
 public:
  // Where balloons go; a test passes its own.
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual bool notify(std::string_view title, std::string_view text, std::string_view level) = 0;
  };

  void set_tray(Sink* tray) { tray_.store(tray, std::memory_order_release); }
  void notify(ErrorCode code);

 private:
  std::atomic<Sink*> tray_{nullptr};
};

// A TrayIcon as the notifier's sink.
class TrayNotifySink final : public Notifier::Sink {
 public:
  explicit TrayNotifySink(TrayIcon& tray) : tray_(tray) {}
  bool notify(std::string_view title, std::string_view text, std::string_view level) override;

 private:
  TrayIcon& tray_;
};

}  // namespace sorrelvox
