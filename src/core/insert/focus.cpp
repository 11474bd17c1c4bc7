/*
 * Records which window and control the user is in, and later answers whether that place is still
 * in front and within reach. Capturing fills a target from one foreground handle, then derives its
 * secure and elevated marks from the fields already read. The later checks query the probe afresh
 * and compare with that record. Only this process's own elevation is cached.
 */
#include "core/insert/focus.h"

#include <algorithm>

#include "unicode/ascii.h"

namespace sorrelvox {
namespace {

bool is_secure_class(const std::optional<std::string>& name) {
  if (!name) return false;
  return std::find(std::begin(SECURE_WINDOW_CLASSES), std::end(SECURE_WINDOW_CLASSES), *name) !=
         std::end(SECURE_WINDOW_CLASSES);
}

}  // namespace

std::string image_file_name(std::string_view path) {
  const auto cut = path.find_last_of("\\/");
  return unicode::ascii_lower(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool elevated_from(platform::ElevationProbe probe) {
  return probe == platform::ElevationProbe::ELEVATED ||
         probe == platform::ElevationProbe::ACCESS_DENIED;
}

Focus::Focus(platform::WindowProbe& probe) : probe_(probe) {}

std::optional<Target> Focus::capture_target() {
  const auto hwnd = probe_.foreground_window();
  if (!hwnd) return std::nullopt;
  Target target;
  target.hwnd = *hwnd;
  target.pid = probe_.window_pid(*hwnd);
  target.focus_hwnd = probe_.focused_control(*hwnd);
  target.window_class = probe_.class_name(*hwnd);
  if (target.focus_hwnd) target.focus_class = probe_.class_name(*target.focus_hwnd);
  // A pid of 0 means the owner is unknown: the process name stays unset and the target counts as
  // not elevated.
  if (target.pid != 0) {
    if (auto path = probe_.process_image_path(target.pid); path && !path->empty()) {
      target.process_name = image_file_name(*path);
    }
  }
  // Must follow the class and focus reads above, since is_secure judges by those fields.
  target.secure = is_secure(target);
  target.elevated = target.pid != 0 && elevated_from(probe_.probe_elevation(target.pid));
  return target;
}

bool Focus::is_secure(const Target& target) {
  if (is_secure_class(target.window_class) || is_secure_class(target.focus_class)) return true;
  return probe_.is_password_control(target.focus_hwnd, target.hwnd);
}

std::optional<std::int64_t> Focus::current_focus_hwnd() {
  const auto foreground = probe_.foreground_window();
  if (!foreground) return std::nullopt;
  return probe_.focused_control(*foreground);
}

bool Focus::is_still_focused(const Target& target) {
  return probe_.foreground_window().value_or(0) == target.hwnd;
}

bool Focus::try_restore_focus(const Target& target) {
  // Any result of the request itself is ignored; the fresh foreground read decides.
  probe_.bring_to_front(target.hwnd);
  return is_still_focused(target);
}

bool Focus::self_is_elevated() {
  // call_once lets several threads ask at once while one probes. If the probe throws, the flag
  // stays unset and the next call tries again.
  std::call_once(self_once_, [this] {
    self_elevated_ = elevated_from(probe_.probe_elevation(probe_.own_pid()));
  });
  return self_elevated_;
}

bool Focus::out_of_reach(bool elevated_target) {
  // The short circuit means our own elevation is probed only once an elevated target turns up.
  return elevated_target && !self_is_elevated();
}

bool Focus::foreground_is_elevated() {
  const auto foreground = probe_.foreground_window();
  if (!foreground) return false;
  const std::int64_t pid = probe_.window_pid(*foreground);
  // No window or no known owner answers false, so foreground_out_of_reach does not report such a
  // case as beyond us.
  if (pid == 0) return false;
  return elevated_from(probe_.probe_elevation(pid));
}

bool Focus::foreground_out_of_reach() {
  return out_of_reach(foreground_is_elevated());
}

}  // namespace sorrelvox
