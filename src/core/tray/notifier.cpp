/*
 * Turns a failure code into a log line and, where allowed, a balloon with the translated title and
 * advice.
 */
#include "core/tray/notifier.h"

#include "core/tray/tray_icon.h"
#include "i18n/translate.h"
#include "log/log.h"

namespace sorrelvox {

std::string_view notify_level_for(ErrorCode code) {
  switch (code) {
    case ErrorCode::NETWORK_DOWN:
    case ErrorCode::RATE_LIMITED:
    case ErrorCode::PROVIDER_ERROR:
    case ErrorCode::FOCUS_LOST:
    case ErrorCode::SECURE_FIELD:
    case ErrorCode::CLIP_TOO_LONG:
    case ErrorCode::CLIPBOARD_BUSY:
    case ErrorCode::WINDOW_ELEVATED:
      return "warning";
    default:
      return "error";
  }
}

bool is_quiet(ErrorCode code) {
  return code == ErrorCode::HOOK_DEAD;
}

void Notifier::notify(ErrorCode code) {
  const std::string value(to_string(code));
  const std::string title = i18n::t("err." + value + ".title");
  const std::string line = i18n::t("err." + value + ".action");
  // Logged before the return below, so quiet codes and runs without a tray still leave a trace.
  log::get_logger("sorrelvox.main").info("notify %s", value);
  // The acquire pairs with the release in `set_tray`, so a worker that sees the pointer also sees
  // the sink fully built.
  Sink* tray = tray_.load(std::memory_order_acquire);
  if (is_quiet(code) || tray == nullptr) return;
  tray->notify(title, line, notify_level_for(code));
}

bool TrayNotifySink::notify(std::string_view title, std::string_view text, std::string_view level) {
  return tray_.notify(title, text, level);
}

}  // namespace sorrelvox
