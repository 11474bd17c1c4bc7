/*
 * Stands in for the shell in tests of the tray icon: it keeps the callbacks, images, tooltip,
 * balloons and menus it is given, and answers from fields a test sets beforehand. A test fires the
 * stored callbacks itself to play the user's part.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray_host.h"

namespace sorrelvox::test {

// Records what the icon asked of the shell; answers as told.
class FakeTrayHost final : public platform::TrayHost {
 public:
  struct Balloon {
    std::string title;
    std::string text;
    platform::BalloonLevel level;
  };

  // The answer of add and balloon; modify also needs an icon that is shown.
  bool accept = true;
  int double_click = 0;
  bool light = false;
  // Command that show_menu returns; the tray icon tests use 0 for a menu closed without a choice.
  int menu_choice = 0;

  platform::TrayCallbacks callbacks;
  std::vector<platform::TrayPixels> images;
  // Empty before a successful add and again after remove.
  std::optional<std::size_t> shown_index;
  std::string shown_tip;
  std::vector<Balloon> balloons;
  std::vector<std::vector<platform::TrayMenuItem>> menus;
  int removes = 0;

  void set_callbacks(platform::TrayCallbacks c) override { callbacks = std::move(c); }
  void set_images(std::span<const platform::TrayPixels> given) override {
    images.assign(given.begin(), given.end());
  }
  bool add(std::size_t index, const std::string& tooltip) override {
    if (!accept) return false;
    shown_index = index;
    shown_tip = tooltip;
    return true;
  }
  bool modify(std::size_t index, const std::string& tooltip) override {
    if (!accept || !shown_index) return false;
    shown_index = index;
    shown_tip = tooltip;
    return true;
  }
  bool balloon(const std::string& title, const std::string& text,
               platform::BalloonLevel level) override {
    // Covers concurrent balloon calls; reading `balloons` takes no lock, so read it once the
    // callers are done.
    std::lock_guard lock(mutex_);
    // Recorded even when `accept` is false, so an empty list proves that no call came.
    balloons.push_back({title, text, level});
    return accept;
  }
  void remove() override {
    ++removes;
    shown_index.reset();
    images.clear();
  }
  int show_menu(const std::vector<platform::TrayMenuItem>& items, int, int) override {
    menus.push_back(items);
    return menu_choice;
  }
  int double_click_ms() const override { return double_click; }
  bool light_taskbar() const override { return light; }

 private:
  std::mutex mutex_;
};

}  // namespace sorrelvox::test
