#pragma once

// Plumbing shared by the interface's windows on the toolkit: a registry entry
// that follows a wx top-level window, and the refresh timer on wx's clock.
//
// Thread rule: GUI thread only.

#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <functional>

#include "ui/refresh_timer.h"
#include "ui/window_registry.h"

namespace sorrelvox::ui {

// Dead once the toolkit has destroyed the window (the user closed it) or is
// about to.
class FrameSlot final : public RegisteredWindow {
 public:
  explicit FrameSlot(wxTopLevelWindow* window) : window_(window) {}
  bool alive() const override;
  void show_and_raise() override;
  void destroy() override;

 private:
  wxWeakRef<wxTopLevelWindow> window_;
};

class WxRefreshTimer final : public RefreshTimer {
 public:
  WxRefreshTimer();
  ~WxRefreshTimer() override;
  bool running() const override { return timer_.IsRunning(); }
  void start(int ms, std::function<void()> fire) override;
  void stop() override { timer_.Stop(); }

 private:
  wxTimer timer_;
  std::function<void()> fire_;
};

}  // namespace sorrelvox::ui
