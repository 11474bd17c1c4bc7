/*
 * Links the platform's tray host to the program's callbacks and keeps the icon's state and
 * tooltip. The constructor registers the host callbacks, `add` draws the looks and shows the icon,
 * and from then on `set_state` passes changes to the host. The mutex guards state, tooltip and the
 * added flag; click pairing has no lock and relies on the event thread.
 */
#include "core/tray/tray_icon.h"

#include <array>

#include "core/tray/notice_text.h"
#include "core/tray/tray_icon_pixels.h"
#include "log/log.h"

namespace sorrelvox {

namespace {

log::Logger& logger() {
  static log::Logger& instance = log::get_logger("sorrelvox.tray");
  return instance;
}

// The enum value is the image's slot, so the values must stay below TRAY_STATES.size().
std::size_t index_of(TrayState state) {
  return static_cast<std::size_t>(state);
}

}  // namespace

platform::BalloonLevel balloon_level_from(std::string_view level) {
  if (level == "error") return platform::BalloonLevel::FAILURE;
  if (level == "warning") return platform::BalloonLevel::WARNING;
  return platform::BalloonLevel::INFO;
}

TrayIcon::TrayIcon(platform::TrayHost& host, const platform::Clock& clock, MenuProvider menu,
                   OnCommand on_command, OnActivate on_activate, std::optional<int> double_click_ms)
    : host_(host),
      clock_(clock),
      menu_(std::move(menu)),
      on_command_(std::move(on_command)),
      on_activate_(std::move(on_activate)),
      light_taskbar_(host.light_taskbar()),
      clicks_(double_click_ms ? *double_click_ms : host.double_click_ms()),
      tooltip_(tray_tooltip_for(TrayState::IDLE)) {
  host_.set_callbacks({
      .on_click = [this] { on_click(); },
      .on_activate = [this] { activate(); },
      .on_menu = [this](int x, int y) { on_menu(x, y); },
  });
}

TrayIcon::~TrayIcon() {
  remove();
}

bool TrayIcon::add() {
  std::array<platform::TrayPixels, TRAY_STATES.size()> images;
  for (const TrayState state : TRAY_STATES) {
    images[index_of(state)] = draw_tray_icon(state, light_taskbar_).argb;
  }
  host_.set_images(images);
  std::lock_guard lock(mutex_);
  // Shows what `set_state` stored before the icon existed, so an early state is not lost.
  added_ = host_.add(index_of(state_), cut_to_utf16_units(tooltip_, TRAY_TIP_MAX_UNITS));
  return added_;
}

bool TrayIcon::set_state(TrayState state, std::optional<std::string> tooltip) {
  std::lock_guard lock(mutex_);
  state_ = state;
  tooltip_ = tooltip ? std::move(*tooltip) : tray_tooltip_for(state);
  if (!added_) return false;
  return host_.modify(index_of(state_), cut_to_utf16_units(tooltip_, TRAY_TIP_MAX_UNITS));
}

bool TrayIcon::notify(std::string_view title, std::string_view text, std::string_view level) {
  {
    // The lock ends before the balloon call, so a slow shell does not hold up `set_state`.
    std::lock_guard lock(mutex_);
    if (!added_) return false;
  }
  return host_.balloon(cut_to_utf16_units(title, BALLOON_TITLE_MAX_UNITS),
                       cut_to_utf16_units(text, BALLOON_TEXT_MAX_UNITS), balloon_level_from(level));
}

void TrayIcon::remove() {
  std::lock_guard lock(mutex_);
  // Runs without a successful `add` too, and again from the destructor, so the host must accept
  // repeated calls.
  host_.remove();
  added_ = false;
}

TrayState TrayIcon::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string TrayIcon::tooltip() const {
  std::lock_guard lock(mutex_);
  return tooltip_;
}

bool TrayIcon::added() const {
  std::lock_guard lock(mutex_);
  return added_;
}

void TrayIcon::on_click() {
  if (clicks_.click(clock_.monotonic_ms())) activate();
}

void TrayIcon::activate() {
  // A leftover click could otherwise pair with the next one and activate again.
  clicks_.forget();
  if (on_activate_) on_activate_();
}

void TrayIcon::on_menu(int x, int y) {
  std::vector<TrayMenuItem> items;
  try {
    items = menu_();
  } catch (...) {
    // An empty provider lands here as well, as std::bad_function_call.
    logger().exception("tray menu provider failed");
    return;
  }
  if (items.empty()) return;
  const int chosen = host_.show_menu(items, x, y);
  // 0 is taken as no choice, so a menu item needs a non-zero command.
  if (chosen != 0 && on_command_) on_command_(chosen);
}

}  // namespace sorrelvox
