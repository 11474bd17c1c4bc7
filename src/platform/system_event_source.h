#pragma once

// Where power, session and device notifications reach the core: the hidden
// top-level window's messages on Windows; on Linux, logind's PrepareForSleep
// and PrepareForShutdown on the system bus and the sound devices coming and
// going, translated into the same message numbers and parameters
// (WM_POWERBROADCAST with PBT_APMSUSPEND, WM_QUERYENDSESSION followed by
// WM_ENDSESSION, WM_DEVICECHANGE with DBT_DEVNODES_CHANGED, ...).
//
// Thread rule: handlers run on the source's own event thread and must only
// hand work over (the logoff save is the one wait allowed). `on` may be
// called from any thread while events flow; a message that arrives before
// its handler is registered gets the default answer. The shutdown calls may
// be made from any thread.
// Failure form: a source that cannot reach its facility (no system bus)
// logs one line and delivers nothing; nothing throws.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sorrelvox::platform {

// The message numbers and parameters every source delivers in: those of
// WM_QUERYENDSESSION, WM_ENDSESSION, WM_POWERBROADCAST and WM_DEVICECHANGE
// with their PBT_ and DBT_ parameters (named without the prefixes, which
// the Windows headers define as macros).
namespace system_message {
inline constexpr unsigned QUERYENDSESSION = 17;
inline constexpr unsigned ENDSESSION = 22;
inline constexpr unsigned POWERBROADCAST = 536;
inline constexpr unsigned DEVICECHANGE = 537;
inline constexpr std::uintptr_t APMSUSPEND = 4;
inline constexpr std::uintptr_t APMRESUMESUSPEND = 7;
inline constexpr std::uintptr_t APMRESUMEAUTOMATIC = 18;
inline constexpr std::uintptr_t DEVNODES_CHANGED = 7;
inline constexpr std::uintptr_t DEVICEARRIVAL = 32768;
inline constexpr std::uintptr_t DEVICEREMOVECOMPLETE = 32772;
}  // namespace system_message

class SystemEventSource {
 public:
  // An integer answer, or nothing for the default processing.
  using Handler =
      std::function<std::optional<std::intptr_t>(std::uintptr_t wparam, std::intptr_t lparam)>;

  virtual ~SystemEventSource() = default;

  // Registers `handler` for `message`, replacing an earlier one.
  virtual void on(unsigned message, Handler handler) = 0;
  // Holds a logoff or shutdown back with a reason the desktop may show
  // (ShutdownBlockReasonCreate; a logind delay inhibitor), and lets it go.
  virtual void block_shutdown(const std::string& reason) = 0;
  virtual void unblock_shutdown() = 0;
  // Lets a sleep that waits for the program go on (a logind delay
  // inhibitor on Linux; Windows does not wait, so nothing there).
  virtual void release_sleep_delay() = 0;
};

}  // namespace sorrelvox::platform
