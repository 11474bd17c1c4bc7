#pragma once

// The power, session and device messages of the hidden window as the
// system-event source, and the shutdown block reason on that window.

#include "platform/system_event_source.h"
#include "platform/win32/hidden_window_win32.h"

namespace sorrelvox::platform::win32 {

class Win32SystemEvents final : public SystemEventSource {
 public:
  explicit Win32SystemEvents(HiddenWindow& window) : window_(window) {}

  void on(unsigned message, Handler handler) override;
  void block_shutdown(const std::string& reason) override;
  void unblock_shutdown() override;
  // Windows does not wait for programs at sleep.
  void release_sleep_delay() override {}

 private:
  HiddenWindow& window_;
};

}  // namespace sorrelvox::platform::win32
