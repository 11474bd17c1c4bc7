#pragma once

// The core's tray icon: the state's look and tooltip, silent balloons, the
// right-click menu from a provider, and a double click that activates. The
// drawing and the decisions are here; showing is the platform's TrayHost.
//
// Thread rule: construct, `add` and `remove` on one thread (start-up and
// shut-down); `set_state` (driver thread) and `notify` (driver thread or a
// worker) from any thread. The provider, `on_command` and `on_activate` run
// on the host's event thread and must only hand work over.
// Failure form: `add`, `set_state` and `notify` answer false when the shell
// refused; nothing is retried here (the host re-adds after a tray restart).

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tray/click_pairing.h"
#include "core/tray/tray_menu.h"
#include "core/tray/tray_state.h"
#include "platform/clock.h"
#include "platform/tray_host.h"

namespace sorrelvox {

class TrayIcon {
 public:
  using MenuProvider = std::function<std::vector<TrayMenuItem>()>;
  using OnCommand = std::function<void(int command)>;
  using OnActivate = std::function<void()>;

  // `double_click_ms`: the host's when not given (500 ms when it has none).
  TrayIcon(platform::TrayHost& host, const platform::Clock& clock, MenuProvider menu,
           OnCommand on_command, OnActivate on_activate = {},
           std::optional<int> double_click_ms = std::nullopt);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Draws every look, then shows the icon; true when it is shown.
  bool add();
  // Stores the look and tooltip (the state's own tooltip when none is
  // given); answers whether the shown icon took them (false before `add`).
  bool set_state(TrayState state, std::optional<std::string> tooltip = std::nullopt);
  // A balloon: `level` "warning" and "error" are recognised, anything else
  // is information. False when the icon is not shown.
  bool notify(std::string_view title, std::string_view text, std::string_view level = "info");
  void remove();

  TrayState state() const;
  std::string tooltip() const;
  bool added() const;

 private:
  void on_click();
  void activate();
  void on_menu(int x, int y);

  platform::TrayHost& host_;
  const platform::Clock& clock_;
  MenuProvider menu_;
  OnCommand on_command_;
  OnActivate on_activate_;
  bool light_taskbar_;

  ClickPairing clicks_;  // event thread only

  mutable std::mutex mutex_;
  TrayState state_ = TrayState::IDLE;
  std::string tooltip_;
  bool added_ = false;
};

// The balloon level of a level word.
platform::BalloonLevel balloon_level_from(std::string_view level);

}  // namespace sorrelvox
